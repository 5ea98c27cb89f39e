// The start-up check, step by step against the scripted seam.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/service_names.h"
#include "core/service_start.h"
#include "tests/support/seam/fake_win.h"

// Drives core::EnsureServiceProvider against a scripted Windows seam and checks the calls it
// makes, the fake time it spends and the failure it throws. A test fills a FakeWin with probe
// answers, a registry value, files, processes and perhaps a start marker, then calls run() and
// compares the recorded call strings. The small builders below spell those strings, so an expected
// list reads as the exact order of system calls. Scripted probe answers are used up first, and
// eventDefault or mutexDefault answers afterwards. Although run() takes no seam, a FakeWin built
// inside a test receives the calls in place of the fixture's own. A last test calls DllMain
// directly and expects no system call.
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

// The 0 means the mutex is not owned on creation. Ownership comes only from the wait that follows,
// so the creation and StartLockWait() are expected as a pair.
std::string StartLockCreate() {
  return std::string("CreateMutexA(null, 0, \"") + core::kStartLockName + "\")";
}
// The limit is part of the expected text, so an unbounded wait or one with another limit fails the
// comparison.
std::string StartLockWait() {
  return "WaitForSingleObject(" + std::to_string(core::kStartLockWaitMs) + ")";
}
// Read-only access; a 64-bit build reads the 32-bit view, where the installer
// wrote (KEY_QUERY_VALUE | KEY_WOW64_32KEY).
std::string KeyOpen() {
#ifdef _WIN64
  // 0x201 is KEY_QUERY_VALUE (0x1) plus KEY_WOW64_32KEY (0x200).
  const char* access = "0x201";
#else
  // A 32-bit process gets the 32-bit registry view by default, so the query right alone is enough.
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
// 0x4 is PAGE_READWRITE. The size is written out as 32 rather than taken from sizeof, so a change
// in the layout of core::StartRecord shows up as a failing call list.
std::string MarkerCreate() {
  return std::string("CreateFileMappingA(paging file, null, 0x4, 32, \"") + core::kStartMarkerName +
         "\")";
}
// The marker's record written, and its handle given to the started process
// (and closed there again once the provider shows its presence).
const std::string kMarkerWritten = "MapViewOfFile(0x2, 32)";
// 0x100000 is SYNCHRONIZE. A named section lives as long as some handle to it is open, so the
// handle placed in the started process keeps the marker in being after the caller closes its own,
// and it goes when that process ends.
const std::string kMarkerGiven = "DuplicateHandle(this process, other process, 0x100000, 0, 0x0)";
// No process of the executable runs (the snapshot lists none of it).
const std::string kSnapshot = "CreateToolhelp32Snapshot(0x2, 0)";
// A process opened to wait for it, and one poll of it.
std::string ProcessOpen(DWORD id) { return "OpenProcess(0x101000, 0, " + std::to_string(id) + ")"; }
// Waiting on the process for one poll interval serves as the sleep between event probes, and it
// returns early when the process ends. Without a process handle the code uses a plain Sleep of the
// same length instead.
const std::string kProcessPoll = "WaitForSingleObject(process, 50)";
// 0x3 is DUPLICATE_CLOSE_SOURCE plus DUPLICATE_SAME_ACCESS. The first flag closes the handle
// inside the provider, and the copy that arrives here must then be closed too, which accounts for
// one more CloseHandle in the lists.
const std::string kMarkerTaken = "DuplicateHandle(other process, this process, 0x0, 0, 0x3)";
// 0x10 is MB_ICONERROR. The text comes before the caption, as in the call itself.
const std::string kMessageBox =
    "MessageBoxA(null, \"Load Service Provider Error!!\", \"SP DLL report\", 0x10)";

// Adds the terminating NUL that a registry string normally carries. StringValue("") is therefore
// one byte long, unlike a RegistryValue built with "", which has no data at all. Tests of
// unterminated data build the value directly.
RegistryValue StringValue(const std::string& path, DWORD type = REG_SZ) {
  return RegistryValue{type, path + std::string(1, '\0')};
}

// Copies the record's raw memory, so a marker made here has the same layout as one the code under
// test writes.
std::vector<uint8_t> MarkerBytes(const core::StartRecord& record) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  return std::vector<uint8_t>(bytes, bytes + sizeof record);
}

// Milliseconds of the fake's clock; the time a record holds (FILETIME).
ULONGLONG FileTime(ULONGLONG clock) { return FakeWin::FileTimeAt(clock); }

// Counts both ways of waiting, since a caller sleeps when it has no process handle and polls the
// process when it has one. The total is then the number of poll intervals whichever way was taken.
size_t Waits(const FakeWin& seam) {
  return seam.callsStartingWith("Sleep").size() + seam.callsStartingWith(kProcessPoll).size();
}

