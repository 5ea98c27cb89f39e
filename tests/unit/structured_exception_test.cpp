// The structured-exception catcher that the tests and the exporter share
// (win/structured_exception.h): which exceptions land where, what comes back,
// and the thread as it was before the catch.
#include <gtest/gtest.h>
#include <windows.h>

#include "pylix.h"
#include "win/structured_exception.h"

namespace {

bool IsPylixFailure(const EXCEPTION_RECORD& record) {
  return record.ExceptionCode == PYLIX_EXCEPTION_CODE;
}

void RaisePylixFailure() {
  const ULONG_PTR parameters[PYLIX_EXCEPTION_PARAM_COUNT] = {PYLIX_FAILURE_CONTRACT,
                                                             static_cast<ULONG_PTR>(E_POINTER), 0};
  ::RaiseException(PYLIX_EXCEPTION_CODE, EXCEPTION_NONCONTINUABLE, PYLIX_EXCEPTION_PARAM_COUNT,
                   parameters);
}

void RaiseAccessViolation() { ::RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr); }

#if defined(__i386__)
NT_TIB* ThreadTib() {
  NT_TIB* tib;
  asm volatile("movl %%fs:0x18, %0" : "=r"(tib));
  return tib;
}

EXCEPTION_DISPOSITION NTAPI PassOn(EXCEPTION_RECORD*, void*, CONTEXT*, void*) {
  return ExceptionContinueSearch;
}

// Raises with a frame-based handler of this frame on the thread's chain, as
// code with __try (or pylix's guarded copy) has one between a catch and the
// raise.
void RaiseUnderAFrameHandler() {
  NT_TIB* tib = ThreadTib();
  EXCEPTION_REGISTRATION_RECORD record;
  record.Next = tib->ExceptionList;
  record.Handler = PassOn;
  tib->ExceptionList = &record;
  RaisePylixFailure();
  tib->ExceptionList = record.Next;  // Never reached: the catch lands first.
}
#endif

bool IsNotAMemoryFault(const EXCEPTION_RECORD& record) {
  return win::IsErrorSeverity(record) && !win::IsMemoryFault(record);
}

// A handler of the host's own that resolves access violations while set.
bool g_resolveAccessViolations = false;
LONG CALLBACK ResolveAccessViolation(EXCEPTION_POINTERS* pointers) {
  return g_resolveAccessViolations &&
                 pointers->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION
             ? EXCEPTION_CONTINUE_EXECUTION
             : EXCEPTION_CONTINUE_SEARCH;
}

TEST(StructuredExceptionCatcher, AReturningCallLandsNothing) {
  win::StructuredException caught;
  bool ran = false;
  EXPECT_TRUE(win::CatchStructured([&] { ran = true; }, win::IsErrorSeverity, caught));
  EXPECT_TRUE(ran);
  EXPECT_EQ(caught.code, 0u);
}

TEST(StructuredExceptionCatcher, ARaisedExceptionComesBackWithItsRecord) {
  win::StructuredException caught;
  EXPECT_FALSE(win::CatchStructured([] { RaisePylixFailure(); }, win::IsErrorSeverity, caught));
  EXPECT_EQ(caught.code, PYLIX_EXCEPTION_CODE);
  EXPECT_EQ(caught.flags & EXCEPTION_NONCONTINUABLE, DWORD{EXCEPTION_NONCONTINUABLE});
  EXPECT_EQ(caught.parameterCount, DWORD{PYLIX_EXCEPTION_PARAM_COUNT});
  EXPECT_EQ(caught.parameters[PYLIX_EXCEPTION_PARAM_KIND], ULONG_PTR{PYLIX_FAILURE_CONTRACT});
  EXPECT_EQ(caught.parameters[PYLIX_EXCEPTION_PARAM_HRESULT], static_cast<ULONG_PTR>(E_POINTER));
  EXPECT_FALSE(caught.cppExceptionInFlight);
}

// A catch that does not take an exception leaves it to the catch around it,
// which lands; the inner catch is gone then, and the outer one still takes
// the next exception.
TEST(StructuredExceptionCatcher, AnExceptionTheInnerCatchRefusesLandsInTheOuterOne) {
  win::StructuredException outer;
  win::StructuredException inner;
  bool innerReturned = false;
  EXPECT_FALSE(win::CatchStructured(
      [&] {
        innerReturned = win::CatchStructured([] { RaiseAccessViolation(); }, IsPylixFailure, inner);
      },
      win::IsErrorSeverity, outer));
  EXPECT_FALSE(innerReturned);
  EXPECT_EQ(inner.code, 0u) << "the inner catch took what it refuses";
  EXPECT_EQ(outer.code, DWORD{EXCEPTION_ACCESS_VIOLATION});

  win::StructuredException next;
  EXPECT_FALSE(win::CatchStructured([] { RaisePylixFailure(); }, IsPylixFailure, next));
  EXPECT_EQ(next.code, PYLIX_EXCEPTION_CODE);
}

// After an inner catch has landed, the outer one still lands what follows.
TEST(StructuredExceptionCatcher, AnOuterCatchOutlivesAnInnerOneThatLanded) {
  win::StructuredException outer;
  win::StructuredException inner;
  EXPECT_FALSE(win::CatchStructured(
      [&] {
        EXPECT_FALSE(win::CatchStructured([] { RaisePylixFailure(); }, IsPylixFailure, inner));
        RaiseAccessViolation();
      },
      win::IsErrorSeverity, outer));
  EXPECT_EQ(inner.code, PYLIX_EXCEPTION_CODE);
  EXPECT_EQ(outer.code, DWORD{EXCEPTION_ACCESS_VIOLATION});
}

// A memory fault taken only when unhandled: a handler that resolves it comes
// first (the call goes on), and when none does, the catch lands.
TEST(StructuredExceptionCatcher, AMemoryFaultLandsOnlyWhenNoHandlerResolvesIt) {
  const PVOID resolver = ::AddVectoredExceptionHandler(0, ResolveAccessViolation);
  ASSERT_NE(resolver, nullptr);
  bool resumed = false;
  win::StructuredException caught;
  g_resolveAccessViolations = true;
  EXPECT_TRUE(win::CatchStructured(
      [&] {
        RaiseAccessViolation();
        resumed = true;
      },
      IsNotAMemoryFault, win::IsMemoryFault, caught));
  EXPECT_TRUE(resumed);
  EXPECT_EQ(caught.code, 0u) << "landed before the host's handler resolved it";

  g_resolveAccessViolations = false;
  EXPECT_FALSE(win::CatchStructured([] { RaiseAccessViolation(); }, IsNotAMemoryFault,
                                    win::IsMemoryFault, caught));
  EXPECT_EQ(caught.code, DWORD{EXCEPTION_ACCESS_VIOLATION});
  ::RemoveVectoredExceptionHandler(resolver);
}

#if defined(__i386__)
// The jump skips the frames between the raise and the catch, with their
// frame-based handlers: the chain must be the catch's own again, or the next
// exception walks frames that no longer exist.
TEST(StructuredExceptionCatcher, TheFrameHandlerChainIsTheCatchersOwnAfterALanding) {
  void* const before = ThreadTib()->ExceptionList;
  win::StructuredException caught;
  EXPECT_FALSE(
      win::CatchStructured([] { RaiseUnderAFrameHandler(); }, win::IsErrorSeverity, caught));
  EXPECT_EQ(caught.code, PYLIX_EXCEPTION_CODE);
  EXPECT_EQ(ThreadTib()->ExceptionList, before);
}
#endif

}  // namespace
