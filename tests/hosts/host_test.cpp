// pylix in hosts that the suite does not build the way it builds its own
// tests: programs of plain MinGW g++ with the shared GCC runtime, programs
// that load that runtime as a plug-in before or after pylix, and programs
// that exit while one of their threads is stopped inside the library. Each
// host runs in a process of its own, against the fake's DLL registered as
// the service here; a host that does not end within the bound has hung.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "tests/support/start_process.h"
#include "tests/support/structured_exception.h"
#include "tests/support/system_support.h"
#include "win/owners.h"

namespace {

constexpr DWORD kHostBoundMs = 60000;
constexpr DWORD kExited = 42;  // What the exit hosts pass to ExitProcess.

// What the hosts' exit codes say (tests/hosts/host_calls.h, exit_host.cpp).
std::string Meaning(DWORD code) {
  switch (code) {
    case 0: return "all well";
    case 3: return "aborted (std::terminate: a throw inside pylix found no handler)";
    case 10: return "a successful call raised";
    case 11: return "a failing call did not arrive as the contract failure";
    case 12: return "the host's own exception was lost";
    case 13: return "pylix.dll did not load";
    case 14: return "pylix.dll did not unload";
    case 15: return "the shared runtime did not load";
    case 20: return "the lock was never seen taken";
    case 21: return "the host could not reach what it replaces or loads";
    case kExited: return "exited";
    case test_support::kDidNotRun: return "did not end within the bound (hung), or did not start";
    default: return "exit code " + std::to_string(code);
  }
}

struct HostRun {
  DWORD code = test_support::kDidNotRun;
  std::string output;
};

// Runs `commandLine` with its output going to a file, and stops it when it
// has not ended within the bound.
HostRun RunHost(const std::wstring& commandLine) {
  HostRun run;
  wchar_t folder[MAX_PATH];
  wchar_t file[MAX_PATH];
  if (!::GetTempPathW(MAX_PATH, folder) || !::GetTempFileNameW(folder, L"phs", 0, file)) return run;
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  win::UniqueHandle output(::CreateFileW(file, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ |
                                         FILE_SHARE_WRITE, &inherited, CREATE_ALWAYS,
                                         FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (output.get() == INVALID_HANDLE_VALUE) return run;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = output.get();
  startup.hStdError = output.get();
  PROCESS_INFORMATION started{};
  if (!test_support::StartProcess(commandLine, TRUE, 0, &startup, &started)) return run;
  const win::UniqueHandle thread(started.hThread);
  const win::UniqueHandle process(started.hProcess);
  if (::WaitForSingleObject(process.get(), kHostBoundMs) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.get(), 1);
    ::WaitForSingleObject(process.get(), kHostBoundMs);
  } else {
    ::GetExitCodeProcess(process.get(), &run.code);
  }
  char text[4096];
  DWORD read = 0;
  ::SetFilePointer(output.get(), 0, nullptr, FILE_BEGIN);
  if (::ReadFile(output.get(), text, sizeof text, &read, nullptr)) run.output.assign(text, read);
  return run;
}

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(com.ok()); }

  // Runs hosts\<program> with `arguments` and checks its exit code.
  void expectHost(const wchar_t* program, const std::wstring& arguments, DWORD expected) {
    const std::wstring path = test_support::BesideThisProgram(L"hosts\\") + program;
    const HostRun run = RunHost(L"\"" + path + L"\" " + arguments);
    EXPECT_EQ(run.code, expected) << Meaning(run.code) << "; expected: " << Meaning(expected)
                                  << "\nthe host said:\n" << run.output;
  }

  reliability::ComThread com;
  reliability::InProcessFake provider;
};

TEST_F(HostTest, ASharedRuntimeHostGetsFailuresAsFailures) {
  expectHost(L"shared_runtime_host.exe", L"5", 0);
}

TEST_F(HostTest, TheSharedRuntimeLoadedBeforeThePluginThenCyclesOfIt) {
  expectHost(L"plugin_host.exe", L"before 20", 0);
}

TEST_F(HostTest, TheSharedRuntimeLoadedAfterThePluginThenCyclesOfIt) {
  expectHost(L"plugin_host.exe", L"after 20", 0);
}

TEST_F(HostTest, ExitWhileAThreadHoldsTheLockOfTheThreadData) {
  expectHost(L"exit_host.exe", L"thread-data", kExited);
}

#if defined(__i386__)
TEST_F(HostTest, ExitWhileAThreadHoldsTheUnwindersLock) {
  expectHost(L"exit_host.exe", L"unwinder", kExited);
}
#endif

TEST_F(HostTest, TheRuntimesLocksDoNotWaitOnceTheProcessExits) {
  expectHost(L"runtime_lock_host.exe", L"", kExited);
}

// Kinds of lock the library's runtime does not provide stop the request.
TEST(RuntimeLockKinds, RecursiveAndErrorCheckingRequestsTrap) {
  const std::wstring path = test_support::BesideThisProgram(L"hosts\\pylix_runtime_lock_probe.dll");
  HMODULE probe = ::LoadLibraryW(path.c_str());
  ASSERT_TRUE(probe) << "error " << ::GetLastError();
  auto lockOfKind = reinterpret_cast<int(WINAPI*)(intptr_t)>(
      reinterpret_cast<void*>(::GetProcAddress(probe, "ProbeLockOfKind")));
  ASSERT_TRUE(lockOfKind);
  struct Case {
    const char* name;
    intptr_t initialiser;
    bool traps;
  };
  for (const Case& c : {Case{"plain", -1, false}, Case{"recursive", -2, true},
                        Case{"error-checking", -3, true}}) {
    SCOPED_TRACE(c.name);
    const testing_support::Raised raised =
        testing_support::CatchStructured([&] { lockOfKind(c.initialiser); });
    EXPECT_EQ(raised.raised, c.traps);
    if (c.traps) {
      EXPECT_EQ(raised.code, static_cast<DWORD>(STATUS_ASSERTION_FAILURE));
    }
  }
  ::FreeLibrary(probe);
}

}  // namespace