class ServiceStartTest : public ::testing::Test {
 protected:
  // Runs after each test, so a leak on a failure path is caught as well. It looks at win alone,
  // which is why tests that build another FakeWin check its handles themselves.
  void TearDown() override {
    EXPECT_TRUE(win.openHandles.empty()) << "handles left open";
    EXPECT_TRUE(win.openKeys.empty()) << "registry keys left open";
  }

  // Runs the check and returns the failure it threw, if any.
  std::optional<core::Failure> run() {
    // Only core::Failure is turned into a result; any other exception escapes and fails the test.
    // An empty result means the check passed, so EXPECT_FALSE(run()) is the success case.
    try {
      core::EnsureServiceProvider();
    } catch (const core::Failure& failure) {
      return failure;
    }
    return std::nullopt;
  }

  // The event is missing on the first probe and again under the start lock.
  void providerNotRunning() { win.eventProbes = {false, false}; }

  // Made anew for each test. Left unscripted, it shows both the event and the mutex as present,
  // and a process it starts gets id 500.
  FakeWin win;
};

// Each successful probe opens a handle and closes it again. A probe that misses has nothing to
// close, which is why later lists show probes with no CloseHandle after them.
TEST_F(ServiceStartTest, RunningAndReadyCostsTwoProbesAndNothingElse) {
  EXPECT_FALSE(run());
  EXPECT_EQ(win.calls, (Calls{EventProbe(), "CloseHandle", MutexProbe(), "CloseHandle"}));
}

TEST_F(ServiceStartTest, MissingMutexIsProbedTwiceThenEvery50msThenSettles100ms) {
  // The first two misses come back to back with no pause. The third follows a 50 ms sleep and the
  // fourth, after another, succeeds. The final 100 ms is spent only because the first probe
  // missed: the test above finds the mutex at once and has no sleep.
  win.mutexProbes = {false, false, false, true};
  EXPECT_FALSE(run());
  EXPECT_EQ(win.calls,
            (Calls{EventProbe(), "CloseHandle", MutexProbe(), MutexProbe(), SleepFor(50),
                   MutexProbe(), SleepFor(50), MutexProbe(), "CloseHandle", SleepFor(100)}));
}

TEST_F(ServiceStartTest, NothingToStartGoesStraightToTheMutex) {
  struct Case {
    const char* name;
    bool keyExists;
    std::optional<RegistryValue> value;
    bool fileTested;
  };
  // Each row stops the search for an executable one step later: no key, no value, no usable text,
  // then a path that is no file. Only the last two get as far as asking for file attributes.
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
    // The rows share win, so the record is emptied and the two event misses are scripted again.
    // Otherwise a row would see the calls of the one before and find the event present by default.
    win.calls.clear();
    providerNotRunning();
    win.keyExists = c.keyExists;
    win.exePath = c.value;
    // Here the path exists but is a directory. kExe has no entry in this map, which is how the row
    // before it stands for a missing file.
    win.fileAttributes["C:\\Tavmor"] = FILE_ATTRIBUTE_DIRECTORY;
    EXPECT_FALSE(run());
    EXPECT_EQ(win.callsStartingWith("ShellExecuteExA").size(), 0u);
    EXPECT_EQ(win.callsStartingWith("MessageBoxA").size(), 0u);
    EXPECT_EQ(win.callsStartingWith("Sleep").size(), 0u);
    EXPECT_EQ(win.callsStartingWith("GetFileAttributesA").size(), c.fileTested ? 1u : 0u);
    // Ends the test before the fixed indexes below could reach outside the list.
    ASSERT_GE(win.calls.size(), 6u);
    EXPECT_EQ(win.calls[0], EventProbe());
    EXPECT_EQ(win.calls[1], StartLockCreate());
    EXPECT_EQ(win.calls[2], StartLockWait());
    EXPECT_EQ(win.calls[3], EventProbe());
    EXPECT_EQ(win.calls[4], KeyOpen()) << "read-only access, 32-bit view";
    // The start marker is looked up only once there is a file that could be started.
    EXPECT_EQ(win.callsStartingWith("OpenFileMappingA").size(), 0u);
    // The mutex is found on the first probe, so the last call is the CloseHandle of that probe and
    // the probe itself is the one before it.
    EXPECT_EQ(win.calls[win.calls.size() - 2], MutexProbe());
  }
}

