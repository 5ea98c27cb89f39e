// Faults of the service provider's process, with the simulator: killed
// between calls, killed while calls are under way, and never becoming ready.
// A call that meets a dead provider fails with the automation error and comes
// back; it never hangs. The next call starts the provider again through
// "EXEPATH" and gets its data.
//
// --fault-rounds=N repeats the kills; --never-ready runs the 30-second wait
// for a provider that never signals its data (the suite checks that bound on
// the scripted clock of the unit tests).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "provider/presence.h"
#include "pylix.h"
#include "tests/support/caller/com_thread.h"
#include "tests/support/caller/structured_exception.h"
#include "tests/support/process/processes.h"
#include "tests/support/process/run_size.h"
#include "tests/support/process/start_process.h"

namespace {

using testing_support::CatchStructured;
using testing_support::Raised;

constexpr wchar_t kSimulator[] = L"pylix_simulator.exe";
// Far beyond any call's time; only a call that hangs reaches it.
constexpr auto kHangBound = std::chrono::seconds(90);

// Kills the simulator, as a crash would. NOTE: Wine 8's rpcss keeps a killed
// local server's class registration and hands it to every later activation
// (0x800706BA, "RPC server unavailable"), also to a server started anew,
// until rpcss itself restarts; Windows drops it with the process. So rpcss
// dies first, the simulator right after it, and whatever starts next
// registers with the rpcss that COM starts again on demand. Returns whether
// exactly one simulator was killed.
bool KillSimulator() {
  const bool one = testing_support::ProcessesNamed(kSimulator).size() == 1;
  testing_support::KillProcessesNamed({L"rpcss.exe", kSimulator});
  return one;
}

// A sensor read as a caller makes it: the records whole, or the failure.
struct Outcome {
  Raised raised;
  INT32 count = 0;
};

Outcome ReadSensors() {
  Outcome outcome;
  std::vector<uint8_t> records(64 * PYLIX_SENSOR_RECORD_SIZE);
  outcome.raised = CatchStructured([&] {
    INT32 count = 0;
    if (SPAPI_SENSOR_GetData("", records.data(), &count) == 1) outcome.count = count;
  });
  return outcome;
}

// Runs `work` on a thread of its own with COM; fails the test instead of
// hanging when it does not come back.
template <typename Work>
auto WithinHangBound(Work work) -> decltype(work()) {
  auto result = std::async(std::launch::async, [work] {
    testing_support::ComThread com;
    return work();
  });
  if (result.wait_for(kHangBound) != std::future_status::ready) {
    ADD_FAILURE() << "a call did not come back: the process is stuck";
    std::fflush(stdout);
    std::abort();  // A hung thread cannot be joined; end here with the report.
  }
  return result.get();
}

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(testing_support::RunSimulator(L"/regserver"), 0u);
    ASSERT_EQ(testing_support::RunSimulator(L"/stop"), 0u);
    ASSERT_FALSE(provider::PresenceEventExists()) << "another service provider runs";
  }
  void TearDown() override { EXPECT_EQ(testing_support::RunSimulator(L"/stop"), 0u); }
  testing_support::ProcessLaunchWatch launches;
};

TEST_F(FaultTest, KilledBetweenCallsTheNextCallStartsItAgainThroughExePath) {
  const uint64_t rounds = testing_support::RunSize("fault-rounds", 2);
  // The library starts the simulator from this process: put it in the watch.
  const Outcome first = WithinHangBound(ReadSensors);
  ASSERT_FALSE(first.raised.raised) << first.raised.message;
  ASSERT_GT(first.count, 0);
  for (uint64_t round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::vector<DWORD> before = testing_support::ProcessesNamed(kSimulator);
    ASSERT_EQ(before.size(), 1u);
    ASSERT_TRUE(KillSimulator());
    const Outcome next = WithinHangBound(ReadSensors);
    EXPECT_FALSE(next.raised.raised) << next.raised.message;
    EXPECT_EQ(next.count, first.count);
    const std::vector<DWORD> after = testing_support::ProcessesNamed(kSimulator);
    ASSERT_EQ(after.size(), 1u) << "started once again";
    EXPECT_NE(after[0], before[0]);
  }
  std::printf(
      "faults: %llu kills between calls, each followed by a call that restarted the "
      "provider and got %d records\n",
      static_cast<unsigned long long>(rounds), first.count);
}

