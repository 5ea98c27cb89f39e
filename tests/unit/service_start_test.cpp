// The start-up check, step by step against the scripted seam.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/service_names.h"
#include "core/service_start.h"
#include "tests/support/seam/fake_win.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID);

namespace {

using testing_support::EventProbe;
using testing_support::FakeWin;
using testing_support::MarkerProbe;
using testing_support::MutexProbe;
using testing_support::RegistryValue;
using testing_support::SleepFor;
using Calls = std::vector<std::string>;

const std::string kExe = "C:\\Program Files\\Tavmor\\provider.exe";

std::string StartLockCreate() {
  return std::string("CreateMutexA(null, 0, \"") + core::kStartLockName + "\")";
}
std::string StartLockWait() {
  return "WaitForSingleObject(" + std::to_string(core::kServiceWaitTimeoutMs) + ")";
}
// Read-only access; a 64-bit build reads the 32-bit view, where the installer
// wrote (KEY_QUERY_VALUE | KEY_WOW64_32KEY).
std::string KeyOpen() {
#ifdef _WIN64
  const char* access = "0x201";
#else
  const char* access = "0x1";
#endif
  return std::string("RegOpenKeyExA(HKLM, \"") + core::kServiceRegistryKey + "\", 0, " + access +
         ")";
}
// No verb (the file's default action), SW_SHOWNORMAL, and the process kept
// (SEE_MASK_NOCLOSEPROCESS).
std::string ShellExecuteOf(const std::string& path) {
  return "ShellExecuteExA(0x40, null, null, \"" + path + "\", null, null, 1)";
}
std::string MarkerCreate() {
  return std::string("CreateEventA(null, 1, 0, \"") + core::kStartMarkerName + "\")";
}
// The marker's handle given to the started process, and closed there again.
const std::string kMarkerGiven = "DuplicateHandle(this process, other process, 0x100000, 0, 0x0)";
const std::string kMarkerTaken = "DuplicateHandle(other process, this process, 0x0, 0, 0x3)";
const std::string kMessageBox =
    "MessageBoxA(null, \"Load Service Provider Error!!\", \"SP DLL report\", 0x10)";

RegistryValue StringValue(const std::string& path, DWORD type = REG_SZ) {
  return RegistryValue{type, path + std::string(1, '\0')};
}

class ServiceStartTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_TRUE(win.openHandles.empty()) << "handles left open";
    EXPECT_TRUE(win.openKeys.empty()) << "registry keys left open";
  }

  // Runs the check and returns the failure it threw, if any.
  std::optional<core::Failure> run() {
    try {
      core::EnsureServiceProvider();
    } catch (const core::Failure& failure) {
      return failure;
    }
    return std::nullopt;
  }

  // The event is missing on the first probe and again under the start lock.
  void providerNotRunning() { win.eventProbes = {false, false}; }

  FakeWin win;
};

TEST_F(ServiceStartTest, RunningAndReadyCostsTwoProbesAndNothingElse) {
  EXPECT_FALSE(run());
  EXPECT_EQ(win.calls, (Calls{EventProbe(), "CloseHandle", MutexProbe(), "CloseHandle"}));
}

TEST_F(ServiceStartTest, MissingMutexIsProbedTwiceThenEvery50msThenSettles100ms) {
  win.mutexProbes = {false, false, false, true};
  EXPECT_FALSE(run());
  EXPECT_EQ(win.calls, (Calls{EventProbe(), "CloseHandle", MutexProbe(), MutexProbe(),
                              SleepFor(50), MutexProbe(), SleepFor(50), MutexProbe(),
                              "CloseHandle", SleepFor(100)}));
}

