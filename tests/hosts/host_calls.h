// What the host programs do with pylix, whatever way they were built and
// loaded it: a successful call, a failing one that must arrive as the
// library's structured exception, and a C++ exception of the host's own.
// Each step that goes wrong ends the program with its own exit code.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "pylix.h"
#include "tests/support/caller/structured_exception.h"

namespace host {

// Exit codes; 3 is the runtime's abort (std::terminate).
enum Outcome : int {
  kAllWell = 0,
  kUsage = 2,
  kSuccessfulCallRaised = 10,
  kFailingCallNotReported = 11,
  kOwnExceptionLost = 12,
  kLibraryNotLoaded = 13,
  kLibraryNotFreed = 14,
  kRuntimeNotLoaded = 15,
  kNoCom = 16,
};

[[noreturn]] inline void End(Outcome outcome, const char* what) {
  std::printf("host: %s\n", what);
  std::fflush(stdout);
  std::exit(outcome);
}

struct Exports {
  UINT32(WINAPI* getStatus)();
  INT32(WINAPI* getFans)(void*, INT32*);
};

inline Exports ExportsOf(HMODULE module) {
  return Exports{reinterpret_cast<UINT32(WINAPI*)()>(
                     reinterpret_cast<void*>(::GetProcAddress(module, "SPAPI_SENSOR_GetStatus"))),
                 reinterpret_cast<INT32(WINAPI*)(void*, INT32*)>(
                     reinterpret_cast<void*>(::GetProcAddress(module, "SPAPI_BREEZE_GetData")))};
}

// The calls, on the calling thread (which has COM).
inline void Calls(const Exports& exports) {
  using testing_support::CatchStructured;
  testing_support::Raised raised = CatchStructured([&] { exports.getStatus(); });
  if (raised.raised)
    End(kSuccessfulCallRaised, ("a successful call raised: " + raised.message).c_str());
  // A null count is the contract failure, raised from a C++ exception inside.
  raised = CatchStructured([&] { exports.getFans(nullptr, nullptr); });
  if (!raised.raised || raised.code != PYLIX_EXCEPTION_CODE ||
      raised.kind != PYLIX_FAILURE_CONTRACT) {
    End(kFailingCallNotReported, "a failing call did not arrive as the contract failure");
  }
  try {
    throw std::runtime_error("the host's own");
  } catch (const std::runtime_error& error) {
    if (std::string(error.what()) != "the host's own") End(kOwnExceptionLost, "wrong exception");
    return;
  }
  End(kOwnExceptionLost, "the host's own exception was not caught");
}

class Com {
 public:
  Com() {
    if (FAILED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED))) End(kNoCom, "no COM");
  }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() { ::CoUninitialize(); }
};

inline int Count(int argc, char** argv, int index, int fallback) {
  return argc > index ? std::atoi(argv[index]) : fallback;
}

}  // namespace host
