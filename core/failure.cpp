#include "core/failure.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/guarded_copy.h"

namespace core {
namespace {

// The thread's last failure. Plain data needs no destructor, so it is safe in
// a DLL on any thread; the DLL's thread-local storage frees it when the
// thread ends or the library is unloaded.
struct LastFailure {
  bool raised;
  PYLIX_FAILURE_INFO info;
};
thread_local LastFailure t_last;

std::string TrimmedSystemMessage(HRESULT hr) {
  char text[256 + 1] = {};
  DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, static_cast<DWORD>(hr), 0, text, 256, nullptr);
  while (length > 0) {
    unsigned char last = static_cast<unsigned char>(text[length - 1]);
    if (last > ' ' && last != '.') break;
    --length;
  }
  return std::string(text, length);
}

}  // namespace

std::string AutomationErrorMessage(HRESULT hr) {
  std::string message = TrimmedSystemMessage(hr);
  if (!message.empty()) return message;
  char fallback[32];
  std::snprintf(fallback, sizeof fallback, "OLE error %.8lx", static_cast<unsigned long>(hr));
  return fallback;
}

void ThrowAutomationError(HRESULT hr) {
  throw Failure{FailureKind::Automation, hr, AutomationErrorMessage(hr)};
}

void ThrowVariantError(HRESULT hr, const char* message) {
  throw Failure{FailureKind::Variant, hr, message};
}

void ThrowContractError(HRESULT hr, const std::string& message) {
  throw Failure{FailureKind::Contract, hr, message};
}

FailureReport ReportFailure(FailureKind kind, HRESULT hr, const char* message) {
  LastFailure& last = t_last;
  last.raised = true;
  last.info.kind = static_cast<LONG>(kind);
  last.info.hresult = static_cast<LONG>(hr);
  std::snprintf(last.info.message, sizeof last.info.message, "%s", message);
  return FailureReport{kind, hr};
}

FailureReport ReportFailure(const Failure& failure) {
  return ReportFailure(failure.kind, failure.hr, failure.message.c_str());
}

bool CopyLastFailure(PYLIX_FAILURE_INFO* failure) {
  const LastFailure& last = t_last;
  if (!failure) return last.raised;
  PYLIX_FAILURE_INFO copy{};
  if (last.raised) copy = last.info;
  // The caller's structure is reached through a guarded copy: a bad pointer
  // leaves it unwritten instead of faulting.
  return GuardedCopy(failure, &copy, sizeof copy) && last.raised;
}

void RaiseFailure(FailureReport report) {
  const ULONG_PTR parameters[PYLIX_EXCEPTION_PARAM_COUNT] = {
      static_cast<ULONG_PTR>(report.kind),
      static_cast<ULONG_PTR>(static_cast<DWORD>(report.hr)),
      reinterpret_cast<ULONG_PTR>(t_last.info.message),
  };
  ::RaiseException(PYLIX_EXCEPTION_CODE, EXCEPTION_NONCONTINUABLE, PYLIX_EXCEPTION_PARAM_COUNT,
                   parameters);
  std::abort();  // A non-continuable exception never comes back here.
}

}  // namespace core

LONG WINAPI PylixGetLastFailure(PYLIX_FAILURE_INFO* failure) {
  // Never raises: a failure to register the copy's fault handler (memory
  // exhausted) reads as no failure.
  try {
    return core::CopyLastFailure(failure) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}
