// Starting the service provider from end to end: with no provider running,
// the real pylix.dll starts the fake's local server from "EXEPATH" and waits
// until it is ready, once however many callers race for it; the fake also
// stands in for providers that never show their presence, that end early,
// that start slowly by other means, and for processes that took the names of
// the library's start marker and lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/service_names.h"
#include "pylix.h"
#include "tests/support/caller/com_thread.h"
#include "tests/support/caller/structured_exception.h"
#include "tests/support/fake_provider/session.h"
#include "tests/support/memory/leak_check.h"
#include "tests/support/process/processes.h"
#include "tests/support/process/start_process.h"

namespace {

using testing_support::CatchStructured;
using testing_support::Raised;
using Lines = std::vector<std::string>;

constexpr int kRacingCallers = 3;
// Callers of a provider that ends early, as in a host with several workers.
constexpr int kEarlyEndCallers = 6;
// How long a provider started elsewhere takes to show itself: long enough
// that a caller that did not wait would start its own.
constexpr DWORD kOtherStartDelayMs = 3000;

bool StartMarkerExists() {
  return static_cast<bool>(
      win::UniqueHandle(::OpenFileMappingA(FILE_MAP_READ, FALSE, core::kStartMarkerName)));
}

// How the fake misbehaves when started from its path, for the owner's lifetime.
class ProviderBehaviour {
 public:
  explicit ProviderBehaviour(const char* behaviour) {
    ::SetEnvironmentVariableA("PYLIX_FAKE_PROVIDER_BEHAVIOUR", behaviour);
  }
  ProviderBehaviour(const ProviderBehaviour&) = delete;
  ProviderBehaviour& operator=(const ProviderBehaviour&) = delete;
  ~ProviderBehaviour() { ::SetEnvironmentVariableA("PYLIX_FAKE_PROVIDER_BEHAVIOUR", nullptr); }
};

double SecondsSince(ULONGLONG start) {
  return static_cast<double>(::GetTickCount64() - start) / 1000.0;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class ServiceStartEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::NoProviderRunning();
    starts.take();
    ASSERT_FALSE(provider::DataReadyMutexExists()) << "a provider is still ready";
    leaks.emplace();
  }
  // Whatever the test started, nothing of the fake outlives it: those that
  // serve are asked to stop, those that never served are ended.
  void TearDown() override {
    leaks.reset();
    testing_support::StopRunningFakes();
    testing_support::KillProcessesNamed({testing_support::kOutOfProcessFileName});
  }

  // The export, failing as not ready: its message.
  std::string notReadyCall() {
    INT32 count = 4;
    const Raised raised = CatchStructured([&] { SPAPI_BREEZE_GetData(nullptr, &count); });
    EXPECT_TRUE(raised.raised);
    EXPECT_EQ(raised.kind, static_cast<ULONG_PTR>(PYLIX_FAILURE_NOT_READY)) << raised.message;
    return raised.message;
  }

  testing_support::ComThread com;
  testing_support::StartCounter starts;
  testing_support::ExePathSetting exePath{
      testing_support::BesideThisProgram(testing_support::kOutOfProcessFileName)};
  std::optional<testing_support::LeakCheck> leaks;
};

TEST_F(ServiceStartEndToEndTest, AnExportStartsTheProviderFromExePathAndWaitsForItsData) {
  INT32 count = 4;
  INT32 returned = -1;
  Raised raised = CatchStructured([&] { returned = SPAPI_BREEZE_GetData(nullptr, &count); });

  ASSERT_FALSE(raised.raised) << raised.message;
  EXPECT_EQ(returned, 0);
  EXPECT_EQ(starts.take(), 1) << "the export did not start the provider exactly once";
  EXPECT_TRUE(provider::DataReadyMutexExists());
  // The control joins the server that the library started.
  testing_support::FakeControl control = testing_support::FakeControl::OutOfProcess();
  EXPECT_EQ(starts.take(), 0);
  EXPECT_EQ(control.log(), Lines{"iBREEZE_GetData(VARIANT& EMPTY; I4& 4)"});
  EXPECT_EQ(control.otherObjectsAlive(), 0);
  EXPECT_FALSE(StartMarkerExists()) << "the start stays marked after the provider showed up";
}

