#include "tests/support/caller/structured_exception.h"

#include "pylix.h"
#include "win/structured_exception.h"

namespace testing_support {
namespace {

// A memory fault lands only once no handler resolved it, so that a frame's
// own handler (the library's guarded copy) has it first.
bool IsFailureButMemoryFault(const EXCEPTION_RECORD& record) {
  return win::IsErrorSeverity(record) && !win::IsMemoryFault(record);
}

}  // namespace

Raised CatchStructured(const std::function<void()>& call) {
  win::StructuredException caught;
  Raised raised;
  if (win::CatchStructured(call, IsFailureButMemoryFault, win::IsMemoryFault, caught)) {
    return raised;
  }
  raised.raised = true;
  raised.code = caught.code;
  raised.flags = caught.flags;
  raised.parameterCount = caught.parameterCount;
  raised.cppExceptionInFlight = caught.cppExceptionInFlight;
  if (caught.code == PYLIX_EXCEPTION_CODE && caught.parameterCount >= PYLIX_EXCEPTION_PARAM_COUNT) {
    raised.kind = caught.parameters[PYLIX_EXCEPTION_PARAM_KIND];
    raised.hr = static_cast<HRESULT>(caught.parameters[PYLIX_EXCEPTION_PARAM_HRESULT]);
    // Valid until this thread calls into pylix again.
    const char* message =
        reinterpret_cast<const char*>(caught.parameters[PYLIX_EXCEPTION_PARAM_MESSAGE]);
    raised.message = message ? message : "(null message)";
  }
  return raised;
}

}  // namespace testing_support