TEST_F(ServiceStartTest, StartsTheExecutableAndPollsTheEventFrom50msAfterTheStart) {
  // The first two answers are the probe before the lock and the one under it. The other three
  // belong to the polls after the start, so the event is seen 150 ms after it.
  win.eventProbes = {false, false, false, false, true};
  win.exePath = StringValue(kExe);
  win.fileAttributes[kExe] = FILE_ATTRIBUTE_NORMAL;
  EXPECT_FALSE(run());
  // The order matters as much as the content. The event is probed again under the lock, so that
  // two callers do not both start the provider, and the marker is written and handed over before
  // ReleaseMutex, so that the next holder of the lock finds it. Polling begins only after the
  // release, which lets other callers in during a long wait. Once the event appears, the marker's
  // handle is taken back from the provider and closed, followed by the process handle.
  EXPECT_EQ(win.calls, (Calls{EventProbe(),
                              StartLockCreate(),
                              StartLockWait(),
                              EventProbe(),
                              KeyOpen(),
                              "RegQueryValueExA(\"EXEPATH\", size)",
                              "RegQueryValueExA(\"EXEPATH\", data)",
                              "RegCloseKey",
                              "GetFileAttributesA(\"" + kExe + "\")",
                              MarkerProbe(),
                              kSnapshot,
                              "Process32First",
                              "CloseHandle",
                              ShellExecuteOf(kExe),
                              "GetProcessId",
                              "GetProcessTimes",
                              MarkerCreate(),
                              kMarkerWritten,
                              "UnmapViewOfFile",
                              kMarkerGiven,
                              "CloseHandle",
                              "ReleaseMutex",
                              "CloseHandle",
                              kProcessPoll,
                              EventProbe(),
                              kProcessPoll,
                              EventProbe(),
                              kProcessPoll,
                              EventProbe(),
                              "CloseHandle",
                              kMarkerTaken,
                              "CloseHandle",
                              "CloseHandle",
                              MutexProbe(),
                              "CloseHandle"}));
  // The marker names the started process, with its creation as the start.
  ASSERT_TRUE(win.marker);
  ASSERT_EQ(win.marker->size(), sizeof(core::StartRecord));
  // The bytes are copied into a record of its own, because a byte vector's data should not be read
  // in place as another type.
  core::StartRecord record{};
  std::memcpy(&record, win.marker->data(), sizeof record);
  EXPECT_EQ(record.magic, core::kStartRecordMagic);
  EXPECT_EQ(record.kind, core::kProviderStarted);
  EXPECT_EQ(record.processId, 500u);
  // Nothing waits before the start, so the fake clock still stands at its initial 1000000 ms when
  // the process is created.
  EXPECT_EQ(record.processCreated, FileTime(1000000));
  EXPECT_EQ(record.startedAt, record.processCreated);
}

TEST_F(ServiceStartTest, MessageBoxOnlyWhenShellExecuteReturns32OrLess) {
  struct Case {
    INT_PTR returned;
    bool messageBox;
  };
  // ShellExecuteEx reports success with a value above 32, so 32 and 33 test both sides of the
  // limit.
  for (Case c : {Case{0, true}, Case{2, true}, Case{32, true}, Case{33, false}, Case{42, false}}) {
    SCOPED_TRACE(c.returned);
    win.calls.clear();
    // A successful start leaves a marker and a live process in the seam. If they stayed, the next
    // row would find a start under way and make none of its own.
    win.marker.reset();
    win.processes.clear();
    win.eventProbes = {false, false, false, true};
    win.exePath = StringValue(kExe);
    win.fileAttributes[kExe] = FILE_ATTRIBUTE_ARCHIVE;
    win.shellExecuteResult = c.returned;
    EXPECT_FALSE(run());
    Calls afterStart;
    bool started = false;
    for (const std::string& call : win.calls) {
      if (started) afterStart.push_back(call);
      // The flag is raised after the push, so the list begins with the call that follows
      // ShellExecuteExA.
      started = started || call == ShellExecuteOf(kExe);
    }
    ASSERT_TRUE(started);
    Calls expected;
    if (c.messageBox) {
      // A failed start gives no process to wait on, so the polls are plain sleeps and no marker is
      // written. The lock goes before the box is shown.
      expected = {"ReleaseMutex", "CloseHandle", kMessageBox,  SleepFor(50),
                  EventProbe(),   SleepFor(50),  EventProbe(), "CloseHandle"};
    } else {
      expected = {"GetProcessId",    "GetProcessTimes", MarkerCreate(), kMarkerWritten,
                  "UnmapViewOfFile", kMarkerGiven,      "CloseHandle",  "ReleaseMutex",
                  "CloseHandle",     kProcessPoll,      EventProbe(),   kProcessPoll,
                  EventProbe(),      "CloseHandle"};
    }
    // Cuts off the calls after the event is found, which are not the subject here. If too few
    // calls were made, resize pads with empty strings and the comparison still fails.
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
  // In the second row the length 18 is given outright: "C:\p.exe" is 8 characters, and with its
  // NUL 9, twice over. Without the count the string would end at the first NUL and the second path
  // would never reach the code.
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
    win.marker.reset();
    win.processes.clear();
    win.eventProbes = {false, false, true};
    win.exePath = c.value;
    // Only the expected path exists as a file. A path expanded or cut differently would name no
    // file, and nothing would be started.
    win.fileAttributes = {{c.started, FILE_ATTRIBUTE_NORMAL}};
    EXPECT_FALSE(run());
    EXPECT_EQ(win.callsStartingWith("GetFileAttributesA"),
              Calls{"GetFileAttributesA(\"" + c.started + "\")"});
    EXPECT_EQ(win.callsStartingWith("ShellExecuteExA"), Calls{ShellExecuteOf(c.started)});
  }
}

