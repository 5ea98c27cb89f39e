#include "tools/exporter/guarded_call.h"

#include <cstring>

#include "pylix.h"

namespace exporter {
namespace {

// The innermost GuardedCall of this thread: where to land.
struct Landing {
  void* jump[5];
};
thread_local Landing* t_landing = nullptr;

// What the handler copied out of the exception record, in storage of the
// thread's own (outside the frame that the jump returns into, and allocating
// nothing).
struct Raised {
  ULONG_PTR kind;
  DWORD hr;
  char message[512];
};
thread_local Raised t_raised;

LONG CALLBACK LandOnPylixFailure(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
  Landing* landing = t_landing;
  if (!landing || record.ExceptionCode != PYLIX_EXCEPTION_CODE ||
      record.NumberParameters < PYLIX_EXCEPTION_PARAM_COUNT) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  Raised& raised = t_raised;
  raised.kind = record.ExceptionInformation[PYLIX_EXCEPTION_PARAM_KIND];
  raised.hr = static_cast<DWORD>(record.ExceptionInformation[PYLIX_EXCEPTION_PARAM_HRESULT]);
  const char* message =
      reinterpret_cast<const char*>(record.ExceptionInformation[PYLIX_EXCEPTION_PARAM_MESSAGE]);
  raised.message[0] = '\0';
  if (message) {
    std::strncpy(raised.message, message, sizeof raised.message - 1);
    raised.message[sizeof raised.message - 1] = '\0';
  }
  t_landing = nullptr;
  __builtin_longjmp(landing->jump, 1);
}

}  // namespace

bool GuardedCall(void (*call)(void*), void* context, PylixFailure& failure) {
  static const PVOID handler = ::AddVectoredExceptionHandler(1, LandOnPylixFailure);
  (void)handler;
  Landing landing;
#if defined(__i386__)
  // The jump skips the dispatcher's frames: the frame-based handler chain
  // must be put back as it was here (fs:[0x18] is the thread's TIB).
  NT_TIB* tib;
  asm volatile("movl %%fs:0x18, %0" : "=r"(tib));
  EXCEPTION_REGISTRATION_RECORD* volatile chain = tib->ExceptionList;
#endif
  Landing* const outer = t_landing;
  if (__builtin_setjmp(landing.jump) == 0) {
    t_landing = &landing;
    call(context);
    t_landing = outer;
    return true;
  }
  t_landing = outer;
#if defined(__i386__)
  tib->ExceptionList = chain;
#endif
  const Raised& raised = t_raised;
  failure.kind = raised.kind;
  failure.hr = raised.hr;
  failure.message = raised.message;
  return false;
}

const char* FailureKindName(ULONG_PTR kind) {
  switch (kind) {
    case PYLIX_FAILURE_AUTOMATION:
      return "automation";
    case PYLIX_FAILURE_VARIANT:
      return "variant";
    case PYLIX_FAILURE_NOT_READY:
      return "not_ready";
    case PYLIX_FAILURE_CONTRACT:
      return "contract";
    case PYLIX_FAILURE_CONFIGURATION:
      return "configuration";
    case PYLIX_FAILURE_RESOURCE:
      return "resource";
    default:
      return "unknown";
  }
}

}  // namespace exporter
