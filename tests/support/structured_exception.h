// Catching structured exceptions from test code built with mingw, which has
// no __try/__except.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace testing_support {

struct Raised {
  bool raised = false;
  DWORD code = 0;
  DWORD flags = 0;
  DWORD parameterCount = 0;
  ULONG_PTR kind = 0;
  HRESULT hr = S_OK;
  std::string message;  // Copied from the exception's message parameter.
  // A C++ exception was still being handled on the raising thread (raised
  // from inside a catch block).
  bool cppExceptionInFlight = false;
};

// Runs `call`. When it raises an error-severity structured exception (the
// library's failure, an access violation, ...), control comes back here and
// the exception is described; otherwise `raised` is false. A memory fault
// (access violation, in-page error, guard page) is caught only once no handler
// resolved it, so that a frame's own handler (the library's guarded copy) has
// it first.
Raised CatchStructured(const std::function<void()>& call);

}  // namespace testing_support
