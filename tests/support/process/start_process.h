// Starting a helper program from a test or a benchmark, running one to its end
// with its output captured, and the simulator's commands (/regserver, /stop,
// ...).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "win/owners.h"

namespace testing_support {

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

// The exit status of a program that could not be started or did not end in
// time.
constexpr DWORD kDidNotRun = ~DWORD{0};

// How a program run to its end ended, and what it wrote, with the line
// breaks of a text-mode stream ("\r\n") read as "\n".
struct Finished {
  DWORD status = kDidNotRun;
  std::string out;
  std::string err;
};

// Runs `commandLine` with its standard input from NUL and its output into
// files of its own, and waits up to `timeoutMs` for it to end. A program still
// running at the timeout is stopped, so that no test leaves it behind.
Finished RunToEnd(const std::wstring& commandLine, DWORD timeoutMs);

// `program` and `arguments`, each in double quotes.
std::wstring CommandLine(const std::wstring& program, const std::vector<std::string>& arguments);

// The path of a file beside the running program.
inline std::wstring BesideThisProgram(const wchar_t* fileName) {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  const std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1) + fileName;
}

inline std::wstring SimulatorPath() { return BesideThisProgram(L"pylix_simulator.exe"); }

// Runs the simulator beside this program with `arguments` ("/stop"): its exit
// code, or kDidNotRun.
DWORD RunSimulator(const std::wstring& arguments);

}  // namespace testing_support