TEST_F(FaultTest, KilledDuringCallsTheCallsFailAndComeBackAndTheNextSucceeds) {
  const uint64_t rounds = testing_support::RunSize("fault-rounds", 2);
  ASSERT_FALSE(WithinHangBound(ReadSensors).raised.raised);
  int failedInFlight = 0, succeeded = 0;
  std::set<HRESULT> failures;
  for (uint64_t round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // A caller that keeps reading while the provider is killed under the call
    // it has under way. No new call starts during the kill itself (a start
    // then would register with the rpcss about to die); after it, the caller
    // reads until a call succeeds again.
    enum Phase { kRunning, kKilling, kKilled };
    std::atomic<int> phase{kRunning};
    bool killedOne = false;
    std::vector<Outcome> outcomes;
    std::thread killer([&] {
      ::Sleep(300);
      phase = kKilling;
      killedOne = KillSimulator();
      phase = kKilled;
    });
    WithinHangBound([&] {
      for (int call = 0; call < 1000; ++call) {
        while (phase == kKilling) ::Sleep(5);
        const bool afterKill = phase == kKilled;
        outcomes.push_back(ReadSensors());
        if (afterKill && !outcomes.back().raised.raised) break;
      }
      return 0;
    });
    killer.join();
    ASSERT_TRUE(killedOne);
    ASSERT_FALSE(outcomes.empty());
    EXPECT_FALSE(outcomes.back().raised.raised) << "no call succeeded after the kill";
    for (const Outcome& outcome : outcomes) {
      if (!outcome.raised.raised) {
        ++succeeded;
        continue;
      }
      ++failedInFlight;
      failures.insert(outcome.raised.hr);
      EXPECT_EQ(outcome.raised.code, PYLIX_EXCEPTION_CODE);
      EXPECT_EQ(outcome.raised.kind, static_cast<ULONG_PTR>(PYLIX_FAILURE_AUTOMATION))
          << outcome.raised.message;
    }
  }
  std::string codes;
  for (HRESULT hr : failures) {
    char code[16];
    std::snprintf(code, sizeof code, " 0x%08lX", static_cast<unsigned long>(hr));
    codes += code;
  }
  std::printf(
      "faults: %llu kills during calls: %d calls failed with the automation error (%s), "
      "%d succeeded, none hung\n",
      static_cast<unsigned long long>(rounds), failedInFlight, codes.c_str(), succeeded);
}

TEST_F(FaultTest, ProviderThatNeverBecomesReadyIsABoundedFailure) {
  if (!testing_support::RunFlag("never-ready")) {
    GTEST_SKIP() << "takes PYLIX_SERVICE_WAIT_TIMEOUT_MS (30 s): run with --never-ready; the "
                    "suite checks the bound on the unit tests' scripted clock";
  }
  // Running (its presence event exists) but never ready.
  win::UniqueHandle simulator =
      launches.start(L"\"" + testing_support::SimulatorPath() + L"\" --ready-delay-ms 4294967295");
  for (int waited = 0; !provider::PresenceEventExists() && waited < 300; ++waited) ::Sleep(100);
  ASSERT_TRUE(provider::PresenceEventExists());
  const auto start = std::chrono::steady_clock::now();
  const Outcome outcome = WithinHangBound(ReadSensors);
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  ASSERT_TRUE(outcome.raised.raised);
  EXPECT_EQ(outcome.raised.kind, static_cast<ULONG_PTR>(PYLIX_FAILURE_NOT_READY))
      << outcome.raised.message;
  std::printf("faults: a provider that never became ready failed the call after %lld s: %s\n",
              static_cast<long long>(seconds.count()), outcome.raised.message.c_str());
}

}  // namespace
