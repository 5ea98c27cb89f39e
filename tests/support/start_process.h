// Starting a helper program from a test or a benchmark.
#pragma once

#include <windows.h>

#include <string>

namespace test_support {

// CreateProcessW, started again when Wine lost the new process before it ran.
// Wine 8 now and then loses a new process while it is being loaded (about
// once in a few thousand starts under load); CreateProcessW then fails with
// ERROR_INTERNAL_ERROR. That process never reached its entry point, so a
// second start cannot repeat anything it did. Every other failure is returned
// as it is, with its last error.
inline BOOL StartProcess(const std::wstring& commandLine, BOOL inheritHandles, DWORD flags,
                         STARTUPINFOW* startup, PROCESS_INFORMATION* started) {
  constexpr int kAttempts = 3;
  for (int attempt = 1;; ++attempt) {
    std::wstring line = commandLine;  // CreateProcessW may write into it.
    if (::CreateProcessW(nullptr, &line[0], nullptr, nullptr, inheritHandles, flags, nullptr,
                         nullptr, startup, started)) {
      return TRUE;
    }
    if (::GetLastError() != ERROR_INTERNAL_ERROR || attempt == kAttempts) return FALSE;
  }
}

}  // namespace test_support
