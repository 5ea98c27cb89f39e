#include "core/failure.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace core {
namespace {

// The message of the thread's last failure. A fixed array needs no destructor,
// so it is safe in a DLL on any thread.
thread_local char t_message[512];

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
  std::snprintf(t_message, sizeof t_message, "%s", message);
  return FailureReport{kind, hr};
}

FailureReport ReportFailure(const Failure& failure) {
  return ReportFailure(failure.kind, failure.hr, failure.message.c_str());
}

void RaiseFailure(FailureReport report) {
  const ULONG_PTR parameters[PYLIX_EXCEPTION_PARAM_COUNT] = {
      static_cast<ULONG_PTR>(report.kind),
      static_cast<ULONG_PTR>(static_cast<DWORD>(report.hr)),
      reinterpret_cast<ULONG_PTR>(t_message),
  };
  ::RaiseException(PYLIX_EXCEPTION_CODE, EXCEPTION_NONCONTINUABLE, PYLIX_EXCEPTION_PARAM_COUNT,
                   parameters);
  std::abort();  // A non-continuable exception never comes back here.
}

}  // namespace core
