/* failure_exception: catches the structured exception that a failing pylix
   call raises and prints the failure's kind, HRESULT and message.

   pylix reports a failure by raising PYLIX_EXCEPTION_CODE, never by a return
   value. MinGW's C compilers have no __try/__except, so a vectored exception
   handler takes the failure's parameters and jumps back to the caller with
   longjmp. pylix raises only after it has freed everything of the failed
   call, so leaving its frames this way skips no clean-up. (With MSVC, use
   __try/__except and GetExceptionInformation() instead.) */
#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include <objbase.h>
#include <pylix.h>

typedef struct PylixFailure {
  ULONG_PTR kind;    /* PYLIX_FAILURE_* */
  HRESULT hr;        /* The HRESULT behind it. */
  char message[512]; /* A copy: pylix's own text lasts until the thread's next call. */
} PylixFailure;

/* The landing point of the call in progress; this program has one thread. */
static jmp_buf *g_landing;
static PylixFailure *g_failure;

static LONG CALLBACK OnPylixFailure(EXCEPTION_POINTERS *pointers) {
  const EXCEPTION_RECORD *record = pointers->ExceptionRecord;
  const char *message;
  if (!g_landing || record->ExceptionCode != PYLIX_EXCEPTION_CODE ||
      record->NumberParameters < PYLIX_EXCEPTION_PARAM_COUNT) {
    return EXCEPTION_CONTINUE_SEARCH; /* Not ours: trace lines, other exceptions. */
  }
  message = (const char *)record->ExceptionInformation[PYLIX_EXCEPTION_PARAM_MESSAGE];
  g_failure->kind = record->ExceptionInformation[PYLIX_EXCEPTION_PARAM_KIND];
  g_failure->hr = (HRESULT)record->ExceptionInformation[PYLIX_EXCEPTION_PARAM_HRESULT];
  strncpy(g_failure->message, message ? message : "", sizeof g_failure->message - 1);
  g_failure->message[sizeof g_failure->message - 1] = '\0';
  longjmp(*g_landing, 1);
}

/* Runs call(); returns 1 and fills *failure when it raised a pylix failure. */
static int CatchPylixFailure(void (*call)(void), PylixFailure *failure) {
  jmp_buf landing;
  int failed = 0;
  memset(failure, 0, sizeof *failure);
  if (setjmp(landing) == 0) {
    g_failure = failure;
    g_landing = &landing;
    call();
  } else {
    failed = 1;
  }
  g_landing = NULL;
  return failed;
}

static const char *KindName(ULONG_PTR kind) {
  /* clang-format off */
  switch (kind) {
    case PYLIX_FAILURE_AUTOMATION: return "automation";
    case PYLIX_FAILURE_VARIANT: return "variant";
    case PYLIX_FAILURE_NOT_READY: return "not ready";
    case PYLIX_FAILURE_CONTRACT: return "contract";
    case PYLIX_FAILURE_CONFIGURATION: return "configuration";
    case PYLIX_FAILURE_RESOURCE: return "resource";
    default: return "unknown";
  }
  /* clang-format on */
}

/* Two mistakes a caller can make. */
static void ReadLevel(void) {
  UINT32 level = 0;
  TorqueGetLevel(&level);
}
static void ReadLevelIntoNull(void) { TorqueGetLevel(NULL); }

static int Show(const char *what, void (*call)(void)) {
  PylixFailure failure;
  if (!CatchPylixFailure(call, &failure)) {
    printf("%s: no failure\n", what);
    return 0;
  }
  printf("%s: %s failure, HRESULT 0x%08lX: %s\n", what, KindName(failure.kind),
         (unsigned long)failure.hr, failure.message);
  return 1;
}

int main(void) {
  int caught = 0;
  PVOID handler = AddVectoredExceptionHandler(1, OnPylixFailure);
  if (!handler) return 1;

  caught += Show("call before CoInitializeEx", ReadLevel);
  if (FAILED(CoInitializeEx(NULL, COINIT_MULTITHREADED))) return 1;
  caught += Show("null level pointer", ReadLevelIntoNull);
  CoUninitialize();

  RemoveVectoredExceptionHandler(handler);
  return caught == 2 ? 0 : 1;
}
