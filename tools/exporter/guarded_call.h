// Calling pylix.dll from the exporter: pylix reports a failure as a
// structured exception, which the exporter turns into a value so that one
// failed read never ends the program.
#pragma once

#include <windows.h>

#include <string>

namespace exporter {

// What pylix raised.
struct PylixFailure {
  ULONG_PTR kind = 0;  // PYLIX_FAILURE_*
  DWORD hr = 0;
  std::string message;
};

// Runs `call(context)`. Returns true when it returned; false when pylix raised
// its failure, which is then in `failure`. Other exceptions are not caught.
// pylix frees everything of its call before it raises, and control comes back
// here by a jump over the frames in between: `call` must hold no object with
// a destructor (it should do the pylix call and nothing else).
bool GuardedCall(void (*call)(void*), void* context, PylixFailure& failure);

template <typename Call>
bool Guarded(PylixFailure& failure, Call& call) {
  return GuardedCall([](void* context) { (*static_cast<Call*>(context))(); }, &call, failure);
}

// The failure kind's name in metrics ("not_ready", "automation", ...).
const char* FailureKindName(ULONG_PTR kind);

// An HRESULT as metrics and logs write it: 0x and eight upper-case digits.
std::string HresultText(DWORD hr);

// pylix's message in a log line or a label: its 8-bit text as UTF-8, line
// ends and other control characters as spaces, at most `limit` bytes (cut on
// a character's boundary, "..." at the cut).
std::string FailureMessageText(const std::string& message, size_t limit);

}  // namespace exporter
