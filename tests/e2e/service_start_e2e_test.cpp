// Starting the service provider from end to end: with no provider running,
// the real pylix.dll starts the fake's local server from "EXEPATH" and waits
// until it is ready, once however many callers race for it.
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
#include "tests/support/process/start_process.h"

namespace {

using testing_support::CatchStructured;
using testing_support::Raised;
using Lines = std::vector<std::string>;

constexpr int kRacingCallers = 3;
// How long the other caller's start takes to show the provider in the test
// below: long enough that a caller that did not wait would start its own.
constexpr DWORD kOtherStartDelayMs = 1500;

bool StartMarkerExists() {
  return static_cast<bool>(
      win::UniqueHandle(::OpenEventA(SYNCHRONIZE, FALSE, core::kStartMarkerName)));
}

class ServiceStartEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::NoProviderRunning();
    starts.take();
    ASSERT_FALSE(provider::DataReadyMutexExists()) << "a provider is still ready";
    leaks.emplace();
  }
  // Whatever the test started, nothing of the fake outlives it.
  void TearDown() override {
    leaks.reset();
    testing_support::StopRunningFakes();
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

TEST_F(ServiceStartEndToEndTest, AStartUnderWayElsewhereIsWaitedForAndNotMadeAgain) {
  // Another caller's start under way: its marker exists, the provider shows
  // up only later.
  win::UniqueHandle marker(::CreateEventA(nullptr, TRUE, FALSE, core::kStartMarkerName));
  ASSERT_TRUE(marker);
  INT32 count = 4;
  Raised raised;
  std::thread caller([&] {
    testing_support::ComThread threadCom;
    raised = CatchStructured([&] { SPAPI_BREEZE_GetData(nullptr, &count); });
  });
  ::Sleep(kOtherStartDelayMs);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  const bool ran = testing_support::StartProcess(
      testing_support::BesideThisProgram(testing_support::kOutOfProcessFileName), FALSE, 0,
      &startup, &started);
  if (ran) {
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
  }
  caller.join();
  ASSERT_TRUE(ran);
  EXPECT_FALSE(raised.raised) << raised.message;
  EXPECT_EQ(starts.take(), 1) << "the caller started the provider itself";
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
