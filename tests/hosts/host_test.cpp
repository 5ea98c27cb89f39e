// pylix in hosts that the suite does not build the way it builds its own
// tests: programs of plain MinGW g++ with the shared GCC runtime, programs
// that load that runtime as a plug-in before or after pylix, and programs
// that exit while one of their threads is stopped inside the library. Each
// host runs in a process of its own, against the fake's DLL registered as
// the service here; a host that does not end within the bound has hung.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "tests/support/caller/com_thread.h"
#include "tests/support/caller/structured_exception.h"
#include "tests/support/fake_provider/session.h"
#include "tests/support/process/start_process.h"

namespace {

constexpr DWORD kHostBoundMs = 60000;
constexpr DWORD kExited = 42;  // What the exit hosts pass to ExitProcess.

// What the hosts' exit codes say (tests/hosts/host_calls.h, exit_host.cpp).
std::string Meaning(DWORD code) {
  // clang-format off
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
    case testing_support::kDidNotRun: return "did not end within the bound (hung), or did not start";
    default: return "exit code " + std::to_string(code);
  }
  // clang-format on
}

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(com.ok()); }

  // Runs hosts\<program> with `arguments` and checks its exit code.
  void expectHost(const wchar_t* program, const std::wstring& arguments, DWORD expected) {
    const std::wstring path = testing_support::BesideThisProgram(L"hosts\\") + program;
    // A host that does not end within the bound has hung: it is stopped.
    const testing_support::Finished run =
        testing_support::RunToEnd(L"\"" + path + L"\" " + arguments, kHostBoundMs);
    EXPECT_EQ(run.status, expected)
        << Meaning(run.status) << "; expected: " << Meaning(expected) << "\nthe host said:\n"
        << run.out << run.err;
  }

  testing_support::ComThread com;
  testing_support::FakeProviderSession provider{testing_support::FakeVariant::InProcess};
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
  const std::wstring path =
      testing_support::BesideThisProgram(L"hosts\\pylix_runtime_lock_probe.dll");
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
  for (const Case& c :
       {Case{"plain", -1, false}, Case{"recursive", -2, true}, Case{"error-checking", -3, true}}) {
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