TEST_F(ServiceStartEndToEndTest, ASlowProviderStartedElsewhereIsWaitedForAndNotStartedAgain) {
  // Something other than the library starts the provider, which shows its
  // presence only later; it is found running from "EXEPATH".
  ProviderBehaviour slow(("delay " + std::to_string(kOtherStartDelayMs)).c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  ASSERT_TRUE(testing_support::StartProcess(
      L"\"" + testing_support::BesideThisProgram(testing_support::kOutOfProcessFileName) + L"\"",
      FALSE, 0, &startup, &started));
  ::CloseHandle(started.hThread);
  ::CloseHandle(started.hProcess);
  ::Sleep(200);  // It runs, and has not shown its presence yet.
  INT32 count = 4;
  const Raised raised = CatchStructured([&] { SPAPI_BREEZE_GetData(nullptr, &count); });
  EXPECT_FALSE(raised.raised) << raised.message;
  EXPECT_EQ(starts.take(), 1) << "the caller started a second provider";
}

TEST_F(ServiceStartEndToEndTest, AProviderThatEndsEarlyFailsEveryCallerAtOnceWithItsExitCode) {
  ProviderBehaviour ending("exit 3 2300");
  win::UniqueHandle gate(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(gate);
  std::vector<Raised> outcomes(kEarlyEndCallers);
  std::vector<double> seconds(kEarlyEndCallers);
  std::vector<std::thread> callers;
  for (int caller = 0; caller < kEarlyEndCallers; ++caller) {
    callers.emplace_back([&, caller] {
      testing_support::ComThread threadCom;
      ::WaitForSingleObject(gate.get(), INFINITE);
      const ULONGLONG start = ::GetTickCount64();
      INT32 count = 4;
      outcomes[caller] = CatchStructured([&] { SPAPI_BREEZE_GetData(nullptr, &count); });
      seconds[caller] = SecondsSince(start);
    });
  }
  ::SetEvent(gate.get());
  for (std::thread& caller : callers) caller.join();
  double slowest = 0;
  for (int caller = 0; caller < kEarlyEndCallers; ++caller) {
    SCOPED_TRACE("caller " + std::to_string(caller));
    EXPECT_TRUE(outcomes[caller].raised);
    EXPECT_EQ(outcomes[caller].kind, static_cast<ULONG_PTR>(PYLIX_FAILURE_NOT_READY));
    EXPECT_TRUE(Contains(outcomes[caller].message, "ended with exit code 3 (0x3)"))
        << outcomes[caller].message;
    slowest = std::max(slowest, seconds[caller]);
  }
  std::printf("%d callers of a provider that ends after 2.3 s: the last failed after %.1f s\n",
              kEarlyEndCallers, slowest);
  EXPECT_LT(slowest, PYLIX_SERVICE_WAIT_TIMEOUT_MS / 1000.0 / 2) << "the callers waited on";
  EXPECT_EQ(starts.take(), 1);
}

TEST_F(ServiceStartEndToEndTest,
       AProviderWithoutPresenceFailsItsFirstCallerOnceAndLaterOnesAtOnce) {
  ProviderBehaviour silent("silent");
  const ULONGLONG firstStart = ::GetTickCount64();
  std::string first = notReadyCall();
  const double firstSeconds = SecondsSince(firstStart);
  EXPECT_TRUE(Contains(first, "still runs 30.")) << first;
  const ULONGLONG start = ::GetTickCount64();
  std::string later = notReadyCall();
  const double laterSeconds = SecondsSince(start);
  std::printf(
      "a provider without presence: the first call failed after %.1f s, a later one after "
      "%.2f s\n",
      firstSeconds, laterSeconds);
  EXPECT_TRUE(Contains(later, "it is not started again")) << later;
  EXPECT_LT(laterSeconds, 5.0) << "a later caller waited the bound again";
  EXPECT_EQ(starts.take(), 1) << "the provider was started again";
}

TEST_F(ServiceStartEndToEndTest, NamesTakenByOtherProcessesDoNotDenyTheStart) {
  struct Case {
    const char* name;
    bool markerTaken;
    bool lockHeld;
  };
  for (const Case& c :
       {Case{"the marker's name taken by an event", true, false},
        Case{"the start lock held for ever", false, true}, Case{"both", true, true}}) {
    SCOPED_TRACE(c.name);
    win::UniqueHandle squattedMarker(
        c.markerTaken ? ::CreateEventA(nullptr, TRUE, FALSE, core::kStartMarkerName) : nullptr);
    // Held by this thread, which never lets go while the call runs on another.
    win::UniqueHandle squattedLock(c.lockHeld ? ::CreateMutexA(nullptr, TRUE, core::kStartLockName)
                                              : nullptr);
    Raised raised;
    const ULONGLONG start = ::GetTickCount64();
    std::thread caller([&] {
      testing_support::ComThread threadCom;
      INT32 count = 4;
      raised = CatchStructured([&] { SPAPI_BREEZE_GetData(nullptr, &count); });
    });
    caller.join();
    std::printf("%s: the call succeeded after %.1f s\n", c.name, SecondsSince(start));
    EXPECT_FALSE(raised.raised) << raised.message;
    EXPECT_EQ(starts.take(), 1);
    if (squattedLock) ::ReleaseMutex(squattedLock.get());
    testing_support::StopRunningFakes();
  }
}

TEST_F(ServiceStartEndToEndTest, CallersRacingOnAStoppedProviderStartItOnce) {
  win::UniqueHandle gate(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(gate);
  struct Outcome {
    Raised raised;
    INT32 returned = -1;
  };
  std::vector<Outcome> outcomes(kRacingCallers);
  std::vector<std::thread> callers;
  for (int caller = 0; caller < kRacingCallers; ++caller) {
    callers.emplace_back([&, caller] {
      testing_support::ComThread threadCom;
      const std::vector<uint8_t> record(PYLIX_FAN_RECORD_SIZE, static_cast<uint8_t>(caller));
      ::WaitForSingleObject(gate.get(), INFINITE);
      Outcome& outcome = outcomes[caller];
      outcome.raised = CatchStructured([&] {
        outcome.returned = SPAPI_BREEZE_SetData(record.data(), 1, static_cast<UINT32>(caller));
      });
    });
  }
  ::SetEvent(gate.get());
  for (std::thread& caller : callers) caller.join();

  for (int caller = 0; caller < kRacingCallers; ++caller) {
    SCOPED_TRACE("caller " + std::to_string(caller));
    EXPECT_FALSE(outcomes[caller].raised.raised) << outcomes[caller].raised.message;
    EXPECT_EQ(outcomes[caller].returned, 0);
  }
  EXPECT_EQ(starts.take(), 1);
  testing_support::FakeControl control = testing_support::FakeControl::OutOfProcess();
  Lines log = control.log();
  ASSERT_EQ(log.size(), static_cast<size_t>(kRacingCallers));
  // Each caller's option arrives with its own record, in whatever order; the
  // records' bytes sort the lines by caller.
  std::sort(log.begin(), log.end());
  for (int caller = 0; caller < kRacingCallers; ++caller) {
    SCOPED_TRACE("caller " + std::to_string(caller));
    char byte[4];
    std::snprintf(byte, sizeof byte, " %02X", caller);
    std::string record;
    for (int i = 0; i < PYLIX_FAN_RECORD_SIZE; ++i) record += byte;
    EXPECT_EQ(log[caller], "iBREEZE_SetData(UI1[81]" + record + " 00; I4 1; UI4 " +
                               std::to_string(caller) + ")");
  }
  EXPECT_EQ(control.otherObjectsAlive(), 0);
}

}  // namespace