TEST_F(ServiceStartTest, ACallerThatFindsTheProviderStartedUnderTheLockStartsNothing) {
  // The event is missing at first and present under the lock, as when another caller finished the
  // start while this one waited. The registry is then not read, and the lock is released before
  // the mutex is probed.
  win.eventProbes = {false, true};
  win.exePath = StringValue(kExe);
  win.fileAttributes[kExe] = FILE_ATTRIBUTE_NORMAL;
  EXPECT_FALSE(run());
  EXPECT_EQ(win.calls,
            (Calls{EventProbe(), StartLockCreate(), StartLockWait(), EventProbe(), "CloseHandle",
                   "ReleaseMutex", "CloseHandle", MutexProbe(), "CloseHandle"}));
}

// WAIT_ABANDONED means the previous owner ended without releasing the mutex, and the waiter now
// owns it. The code must therefore go on as with a normal wait and release it once; treating the
// result as a failure would leave the mutex held.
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
  };
  const Case cases[] = {
      {"event never appears after the start", false, true},
      {"mutex never appears", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWin rowWin;
    rowWin.eventProbes = {false, false};
    rowWin.eventDefault = c.eventAppears;
    rowWin.mutexDefault = c.mutexAppears;
    rowWin.exePath = StringValue(kExe);
    rowWin.fileAttributes[kExe] = FILE_ATTRIBUTE_NORMAL;
    // With one miss left, the probe under the lock falls to eventDefault and finds the event.
    // Nothing is started, and the whole bound is spent waiting for the mutex.
    if (c.eventAppears) rowWin.eventProbes.pop_back();
    const ULONGLONG start = rowWin.now;

    std::optional<core::Failure> failure = run();

    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, core::FailureKind::NotReady);
    EXPECT_EQ(failure->hr, HRESULT_FROM_WIN32(ERROR_TIMEOUT));
    EXPECT_EQ(failure->message.rfind("The service provider did not become ready", 0), 0u)
        << failure->message;
    const ULONGLONG waited = rowWin.now - start;
    EXPECT_GE(waited, core::kServiceWaitTimeoutMs);
    // The upper limit leaves less than two poll intervals beyond the bound.
    EXPECT_LT(waited, core::kServiceWaitTimeoutMs + 2 * core::kPollIntervalMs);
    // Holds only if fake time passes in waits of one poll interval each, so a busy loop or a pause
    // of another length would show here.
    EXPECT_EQ(Waits(rowWin), waited / core::kPollIntervalMs);
    EXPECT_EQ(rowWin.callsStartingWith("ReleaseMutex").size(), 1u);
    EXPECT_TRUE(rowWin.openHandles.empty()) << "handles left open";
  }
}

TEST_F(ServiceStartTest, AProviderThatEndsBeforeItsPresenceFailsAtOnceWithItsExitCode) {
  providerNotRunning();
  win.eventDefault = false;
  win.exePath = StringValue(kExe);
  win.fileAttributes[kExe] = FILE_ATTRIBUTE_NORMAL;
  // 2300 ms is 46 polls of 50 ms, so the process ends exactly at a poll. The clock must stop there
  // instead of running to the full bound.
  win.startedProcessEndsAfterMs = 2300;
  win.startedProcessExitCode = 7;
  const ULONGLONG start = win.now;
  std::optional<core::Failure> failure = run();
  ASSERT_TRUE(failure);
  EXPECT_EQ(win.now - start, 2300u) << "the caller waited on after the provider ended";
  EXPECT_EQ(failure->kind, core::FailureKind::NotReady);
  EXPECT_EQ(failure->message,
            "The service provider did not become ready: its presence event did not appear; \"" +
                kExe +
                "\" was started as process 500, which ended with exit code 7 (0x7) 2.3 s "
                "after its start");
  EXPECT_EQ(win.callsStartingWith("GetExitCodeProcess").size(), 1u);
  EXPECT_EQ(win.callsStartingWith("Sleep").size(), 0u) << "the wait is on the process itself";
}

// Another caller's start, as its marker records it: the provider of "EXEPATH"
// runs as process 777, started `startedMsAgo` before.
void MarkStartElsewhere(FakeWin& seam, ULONGLONG startedMsAgo, const std::string& image = kExe) {
  // The same creation time goes into the process and the record. A process id can be reused, so
  // the id together with the creation time is what ties a marker to its process.
  const ULONGLONG created = seam.now - startedMsAgo;
  seam.processes[777] = FakeWin::Process{image, created, std::nullopt, 0};
  seam.marker = MarkerBytes(core::StartRecord{core::kStartRecordMagic, core::kProviderStarted, 777,
                                              0, FileTime(created), FileTime(created)});
}

