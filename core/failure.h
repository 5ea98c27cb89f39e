// Failures travel inside the library as core::Failure and leave it, at the
// export boundary, as one structured exception (see include/pylix.h).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "pylix.h"

namespace core {

enum class FailureKind : uint32_t {
  Automation = PYLIX_FAILURE_AUTOMATION,
  Variant = PYLIX_FAILURE_VARIANT,
  NotReady = PYLIX_FAILURE_NOT_READY,
  Contract = PYLIX_FAILURE_CONTRACT,
  Configuration = PYLIX_FAILURE_CONFIGURATION,
  Resource = PYLIX_FAILURE_RESOURCE,
};

struct Failure {
  FailureKind kind;
  HRESULT hr;
  std::string message;
};

// The messages of the variant error.
inline constexpr char kErrorCreatingArray[] = "Error creating variant array";
inline constexpr char kNotAnArray[] = "Variant is not an array";
inline constexpr char kInvalidConversion[] = "Invalid variant type conversion";

// E_BOUNDS, which mingw's headers lack: a reply array shorter than the copy.
inline constexpr HRESULT kOutOfBounds = static_cast<HRESULT>(0x8000000BL);

// The automation error: the system's text for `hr`, or "OLE error %.8x".
[[noreturn]] void ThrowAutomationError(HRESULT hr);
[[noreturn]] void ThrowVariantError(HRESULT hr, const char* message);
[[noreturn]] void ThrowContractError(HRESULT hr, const std::string& message);

// The text of the automation error for `hr`.
std::string AutomationErrorMessage(HRESULT hr);

// What crosses the boundary: plain data only, so nothing needs unwinding.
struct FailureReport {
  FailureKind kind;
  HRESULT hr;
};

// Stores the failure's message in this thread's slot and returns the report.
FailureReport ReportFailure(const Failure& failure);
FailureReport ReportFailure(FailureKind kind, HRESULT hr, const char* message);

// Raises PYLIX_EXCEPTION_CODE with the report and this thread's message.
[[noreturn]] void RaiseFailure(FailureReport report);

// Copies this thread's last failure into *failure (zero-filled when there was
// none) and says whether there was one; a null `failure` only says whether.
bool CopyLastFailure(PYLIX_FAILURE_INFO* failure);

}  // namespace core
