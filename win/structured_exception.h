// Catching a structured exception in code built with mingw, which has no
// __try/__except: a vectored handler (or, for what a frame's own handler may
// resolve first, the unhandled-exception filter) copies what the exception
// record says and jumps back into the catching frame, over the frames in
// between. Shared by the tests (which catch every failure) and the
// exporter's guarded call (which catches pylix's failure only).
#pragma once

#include <windows.h>

#include <exception>

namespace win {

// What the handler copied out of the exception record, allocating nothing.
// A pointer among the parameters stays the raiser's: pylix's message, for
// one, stays valid until the thread calls into pylix again.
struct StructuredException {
  DWORD code = 0;
  DWORD flags = 0;
  DWORD parameterCount = 0;
  ULONG_PTR parameters[EXCEPTION_MAXIMUM_PARAMETERS] = {};
  // A C++ exception was still being handled on the raising thread (raised
  // from inside a catch block).
  bool cppExceptionInFlight = false;
};

// Which exceptions a catch takes; the others go on to the frames' handlers.
using StructuredFilter = bool (*)(const EXCEPTION_RECORD& record);

// Error severity: an access violation, pylix's failure, ... (not a debugger
// notification such as OutputDebugString's, which is informational).
inline bool IsErrorSeverity(const EXCEPTION_RECORD& record) {
  return (record.ExceptionCode >> 30) == 3;
}

// A fault on memory, which a frame's own handler may resolve (pylix's guarded
// copies do, and so may the host's handlers).
inline bool IsMemoryFault(const EXCEPTION_RECORD& record) {
  return record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION ||
         record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR ||
         record.ExceptionCode == EXCEPTION_GUARD_PAGE;
}

namespace structured_detail {

// One active catch of a thread; the innermost is the thread's landing.
struct Landing {
  void* jump[5];                    // A __builtin_setjmp buffer.
  StructuredFilter takes;           // Before any frame's handler sees it.
  StructuredFilter takesUnhandled;  // Once no handler resolved it; may be null.
  StructuredException* caught;
  Landing* outer;
};
inline thread_local Landing* t_landing = nullptr;

// Jumps into the innermost catch whose filter (`first` or unhandled) takes
// the exception; returns when none does.
inline LONG Land(EXCEPTION_POINTERS* pointers, bool first) {
  const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
  Landing* landing = t_landing;
  for (; landing; landing = landing->outer) {
    const StructuredFilter takes = first ? landing->takes : landing->takesUnhandled;
    if (takes && takes(record)) break;
  }
  if (!landing) return EXCEPTION_CONTINUE_SEARCH;
  StructuredException& caught = *landing->caught;
  caught.code = record.ExceptionCode;
  caught.flags = record.ExceptionFlags;
  caught.parameterCount = record.NumberParameters;
  for (DWORD i = 0; i < record.NumberParameters && i < EXCEPTION_MAXIMUM_PARAMETERS; ++i) {
    caught.parameters[i] = record.ExceptionInformation[i];
  }
  caught.cppExceptionInFlight = std::current_exception() != nullptr;
  t_landing = landing->outer;  // The catches inside the one that lands are gone.
  __builtin_longjmp(landing->jump, 1);
}

// The unhandled-exception filter that was in place before ours.
inline LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;

inline LONG CALLBACK LandFirst(EXCEPTION_POINTERS* pointers) { return Land(pointers, true); }
inline LONG WINAPI LandUnhandled(EXCEPTION_POINTERS* pointers) {
  Land(pointers, false);
  return previousFilter ? previousFilter(pointers) : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace structured_detail

// Runs `call(context)`. Returns true when it returned; false when it raised
// an exception that `takes` takes before any frame's handler sees it, or that
// `takesUnhandled` (when given) takes once no handler resolved it; the
// exception is then described in `caught`.
// NOTE: control comes back by a jump over the frames in between, which runs
// no destructor there: `call` must hold no object with one (pylix frees
// everything of its call before it raises). Catching unhandled exceptions
// takes over the process's unhandled-exception filter.
inline bool CatchStructured(void (*call)(void*), void* context, StructuredFilter takes,
                            StructuredFilter takesUnhandled, StructuredException& caught) {
  static const PVOID handler = ::AddVectoredExceptionHandler(1, structured_detail::LandFirst);
  (void)handler;
  if (takesUnhandled) {
    static const bool installed = [] {
      structured_detail::previousFilter =
          ::SetUnhandledExceptionFilter(structured_detail::LandUnhandled);
      return true;
    }();
    (void)installed;
  }
  structured_detail::Landing landing{
      {}, takes, takesUnhandled, &caught, structured_detail::t_landing};
#if defined(__i386__)
  // The jump skips the dispatcher's frames: the frame-based handler chain
  // must be put back as it was here. fs:[0x18] is the thread's TIB (read
  // without the intrinsic that GCC's bounds checker misreads).
  NT_TIB* tib;
  asm volatile("movl %%fs:0x18, %0" : "=r"(tib));
  EXCEPTION_REGISTRATION_RECORD* volatile chain = tib->ExceptionList;
#endif
  if (__builtin_setjmp(landing.jump) == 0) {
    structured_detail::t_landing = &landing;
    call(context);
    structured_detail::t_landing = landing.outer;
    return true;
  }
#if defined(__i386__)
  tib->ExceptionList = chain;
#endif
  return false;
}

inline bool CatchStructured(void (*call)(void*), void* context, StructuredFilter takes,
                            StructuredException& caught) {
  return CatchStructured(call, context, takes, nullptr, caught);
}

template <typename Call>
bool CatchStructured(const Call& call, StructuredFilter takes, StructuredFilter takesUnhandled,
                     StructuredException& caught) {
  return CatchStructured([](void* context) { (*static_cast<const Call*>(context))(); },
                         const_cast<void*>(static_cast<const void*>(&call)), takes, takesUnhandled,
                         caught);
}

template <typename Call>
bool CatchStructured(const Call& call, StructuredFilter takes, StructuredException& caught) {
  return CatchStructured(call, takes, nullptr, caught);
}

}  // namespace win