TEST_F(ServiceStartTest, AStartStillUnderWayIsWaitedForWithinItsBoundAndNotMadeAgain) {
  providerNotRunning();
  // Two misses come from providerNotRunning(), then two more and a hit. That makes three polls, or
  // 150 ms, well within the 20 s left of a 30 s bound for a start made 10 s ago.
  win.eventProbes.insert(win.eventProbes.end(), {false, false, true});
  win.exePath = StringValue(kExe);
  win.fileAttributes[kExe] = FILE_ATTRIBUTE_NORMAL;
  MarkStartElsewhere(win, 10000);
  const ULONGLONG start = win.now;
  EXPECT_FALSE(run());
  EXPECT_EQ(win.callsStartingWith("ShellExecuteExA").size(), 0u) << "started a second time";
  EXPECT_EQ(win.callsStartingWith(kSnapshot).size(), 0u) << "the marker is enough";
  EXPECT_EQ(win.callsStartingWith(ProcessOpen(777)).size(), 1u);
  EXPECT_EQ(win.callsStartingWith(kProcessPoll).size(), 3u) << "the wait is on its process";
  EXPECT_EQ(win.now - start, 3 * core::kPollIntervalMs);
  // A call that is absent gives the list's size as its index, so a missing release makes the
  // comparison below fail as well.
  const size_t release =
      std::find(win.calls.begin(), win.calls.end(), "ReleaseMutex") - win.calls.begin();
  const size_t firstPoll =
      std::find(win.calls.begin(), win.calls.end(), kProcessPoll) - win.calls.begin();
  EXPECT_LT(release, firstPoll) << "the wait is made without the start lock";
}

TEST_F(ServiceStartTest, AStartUnderWayBeyondItsBoundFailsAtOnceAndIsNotMadeAgain) {
  // The same caller's earlier start, or another's: its provider runs, and has
  // not shown its presence within the bound.
  providerNotRunning();
  // The first run makes a real start in the seam and waits out its bound in vain. Process 500 and
  // its marker remain for the second run to find.
  win.eventDefault = false;
  win.exePath = StringValue(kExe);
  win.fileAttributes[kExe] = FILE_ATTRIBUTE_NORMAL;
  ASSERT_TRUE(run());
  EXPECT_EQ(win.callsStartingWith("ShellExecuteExA"), Calls{ShellExecuteOf(kExe)});
  EXPECT_EQ(win.callsStartingWith("DuplicateHandle"), Calls{kMarkerGiven})
      << "the marker stays while the process lives without its presence";

  // Drops the recorded calls, while the clock, the process and the marker carry over. The second
  // run meets a start already 30 s old, so it has no time left to wait.
  win.clearRecord();
  win.eventProbes = {false, false};
  const ULONGLONG start = win.now;
  std::optional<core::Failure> failure = run();
  ASSERT_TRUE(failure);
  EXPECT_EQ(win.now, start) << "waited again for a start past its bound";
  EXPECT_EQ(win.callsStartingWith("ShellExecuteExA").size(), 0u) << "started a second time";
  // The wording is "by another caller" even though the same test made the start: the marker names
  // the provider process and not who started it.
  EXPECT_EQ(failure->message,
            "The service provider did not become ready: its presence event did not appear; \"" +
                kExe +
                "\" was started by another caller as process 500, which still runs 30.0 s "
                "after its start; it is not started again");
}

TEST_F(ServiceStartTest, AProviderStartedElsewhereIsWaitedForAndNotStartedAgain) {
  providerNotRunning();
  // No marker is set here, so the provider can only be found through the process snapshot. The
  // event then appears at the second poll.
  win.eventProbes.insert(win.eventProbes.end(), {false, true});
  win.exePath = StringValue(kExe);
  win.fileAttributes[kExe] = FILE_ATTRIBUTE_NORMAL;
  win.processes[300] =
      FakeWin::Process{"C:\\Windows\\explorer.exe", win.now - 50000, std::nullopt, 0};
  // The image differs from kExe only in case and must still match, since Windows file names ignore
  // case. It started 2 s ago and so may still be starting.
  win.processes[778] =
      FakeWin::Process{"C:\\PROGRAM FILES\\TAVMOR\\PROVIDER.EXE", win.now - 2000, std::nullopt, 0};
  EXPECT_FALSE(run());
  EXPECT_EQ(win.callsStartingWith("ShellExecuteExA").size(), 0u) << "started a second time";
  EXPECT_EQ(win.callsStartingWith("OpenProcess"), Calls{ProcessOpen(778)})
      << "only a process of the executable's file name is opened";
  EXPECT_EQ(win.callsStartingWith(kProcessPoll).size(), 2u);
}