TEST_F(ServiceStartTest, NothingToStartGoesStraightToTheMutex) {
  struct Case {
    const char* name;
    bool keyExists;
    std::optional<RegistryValue> value;
    bool fileTested;
  };
  const Case cases[] = {
      {"key missing", false, std::nullopt, false},
      {"value missing", true, std::nullopt, false},
      {"value empty", true, RegistryValue{REG_SZ, ""}, false},
      {"value holds only a NUL", true, StringValue(""), false},
      {"file missing", true, StringValue(kExe), true},
      {"path names a directory", true, StringValue("C:\\Tavmor"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    win.calls.clear();
    providerNotRunning();
    win.keyExists = c.keyExists;
    win.exePath = c.value;
    win.fileAttributes["C:\\Tavmor"] = FILE_ATTRIBUTE_DIRECTORY;
    EXPECT_FALSE(run());
    EXPECT_EQ(win.callsStartingWith("ShellExecuteExA").size(), 0u);
    EXPECT_EQ(win.callsStartingWith("MessageBoxA").size(), 0u);
    EXPECT_EQ(win.callsStartingWith("Sleep").size(), 0u);
    EXPECT_EQ(win.callsStartingWith("GetFileAttributesA").size(), c.fileTested ? 1u : 0u);
    ASSERT_GE(win.calls.size(), 6u);
    EXPECT_EQ(win.calls[0], EventProbe());
    EXPECT_EQ(win.calls[1], StartLockCreate());
    EXPECT_EQ(win.calls[2], StartLockWait());
    EXPECT_EQ(win.calls[3], EventProbe());
    EXPECT_EQ(win.calls[4], MarkerProbe());
    EXPECT_EQ(win.calls[5], KeyOpen()) << "read-only access, 32-bit view";
    EXPECT_EQ(win.calls[win.calls.size() - 2], MutexProbe());
  }
}

TEST_F(ServiceStartTest, StartsTheExecutableAndPollsTheEventFrom50msAfterTheStart) {
  win.eventProbes = {false, false, false, false, true};
  win.exePath = StringValue(kExe);
  win.fileAttributes[kExe] = FILE_ATTRIBUTE_NORMAL;
  EXPECT_FALSE(run());
  EXPECT_EQ(win.calls,
            (Calls{EventProbe(), StartLockCreate(), StartLockWait(), EventProbe(), MarkerProbe(),
                   KeyOpen(), "RegQueryValueExA(\"EXEPATH\", size)",
                   "RegQueryValueExA(\"EXEPATH\", data)", "RegCloseKey",
                   "GetFileAttributesA(\"" + kExe + "\")", ShellExecuteOf(kExe), MarkerCreate(),
                   kMarkerGiven, "CloseHandle", "ReleaseMutex", "CloseHandle", SleepFor(50),
                   EventProbe(), SleepFor(50), EventProbe(), SleepFor(50), EventProbe(),
                   "CloseHandle", kMarkerTaken, "CloseHandle", "CloseHandle", MutexProbe(),
                   "CloseHandle"}));
}

TEST_F(ServiceStartTest, MessageBoxOnlyWhenShellExecuteReturns32OrLess) {
  struct Case {
    INT_PTR returned;
    bool messageBox;
  };
  for (Case c : {Case{0, true}, Case{2, true}, Case{32, true}, Case{33, false}, Case{42, false}}) {
    SCOPED_TRACE(c.returned);
    win.calls.clear();
    win.eventProbes = {false, false, false, true};
    win.exePath = StringValue(kExe);
    win.fileAttributes[kExe] = FILE_ATTRIBUTE_ARCHIVE;
    win.shellExecuteResult = c.returned;
    EXPECT_FALSE(run());
    Calls afterStart;
    bool started = false;
    for (const std::string& call : win.calls) {
      if (started) afterStart.push_back(call);
      started = started || call == ShellExecuteOf(kExe);
    }
    ASSERT_TRUE(started);
    Calls expected = {SleepFor(50), EventProbe(), SleepFor(50), EventProbe(), "CloseHandle"};
    if (c.messageBox) {
      expected.insert(expected.begin(), {"ReleaseMutex", "CloseHandle", kMessageBox});
    } else {
      expected.insert(expected.begin(),
                      {MarkerCreate(), kMarkerGiven, "CloseHandle", "ReleaseMutex", "CloseHandle"});
    }
    afterStart.resize(expected.size());
    EXPECT_EQ(afterStart, expected) << "the wait follows a failed start as well";
  }
}

TEST_F(ServiceStartTest, PathIsTakenAsStoredAndCutAtItsFirstNul) {
  struct Case {
    const char* name;
    RegistryValue value;
    std::string started;
  };
  const Case cases[] = {
      {"expand string is not expanded", StringValue("%ProgramFiles%\\p.exe", REG_EXPAND_SZ),
       "%ProgramFiles%\\p.exe"},
      {"cut at the first NUL", RegistryValue{REG_SZ, std::string("C:\\p.exe\0C:\\q.exe\0", 18)},
       "C:\\p.exe"},
      {"no terminator stored", RegistryValue{REG_SZ, "C:\\p.exe"}, "C:\\p.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    win.calls.clear();
    win.eventProbes = {false, false, true};
    win.exePath = c.value;
    win.fileAttributes = {{c.started, FILE_ATTRIBUTE_NORMAL}};
    EXPECT_FALSE(run());
    EXPECT_EQ(win.callsStartingWith("GetFileAttributesA"),
              Calls{"GetFileAttributesA(\"" + c.started + "\")"});
    EXPECT_EQ(win.callsStartingWith("ShellExecuteExA"), Calls{ShellExecuteOf(c.started)});
  }
}

TEST_F(ServiceStartTest, ACallerThatFindsTheProviderStartedUnderTheLockStartsNothing) {
  win.eventProbes = {false, true};
  win.exePath = StringValue(kExe);
  win.fileAttributes[kExe] = FILE_ATTRIBUTE_NORMAL;
  EXPECT_FALSE(run());
  EXPECT_EQ(win.calls, (Calls{EventProbe(), StartLockCreate(), StartLockWait(), EventProbe(),
                              "CloseHandle", "ReleaseMutex", "CloseHandle", MutexProbe(),
                              "CloseHandle"}));
}

TEST_F(ServiceStartTest, AnAbandonedStartLockIsStillHeld) {
  providerNotRunning();
  win.startLockWait = WAIT_ABANDONED;
  EXPECT_FALSE(run());
  EXPECT_EQ(win.callsStartingWith("ReleaseMutex").size(), 1u);
  EXPECT_EQ(win.callsStartingWith("RegOpenKeyExA").size(), 1u);
}

TEST_F(ServiceStartTest, WaitsAreBoundedAndFailAsNotReady) {
  struct Case {
    const char* name;
    bool eventAppears;
    bool mutexAppears;
    DWORD startLockWait;
  };
  const Case cases[] = {
      {"event never appears after the start", false, true, WAIT_OBJECT_0},
      {"mutex never appears", true, false, WAIT_OBJECT_0},
      {"another caller holds the start lock", false, true, WAIT_TIMEOUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    win.calls.clear();
    win.eventProbes = {false, false};
    win.eventDefault = c.eventAppears;
    win.mutexDefault = c.mutexAppears;
    win.startLockWait = c.startLockWait;
    win.exePath = StringValue(kExe);
    win.fileAttributes[kExe] = FILE_ATTRIBUTE_NORMAL;
    if (c.eventAppears) win.eventProbes.pop_back();
    const ULONGLONG start = win.now;

    std::optional<core::Failure> failure = run();

    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, core::FailureKind::NotReady);
    EXPECT_EQ(failure->hr, HRESULT_FROM_WIN32(ERROR_TIMEOUT));
    EXPECT_EQ(failure->message.rfind("The service provider did not become ready", 0), 0u)
        << failure->message;
    const ULONGLONG waited = win.now - start;
    if (c.startLockWait == WAIT_TIMEOUT) {
      EXPECT_EQ(win.callsStartingWith("RegOpenKeyExA").size(), 0u);
      EXPECT_EQ(win.callsStartingWith("ReleaseMutex").size(), 0u);
    } else {
      EXPECT_GE(waited, core::kServiceWaitTimeoutMs);
      EXPECT_LT(waited, core::kServiceWaitTimeoutMs + 2 * core::kPollIntervalMs);
      EXPECT_EQ(win.callsStartingWith("Sleep").size(), waited / core::kPollIntervalMs);
      EXPECT_EQ(win.callsStartingWith("ReleaseMutex").size(), 1u);
    }
  }
}

TEST_F(ServiceStartTest, AStartStillUnderWayIsWaitedForAndNotMadeAgain) {
  // The first caller starts a provider that shows its presence only after the
  // bound: it fails as not ready and leaves the marker in the process.
  providerNotRunning();
  win.eventDefault = false;
  win.exePath = StringValue(kExe);
  win.fileAttributes[kExe] = FILE_ATTRIBUTE_NORMAL;
  ASSERT_TRUE(run());
  EXPECT_EQ(win.callsStartingWith("ShellExecuteExA"), Calls{ShellExecuteOf(kExe)});
  EXPECT_EQ(win.callsStartingWith("DuplicateHandle"), Calls{kMarkerGiven})
      << "the marker stays while the process lives without its presence";

  // The next caller finds the marker: it waits for that start within its own
  // bound, and the provider shows up during that wait.
  win.clearRecord();
  win.markerDefault = true;
  win.eventProbes = {false, false, false, false, true};
  const ULONGLONG start = win.now;
  EXPECT_FALSE(run());
  EXPECT_EQ(win.callsStartingWith("ShellExecuteExA").size(), 0u) << "started a second time";
  EXPECT_EQ(win.callsStartingWith("RegOpenKeyExA").size(), 0u);
  EXPECT_EQ(win.now - start, 3 * core::kPollIntervalMs);
  EXPECT_EQ(win.calls[4], MarkerProbe());
  EXPECT_EQ(win.calls[5], "CloseHandle");
  EXPECT_EQ(win.calls[6], "ReleaseMutex") << "the wait is made without the start lock";
}

TEST_F(ServiceStartTest, TheStartLockIsReleasedBeforeTheMessageBox) {
  providerNotRunning();
  win.exePath = StringValue(kExe);
  win.fileAttributes[kExe] = FILE_ATTRIBUTE_NORMAL;
  win.shellExecuteResult = 2;
  std::optional<size_t> releasesWhileBoxUp;
  win.onCall = [&](const std::string& call) {
    if (call.rfind("MessageBoxA", 0) == 0) {
      releasesWhileBoxUp = win.callsStartingWith("ReleaseMutex").size();
    }
  };
  EXPECT_FALSE(run());
  ASSERT_TRUE(releasesWhileBoxUp) << "no message box";
  EXPECT_EQ(*releasesWhileBoxUp, 1u) << "the box was up while the start lock was held";
}

TEST_F(ServiceStartTest, NotReadyMessagesSayWhatWasFoundAndWhatWasStarted) {
  const std::string key = "HKLM\\SOFTWARE\\Tavmor\\PYLIX";
  const std::string noMutex = "its data-ready mutex did not appear; ";
  const std::string noEvent = "its presence event did not appear; ";
  const std::string quotedExe = "\"" + kExe + "\"";
  struct Case {
    const char* name;
    std::function<void(FakeWin&)> script;
    std::string message;  // After "The service provider did not become ready: ".
  };
  const auto notRunning = [](FakeWin& seam) {
    seam.eventProbes = {false, false};
    seam.eventDefault = false;
    seam.mutexDefault = false;
  };
  const auto exePath = [&](const std::string& path, DWORD attributes) {
    return [=](FakeWin& seam) {
      notRunning(seam);
      seam.exePath = StringValue(path);
      if (attributes != INVALID_FILE_ATTRIBUTES) seam.fileAttributes[path] = attributes;
    };
  };
  const Case cases[] = {
      {"no key",
       [&](FakeWin& seam) {
         notRunning(seam);
         seam.keyExists = false;
       },
       noMutex + "nothing was started: the registry key " + key +
           " is missing (no provider is installed)"},
      {"no value", notRunning,
       noMutex + "nothing was started: EXEPATH under " + key +
           " is missing or empty (no provider is installed)"},
      {"empty value", exePath("", INVALID_FILE_ATTRIBUTES),
       noMutex + "nothing was started: EXEPATH under " + key +
           " is missing or empty (no provider is installed)"},
      {"missing file", exePath(kExe, INVALID_FILE_ATTRIBUTES),
       noMutex + "nothing was started: EXEPATH " + quotedExe + " names no file"},
      {"directory", exePath("C:\\Tavmor", FILE_ATTRIBUTE_DIRECTORY),
       noMutex + "nothing was started: EXEPATH \"C:\\Tavmor\" names a directory, not a file"},
      {"unexpanded reference", exePath("%ProgramFiles%\\p.exe", INVALID_FILE_ATTRIBUTES),
       noMutex + "nothing was started: EXEPATH \"%ProgramFiles%\\p.exe\" names no file; its "
                 "environment reference is not expanded"},
      {"quoted path", exePath("\"" + kExe + "\"", INVALID_FILE_ATTRIBUTES),
       noMutex + "nothing was started: EXEPATH \"\"" + kExe +
           "\"\" names no file; the path is stored in quotes"},
      {"started, never present", exePath(kExe, FILE_ATTRIBUTE_NORMAL),
       noEvent + quotedExe + " was started"},
      {"started and present, never ready",
       [&](FakeWin& seam) {
         exePath(kExe, FILE_ATTRIBUTE_NORMAL)(seam);
         seam.eventDefault = true;
       },
       noMutex + quotedExe + " was started"},
      {"start failed",
       [&](FakeWin& seam) {
         exePath(kExe, FILE_ATTRIBUTE_NORMAL)(seam);
         seam.shellExecuteResult = 2;
       },
       noEvent + "starting " + quotedExe + " failed (ShellExecuteEx result 2)"},
      {"running, never ready", [](FakeWin& seam) { seam.mutexDefault = false; },
       noMutex + "the provider runs"},
      {"another caller's start under way",
       [&](FakeWin& seam) {
         notRunning(seam);
         seam.markerDefault = true;
       },
       noEvent + "a start of it by another caller was under way"},
      {"start lock held elsewhere",
       [&](FakeWin& seam) {
         notRunning(seam);
         seam.startLockWait = WAIT_TIMEOUT;
       },
       "another caller is still starting it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWin rowWin;  // Each row scripts a seam of its own.
    c.script(rowWin);
    std::optional<core::Failure> failure = run();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, core::FailureKind::NotReady);
    EXPECT_EQ(failure->hr, HRESULT_FROM_WIN32(ERROR_TIMEOUT));
    EXPECT_EQ(failure->message, "The service provider did not become ready: " + c.message);
    EXPECT_TRUE(rowWin.openHandles.empty()) << "handles left open";
  }
}

TEST_F(ServiceStartTest, UnreadableExePathFailsAsConfiguration) {
  struct Case {
    const char* name;
    RegistryValue value;
    std::optional<LSTATUS> readStatus;
    const char* message;
  };
  const Case cases[] = {
      {"not a string", RegistryValue{REG_DWORD, std::string("\x01\0\0\0", 4)}, std::nullopt,
       "Invalid data type for 'EXEPATH'"},
      {"read fails after the size", StringValue(kExe), ERROR_ACCESS_DENIED,
       "Failed to get data for 'EXEPATH'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    win.calls.clear();
    providerNotRunning();
    win.exePath = c.value;
    win.exePathReadStatus = c.readStatus;
    std::optional<core::Failure> failure = run();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, core::FailureKind::Configuration);
    EXPECT_EQ(failure->message, c.message);
    EXPECT_EQ(win.callsStartingWith("ShellExecuteExA").size(), 0u);
    EXPECT_EQ(win.callsStartingWith("ReleaseMutex").size(), 1u) << "start lock released";
  }
}

TEST_F(ServiceStartTest, EntryPointDoesNothingForAnyReason) {
  for (DWORD reason : {DLL_PROCESS_ATTACH, DLL_THREAD_ATTACH, DLL_THREAD_DETACH,
                       DLL_PROCESS_DETACH}) {
    SCOPED_TRACE(reason);
    win.eventDefault = false;
    EXPECT_EQ(DllMain(nullptr, reason, nullptr), TRUE);
    EXPECT_TRUE(win.calls.empty());
  }
}

}  // namespace
