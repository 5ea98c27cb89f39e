// The recorder: calls the service's automation object directly, with the
// argument shapes of pylix's exports (provider/method_shapes.h), and keeps
// every call as the recording's JSON (docs/recording.md): the arguments as
// sent, the HRESULT, the result, every by-reference argument after the call,
// the exception of a failed call and how long the call took.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "provider/method_shapes.h"
#include "recording/variant_json.h"

namespace probe {

// One argument's value, in the kind of its slot.
struct Argument {
  provider::Slot slot;
  int64_t number = 0;  // I4, UI4, Bool and the references' values on entry.
  std::string text;    // Text: 8-bit, in the system's code page.
};

Argument I4Value(int32_t value);
Argument UI4Value(uint32_t value);
Argument TextValue(const std::string& text);
Argument RefI4Value(int32_t value);
Argument RefUI4Value(uint32_t value);
Argument ReplyValue();

// Invokes the method of `shape` on `object` with `arguments`, as pylix's
// export does (lookup by name, DISPATCH_METHOD, the system's locale, the
// arguments last-first), and returns the call as the recording holds it.
// Throws std::logic_error when `arguments` do not fit the shape.
recording::Json RecordCall(IDispatch* object, const provider::MethodShape& shape,
                           const std::vector<Argument>& arguments);

// The same, on a new object of the service's class that is released after
// the call, as every export does. A class that cannot be created gives a call
// with "failedAt": "object".
recording::Json RecordServiceCall(const provider::MethodShape& shape,
                                  const std::vector<Argument>& arguments);

// Whether a recorded call failed, and whether its failure means that the
// provider can no longer be reached (no object, or the connection is gone).
bool CallFailed(const recording::Json& call);
bool ProviderGone(const recording::Json& call);

// What an HRESULT that COM gives for a provider it cannot reach means ("its
// class is not registered"), or null for any other.
const char* WhyUnreachable(DWORD hr);

// The HRESULT's meaning for people: the service's own text for an exception,
// or why COM could not reach the provider, or the system's message.
std::string FailureText(const recording::Json& call);

// The integer that a recorded call's result converts to (0 when it does not),
// and the value a by-reference integer argument holds after the call.
int64_t ResultNumber(const recording::Json& call);
int64_t NumberAfter(const recording::Json& call, size_t slot);

struct RecordPlan {
  uint32_t samples = 1;
  uint32_t intervalMs = 1000;
};

// Reads the board as pylix's read exports can, into a recording: the feature
// inits and the reads made once into "calls", the reads that change over time
// into "samples", one round per sample. `call` makes each call (the service's
// object by default); `stop` is asked between samples whether to stop early,
// waiting up to the time given. Stops at the first call after which the
// provider cannot be reached. The outcome is in the recording's "outcome".
using CallMaker =
    std::function<recording::Json(const provider::MethodShape&, const std::vector<Argument>&)>;
recording::Json RecordBoard(const RecordPlan& plan, const CallMaker& call,
                            const std::function<bool(DWORD waitMs)>& stop);

}  // namespace probe
