#include "tests/support/structured_exception.h"

#include <exception>

#include "pylix.h"

namespace testing_support {
namespace {

// A __builtin_setjmp buffer: the landing point of the innermost CatchStructured.
thread_local void** t_landing = nullptr;
thread_local Raised* t_raised = nullptr;

bool IsErrorSeverity(DWORD code) { return (code >> 30) == 3; }

// Faults on memory that a frame's own handler may resolve (the library's
// guarded copies do): caught only when nothing did.
bool IsMemoryFault(DWORD code) {
  return code == EXCEPTION_ACCESS_VIOLATION || code == EXCEPTION_IN_PAGE_ERROR ||
         code == EXCEPTION_GUARD_PAGE;
}

LONG Land(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
  Raised& raised = *t_raised;
  raised.raised = true;
  raised.code = record.ExceptionCode;
  raised.flags = record.ExceptionFlags;
  raised.parameterCount = record.NumberParameters;
  raised.cppExceptionInFlight = std::current_exception() != nullptr;
  if (record.ExceptionCode == PYLIX_EXCEPTION_CODE &&
      record.NumberParameters >= PYLIX_EXCEPTION_PARAM_COUNT) {
    raised.kind = record.ExceptionInformation[PYLIX_EXCEPTION_PARAM_KIND];
    raised.hr = static_cast<HRESULT>(record.ExceptionInformation[PYLIX_EXCEPTION_PARAM_HRESULT]);
    const char* message =
        reinterpret_cast<const char*>(record.ExceptionInformation[PYLIX_EXCEPTION_PARAM_MESSAGE]);
    raised.message = message ? message : "(null message)";
  }
  void** landing = t_landing;
  t_landing = nullptr;
  __builtin_longjmp(landing, 1);
}

LONG CALLBACK LandOnFailure(EXCEPTION_POINTERS* pointers) {
  const DWORD code = pointers->ExceptionRecord->ExceptionCode;
  if (!t_landing || !IsErrorSeverity(code) || IsMemoryFault(code)) return EXCEPTION_CONTINUE_SEARCH;
  return Land(pointers);
}

LONG WINAPI LandOnUnhandledFault(EXCEPTION_POINTERS* pointers) {
  if (!t_landing || !IsMemoryFault(pointers->ExceptionRecord->ExceptionCode)) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  return Land(pointers);
}

}  // namespace

Raised CatchStructured(const std::function<void()>& call) {
  static PVOID handler = AddVectoredExceptionHandler(1, LandOnFailure);
  static LPTOP_LEVEL_EXCEPTION_FILTER filter = SetUnhandledExceptionFilter(LandOnUnhandledFault);
  (void)handler;
  (void)filter;
  Raised raised;
  void* landing[5];
#if defined(__i386__)
  // The jump skips the dispatcher's frames: restore the frame-based handler chain.
  // fs:[0x18] is the TIB's own address (NtCurrentTeb, read without the
  // intrinsic that GCC's bounds checker misreads).
  NT_TIB* tib;
  asm volatile("movl %%fs:0x18, %0" : "=r"(tib));
  EXCEPTION_REGISTRATION_RECORD* volatile chain = tib->ExceptionList;
#endif
  if (__builtin_setjmp(landing) == 0) {
    t_raised = &raised;
    t_landing = landing;
    call();
    t_landing = nullptr;
  } else {
#if defined(__i386__)
    tib->ExceptionList = chain;
#endif
  }
  t_raised = nullptr;
  return raised;
}

}  // namespace testing_support