// A process of the executable that something else started is waited for only
// while it may still be starting: one that ends first, one that stays without
// its presence for its whole bound, and one older than the bound are no start,
// and the caller makes its own.
TEST_F(ServiceStartTest, AProcessOfTheExecutableThatShowsNoPresenceDoesNotStopTheStart) {
  struct Case {
    const char* name;
    ULONGLONG startedMsAgo;
    std::optional<ULONGLONG> endsAfterMs;
    ULONGLONG waitedMs;  // Before the caller's own start.
  };
  // The wait runs to the process's end or to what is left of its 30 s bound, whichever comes
  // first. A process 2 s old that stays is given 30 - 2 = 28 s, and one 40 s old gets none.
  const Case cases[] = {
      {"it ends after 1 s", 2000, 1000, 1000},
      {"it stays without presence", 2000, std::nullopt, 28000},
      {"it is older than the bound", 40000, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWin rowWin;
    rowWin.eventDefault = false;
    rowWin.exePath = StringValue(kExe);
    rowWin.fileAttributes[kExe] = FILE_ATTRIBUTE_NORMAL;
    // Keeps a reference to the stored process, so that the end time set below reaches the one the
    // seam uses.
    FakeWin::Process& other = rowWin.processes[779];
    other = FakeWin::Process{kExe, rowWin.now - c.startedMsAgo, std::nullopt, 0};
    if (c.endsAfterMs) other.endsAt = rowWin.now + *c.endsAfterMs;
    std::optional<ULONGLONG> startedAt;
    // Notes the fake time at the moment of the start, because run() returns only after a second
    // wait for the caller's own provider.
    rowWin.onCall = [&](const std::string& call) {
      if (call.rfind("ShellExecuteExA", 0) == 0) startedAt = rowWin.now;
    };
    const ULONGLONG start = rowWin.now;
    // The event never appears, so the caller's own start runs out its bound too and the check
    // fails. What matters is when that start was made.
    EXPECT_TRUE(run());
    ASSERT_TRUE(startedAt) << "no start of its own";
    EXPECT_EQ(*startedAt - start, c.waitedMs);
    EXPECT_EQ(rowWin.callsStartingWith("ShellExecuteExA").size(), 1u);
    EXPECT_EQ(rowWin.callsStartingWith(kSnapshot).size(), 1u) << "looked for it once";
    EXPECT_TRUE(rowWin.openHandles.empty()) << "handles left open";
  }
}

TEST_F(ServiceStartTest, AStartThroughALauncherIsMarkedWithItsCallerAndWaitedForByOthers) {
  providerNotRunning();
  win.eventDefault = false;
  win.exePath = StringValue(kExe);
  win.fileAttributes[kExe] = FILE_ATTRIBUTE_NORMAL;
  // The start succeeds but yields no process handle, as when a launcher hands the work on. With no
  // provider process to name, the marker names the waiting caller.
  win.startGivesProcess = false;
  // While the starting caller waits, the marker names it.
  std::optional<core::StartRecord> seen;
  // Copies the marker at the first sleep of the wait. By the time run() returns, the caller has
  // closed its handles and no longer waits, so that is too late to look.
  win.onCall = [&](const std::string& call) {
    if (call == SleepFor(50) && !seen && win.marker) {
      seen.emplace();
      std::memcpy(&*seen, win.marker->data(), sizeof *seen);
    }
  };
  ASSERT_TRUE(run());
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->kind, core::kStarterWaits);
  EXPECT_EQ(seen->processId, win.thisProcessId);
  // This is the time of the start, not the caller's own creation time, which the record holds
  // separately. Others measure the bound from here.
  EXPECT_EQ(seen->startedAt, FileTime(1000000));
  // Comes to 30000 / 50 = 600 sleeps, the full bound, since without a process nothing can end the
  // wait early.
  EXPECT_EQ(Waits(win), core::kServiceWaitTimeoutMs / core::kPollIntervalMs);

  // A later caller within that start's bound waits for it without starting.
  FakeWin later;
  // Two misses lead up to the marker and two polls follow, the second of which finds the event.
  later.eventProbes = {false, false, false, true};
  later.exePath = StringValue(kExe);
  later.fileAttributes[kExe] = FILE_ATTRIBUTE_NORMAL;
  later.processes[900] = FakeWin::Process{"C:\\host.exe", later.now - 60000, std::nullopt, 0};
  // The caller named here has run for 60 s but made its start 1 s ago. It must count as under way,
  // so the age that matters is that of the start and not of the process.
  later.marker =
      MarkerBytes(core::StartRecord{core::kStartRecordMagic, core::kStarterWaits, 900, 0,
                                    FileTime(later.now - 60000), FileTime(later.now - 1000)});
  EXPECT_FALSE(run());
  EXPECT_EQ(later.callsStartingWith("ShellExecuteExA").size(), 0u);
  EXPECT_EQ(later.callsStartingWith("Sleep").size(), 2u);
  EXPECT_TRUE(later.openHandles.empty());
}

