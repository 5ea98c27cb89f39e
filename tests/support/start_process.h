// Starting a helper program from a test or a benchmark.
#pragma once

#include <windows.h>

#include <string>

#include "win/owners.h"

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

// What RunToEnd answers for a program that could not be started or did not
// end in time.
constexpr DWORD kDidNotRun = ~DWORD{0};

// Runs `commandLine` and waits up to `timeoutMs` for it to end: its exit code,
// or kDidNotRun. A program still running at the timeout is stopped, so that no
// test leaves it behind.
inline DWORD RunToEnd(const std::wstring& commandLine, DWORD timeoutMs) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!StartProcess(commandLine, FALSE, 0, &startup, &started)) return kDidNotRun;
  const win::UniqueHandle thread(started.hThread);
  const win::UniqueHandle process(started.hProcess);
  if (::WaitForSingleObject(process.get(), timeoutMs) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.get(), 1);
    ::WaitForSingleObject(process.get(), timeoutMs);
    return kDidNotRun;
  }
  DWORD exitCode = kDidNotRun;
  ::GetExitCodeProcess(process.get(), &exitCode);
  return exitCode;
}

}  // namespace test_support
