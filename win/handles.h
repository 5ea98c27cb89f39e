// Counting a process's open handles where the system gives no count: Wine's
// GetProcessHandleCount reports 0, so each handle value (a multiple of 4) up
// to a bound is probed instead.
#pragma once

#include <windows.h>

namespace win {

inline DWORD ProbedHandleCount(ULONG_PTR highestValue) {
  DWORD open = 0;
  for (ULONG_PTR value = 4; value <= highestValue; value += 4) {
    DWORD flags = 0;
    if (::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++open;
  }
  return open;
}

}  // namespace win