TEST_F(ServiceStartTest, AMarkerOrLockThatCannotBeVerifiedDoesNotDenyTheStart) {
  struct Case {
    const char* name;
    // Puts the row's obstacle into the seam before the check runs.
    std::function<void(FakeWin&)> squat;
  };
  const auto record = [](FakeWin& seam, uint32_t magic, uint32_t kind, DWORD id, ULONGLONG created,
                         ULONGLONG startedAt) {
    seam.marker =
        MarkerBytes(core::StartRecord{magic, kind, id, 0, FileTime(created), FileTime(startedAt)});
  };
  const Case cases[] = {
      {"the marker's name taken by an event",
       [](FakeWin& seam) { seam.markerNameTakenByOtherKind = true; }},
      {"a section of zeros", [](FakeWin& seam) { seam.marker = std::vector<uint8_t>(4096); }},
      {"a record of no live process",
       [&](FakeWin& seam) {
         // Process 4242 is not in the seam, so there is nothing to wait for.
         record(seam, core::kStartRecordMagic, core::kProviderStarted, 4242, seam.now, seam.now);
       }},
      {"a record of another program's process",
       [&](FakeWin& seam) {
         // Id and creation time both match, but the image is not the registered executable. A
         // record of a started provider needs that match too.
         seam.processes[901] = FakeWin::Process{"C:\\squatter.exe", seam.now - 5, std::nullopt, 0};
         record(seam, core::kStartRecordMagic, core::kProviderStarted, 901, seam.now - 5,
                seam.now - 5);
       }},
      {"a record whose process id was reused",
       [&](FakeWin& seam) {
         // The live process is 5 ms old while the record says its process was created 9 s ago, so
         // the id now belongs to a different one.
         seam.processes[902] = FakeWin::Process{"C:\\other.exe", seam.now - 5, std::nullopt, 0};
         record(seam, core::kStartRecordMagic, core::kStarterWaits, 902, seam.now - 9000,
                seam.now - 9000);
       }},
      {"a launcher's start past its bound",
       [&](FakeWin& seam) {
         // The caller is alive and correctly identified, but its start is 31 s old, just past the
         // 30 s bound.
         seam.processes[903] = FakeWin::Process{"C:\\host.exe", seam.now - 90000, std::nullopt, 0};
         record(seam, core::kStartRecordMagic, core::kStarterWaits, 903, seam.now - 90000,
                seam.now - 31000);
       }},
      {"a start dated in the future",
       [&](FakeWin& seam) {
         // Taken at its word, a start dated 60 s ahead would keep callers waiting far beyond the
         // bound, so the record is disregarded.
         seam.processes[904] = FakeWin::Process{"C:\\host.exe", seam.now - 5, std::nullopt, 0};
         record(seam, core::kStartRecordMagic, core::kStarterWaits, 904, seam.now - 5,
                seam.now + 60000);
       }},
      {"the start lock held for ever", [](FakeWin& seam) { seam.startLockWait = WAIT_TIMEOUT; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWin rowWin;
    rowWin.eventProbes = {false, false, false, true};
    rowWin.exePath = StringValue(kExe);
    rowWin.fileAttributes[kExe] = FILE_ATTRIBUTE_NORMAL;
    // Comes after the common set-up, so a row can override it and reckon its times from the seam's
    // current clock.
    c.squat(rowWin);
    EXPECT_FALSE(run());
    EXPECT_EQ(rowWin.callsStartingWith("ShellExecuteExA"), Calls{ShellExecuteOf(kExe)});
    // A lock that times out is not tried again; the start goes ahead without it.
    EXPECT_EQ(rowWin.callsStartingWith(StartLockWait()).size(), 1u) << "one bound on the lock";
    EXPECT_TRUE(rowWin.openHandles.empty()) << "handles left open";
  }
}

TEST_F(ServiceStartTest, TheStartLockIsReleasedBeforeTheMessageBox) {
  providerNotRunning();
  win.exePath = StringValue(kExe);
  win.fileAttributes[kExe] = FILE_ATTRIBUTE_NORMAL;
  win.shellExecuteResult = 2;
  std::optional<size_t> releasesWhileBoxUp;
  // A message box blocks until someone closes it, and holding the lock meanwhile would stall other
  // callers. The count is taken during the call, since afterwards a late release would look the
  // same as an early one. It stays empty if no box is shown.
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
  // Makes the event and the mutex stay away for good, so each row built on it ends in a failure
  // message. Rows that need one of them to appear change that afterwards.
  const auto notRunning = [](FakeWin& seam) {
    seam.eventProbes = {false, false};
    seam.eventDefault = false;
    seam.mutexDefault = false;
  };
  // Builds a script for one stored path. The inner function copies path and attributes because it
  // is run after this call has returned. INVALID_FILE_ATTRIBUTES means the path is left out of the
  // seam's files.
  const auto exePath = [&](const std::string& path, DWORD attributes) {
    return [=](FakeWin& seam) {
      notRunning(seam);
      seam.exePath = StringValue(path);
      if (attributes != INVALID_FILE_ATTRIBUTES) seam.fileAttributes[path] = attributes;
    };
  };
  const auto exeFile = exePath(kExe, FILE_ATTRIBUTE_NORMAL);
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
      {"started, never present", exeFile,
       noEvent + quotedExe +
           " was started as process 500, which still runs 30.0 s after its start"},
      {"started and present, never ready",
       [&](FakeWin& seam) {
         // Rows that change one detail of a normal start run the common script first, since it
         // would overwrite a default set before it.
         exeFile(seam);
         seam.eventDefault = true;
       },
       noMutex + quotedExe + " was started as process 500"},
      {"started, ended before its presence",
       [&](FakeWin& seam) {
         exeFile(seam);
         seam.startedProcessEndsAfterMs = 1200;
         // The exit code is shown unsigned in decimal and again in hex: 0xC0000135 is 3221225781,
         // not a negative number.
         seam.startedProcessExitCode = 0xC0000135;
       },
       noEvent + quotedExe +
           " was started as process 500, which ended with exit code 3221225781 "
           "(0xC0000135) 1.2 s after its start"},
      {"started through a launcher, never present",
       [&](FakeWin& seam) {
         exeFile(seam);
         seam.startGivesProcess = false;
       },
       noEvent + quotedExe + " was started"},
      {"start failed",
       [&](FakeWin& seam) {
         exeFile(seam);
         seam.shellExecuteResult = 2;
       },
       noEvent + "starting " + quotedExe + " failed (ShellExecuteEx result 2)"},
      {"running, never ready", [](FakeWin& seam) { seam.mutexDefault = false; },
       noMutex + "the provider runs"},
      {"another caller's start under way",
       [&](FakeWin& seam) {
         exeFile(seam);
         // Made 1 s ago, the start is given the 29 s that remain, so the message reports 30.0 s
         // since that start and not the caller's own waiting time.
         MarkStartElsewhere(seam, 1000);
       },
       noEvent + quotedExe +
           " was started by another caller as process 777, which still runs "
           "30.0 s after its start"},
      {"another caller's start past its bound",
       [&](FakeWin& seam) {
         exeFile(seam);
         // Already past the bound, it fails without waiting, and the age stays at 40.0 s.
         MarkStartElsewhere(seam, 40000);
       },
       noEvent + quotedExe +
           " was started by another caller as process 777, which still runs "
           "40.0 s after its start; it is not started again"},
      {"started elsewhere, never present: after its bound, a start of its own",
       [&](FakeWin& seam) {
         exeFile(seam);
         // With 5 s gone, this process is given another 25 s. After that the caller starts process
         // 500 and waits 30 s for it, so the message speaks of 500 and not of 779.
         seam.processes[779] = FakeWin::Process{kExe, seam.now - 5000, std::nullopt, 0};
       },
       noEvent + quotedExe +
           " was started as process 500, which still runs 30.0 s after its start"},
      {"started elsewhere and present, never ready",
       [&](FakeWin& seam) {
         exeFile(seam);
         // A third answer makes the event appear at the first poll. The provider is then known to
         // run as 779, and the wait that fails is the one for the mutex.
         seam.eventProbes.push_back(true);
         seam.processes[779] = FakeWin::Process{kExe, seam.now - 5000, std::nullopt, 0};
       },
       noMutex + quotedExe + " runs already as process 779, not started by this library"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWin rowWin;  // Each row scripts a seam of its own.
    c.script(rowWin);
    std::optional<core::Failure> failure = run();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, core::FailureKind::NotReady);
    EXPECT_EQ(failure->hr, HRESULT_FROM_WIN32(ERROR_TIMEOUT));
    // The whole text is compared, so the cause, the process id and the time are all fixed by each
    // row.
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
  // The first row fails on the value's type. In the second the size query succeeds and the data
  // query is refused, so the two queries are told apart by their messages.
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
    // Set in each row, so that a read error from one row does not carry over to the next.
    win.exePathReadStatus = c.readStatus;
    std::optional<core::Failure> failure = run();
    ASSERT_TRUE(failure);
    // A value that is there but cannot be used is reported as Configuration, at once. A missing or
    // empty value instead goes on to the mutex wait, as the tests above show.
    EXPECT_EQ(failure->kind, core::FailureKind::Configuration);
    EXPECT_EQ(failure->message, c.message);
    EXPECT_EQ(win.callsStartingWith("ShellExecuteExA").size(), 0u);
    // The failure is thrown while the lock is held, so the release must happen as the exception
    // leaves.
    EXPECT_EQ(win.callsStartingWith("ReleaseMutex").size(), 1u) << "start lock released";
  }
}

TEST_F(ServiceStartTest, EntryPointDoesNothingForAnyReason) {
  for (DWORD reason :
       {DLL_PROCESS_ATTACH, DLL_THREAD_ATTACH, DLL_THREAD_DETACH, DLL_PROCESS_DETACH}) {
    SCOPED_TRACE(reason);
    // With the event absent, a start-up check made from the entry point would leave a trail of
    // calls. Such work does not belong there, because DllMain runs under the Windows loader lock.
    win.eventDefault = false;
    EXPECT_EQ(DllMain(nullptr, reason, nullptr), TRUE);
    // The record is not emptied between rows, so it must stay empty through all four reasons.
    EXPECT_TRUE(win.calls.empty());
  }
}

}  // namespace
