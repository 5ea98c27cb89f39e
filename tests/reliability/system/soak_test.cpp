// Soak: many mixed calls through the real DLL, in process against the fake's
// DLL and out of process against the fake's local server, successes and
// failures alike. Afterwards this process's handles, task allocations
// (BSTRs, SAFEARRAYs; OANOCACHE=1) and private bytes, and the fake's live
// objects, are where they were after the warm-up.
//
// Suite sizes are small; --soak-calls=100000 --soak-outproc-calls=10000 for
// the long run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pylix.h"
#include "tests/support/caller/com_thread.h"
#include "tests/support/caller/structured_exception.h"
#include "tests/support/memory/process_probes.h"
#include "tests/support/memory/task_allocations.h"
#include "tests/support/fake_provider/session.h"
#include "tests/support/process/run_size.h"

namespace {

using testing_support::CatchStructured;
using testing_support::Raised;

constexpr int kWarmUpCalls = 200;
// Growth of the private bytes that is not a leak: allocator caches and lazily
// grown tables in process; out of process also the RPC runtime's worker
// threads, each of whose 1 MB stacks Wine commits whole when it starts one
// (seen once: +1.0 MB in 300 calls, with the handles unchanged). A leak of
// 200 bytes a call over the suite's in-process calls exceeds the first.
constexpr std::size_t kInProcessSlack = 512 * 1024;
constexpr std::size_t kOutOfProcessSlack = 3 * 1024 * 1024;

std::vector<uint8_t> Pattern(std::size_t size, uint8_t first) {
  std::vector<uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(first + i * 3);
  return bytes;
}

// How the fake answers during the soak: successes, and failures of each kind.
void ScriptMixedAnswers(testing_support::FakeControl& control) {
  auto answer = [](testing_support::Variant result, std::vector<int32_t> references = {},
                   std::optional<std::vector<uint8_t>> reply = std::nullopt) {
    testing_support::ScriptedAnswer made;
    made.result = result;
    made.references = std::move(references);
    made.reply = std::move(reply);
    return made;
  };
  control.script("iSENSOR_GetData",
                 answer(testing_support::Variant::Int(1), {3}, Pattern(3 * 136, 1)));
  control.script("iGetItemData", answer(testing_support::Variant::Int(1), {1234}));
  control.script("iChime_Init", answer(testing_support::Variant::Bool(true)));
  control.script("iSENSOR_SetData", answer(testing_support::Variant::Int(1)));
  control.script("iGetList", answer(testing_support::Variant::Int(2), {}, Pattern(60, 'A')));
  control.script("iCPU_GetCpuDynamicInfo",
                 answer(testing_support::Variant::Int(1), {}, Pattern(152, 9)));
  // Two records promised, one delivered: the contract error.
  control.script("iOC_GetData", answer(testing_support::Variant::Int(1), {2, 7}, Pattern(80, 5)));
  // A result that converts to no number: the variant error.
  control.script("iSENSOR_GetStatus", answer(testing_support::Variant::Text(L"not a number")));
  testing_support::ScriptedAnswer failing;
  failing.failure = E_ACCESSDENIED;
  control.script("iTQ_SetLevel", failing);
}

// One call of the mix and what it must give: a return value, or a failure.
struct MixedCall {
  const char* name;
  std::function<int64_t()> call;
  int64_t returns;
  ULONG_PTR failure;  // 0: none.
};

std::vector<MixedCall> MixedCalls() {
  static std::vector<uint8_t> records(3 * 136);
  static std::vector<uint8_t> written = Pattern(2 * 136, 4);
  static char names[2][30];
  static char* table[2] = {names[0], names[1]};
  static std::vector<uint8_t> core(152);
  static std::vector<uint8_t> oc(160);
  return {
      {"sensor read",
       [] {
         INT32 count = 0;
         const INT32 result = SPAPI_SENSOR_GetData("CPU", records.data(), &count);
         return records == Pattern(3 * 136, 1) && count == 3 ? result : -1;
       },
       1, 0},
      {"item value",
       [] {
         INT32 value = 0;
         const INT32 result = SPAPI_GetItemCurrentValue(4, &value);
         return value == 1234 ? result : -1;
       },
       1, 0},
      {"chime init", [] { return int64_t{ChimeInit()}; }, 1, 0},
      {"sensor write", [] { return int64_t{SPAPI_SENSOR_SetData(written.data(), 2)}; }, 1, 0},
      {"name list",
       [] {
         char** variable = table;
         return int64_t{SPAPI_GENERAL_GetList(0, &variable, 0)};
       },
       2, 0},
      {"core record", [] { return int64_t{SPAPI_CPU_GetCpuDynamicInfo(core.data(), 1)}; }, 1, 0},
      {"doze enable", [] { return DozeEnable(), int64_t{0}; }, 0, 0},
      {"short reply",
       [] {
         INT32 count = 0;
         UINT32 option = 0;
         return int64_t{SPAPI_OC_GetData(oc.data(), &count, &option)};
       },
       0, PYLIX_FAILURE_CONTRACT},
      {"unconvertible result", [] { return int64_t{SPAPI_SENSOR_GetStatus()}; }, 0,
       PYLIX_FAILURE_VARIANT},
      {"failing method", [] { return int64_t{TorqueSetLevel(2)}; }, 0, PYLIX_FAILURE_AUTOMATION},
  };
}

struct Snapshot {
  int handles;
  long allocations;
  std::size_t privateBytes;

  static Snapshot Take() {
    return {testing_support::OpenHandleCount(), testing_support::LiveTaskAllocations(),
            testing_support::PrivateBytes()};
  }
};

// Runs `calls` mixed calls and checks every outcome; the fake's log is
// cleared (and the answers scripted again) every `logEvery` calls.
void Soak(testing_support::FakeControl& control, uint64_t calls, const char* where,
          std::size_t slack) {
  const std::vector<MixedCall> mix = MixedCalls();
  std::optional<Snapshot> before;
  uint64_t wrong = 0, failures = 0;
  for (uint64_t call = 0; call < calls + kWarmUpCalls; ++call) {
    if (call % 500 == 0) {
      control.reset();
      ScriptMixedAnswers(control);
    }
    if (call == kWarmUpCalls) before = Snapshot::Take();
    const MixedCall& mixed = mix[call % mix.size()];
    int64_t returned = -99;
    const Raised raised = CatchStructured([&] { returned = mixed.call(); });
    const bool right = mixed.failure ? raised.raised && raised.kind == mixed.failure
                                     : !raised.raised && returned == mixed.returns;
    failures += raised.raised;
    if (!right && ++wrong <= 5) {
      ADD_FAILURE() << where << " call " << call << " (" << mixed.name << "): returned " << returned
                    << (raised.raised ? ", raised " + raised.message : "");
    }
  }
  // The fake holds the same scripts as at the first snapshot.
  const Snapshot after = Snapshot::Take();
  std::printf(
      "soak %s: %llu calls after %d to warm up, %llu of all failing on purpose; handles "
      "%d -> %d, task allocations %ld -> %ld, private bytes %.2f -> %.2f MB\n",
      where, static_cast<unsigned long long>(calls), kWarmUpCalls,
      static_cast<unsigned long long>(failures), before->handles, after.handles,
      before->allocations, after.allocations, before->privateBytes / 1e6, after.privateBytes / 1e6);
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(after.handles, before->handles) << "handles leaked";
  EXPECT_EQ(after.allocations, before->allocations) << "strings or arrays leaked";
  EXPECT_LE(after.privateBytes, before->privateBytes + slack) << "memory leaked";
  EXPECT_EQ(control.otherObjectsAlive(), 0) << "the fake's objects were not all released";
}

class SoakTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(com.ok());
    ASSERT_TRUE(testing_support::StringCacheOff()) << "run with OANOCACHE=1";
    testing_support::LiveTaskAllocations();  // The spy counts from here on.
  }
  testing_support::ComThread com;
};

TEST_F(SoakTest, InProcessMixedCallsLeaveNothingBehind) {
  testing_support::FakeProviderSession fake{testing_support::FakeVariant::InProcess};
  Soak(fake.control(), testing_support::RunSize("soak-calls", 3000), "in process", kInProcessSlack);
}

TEST_F(SoakTest, OutOfProcessMixedCallsLeaveNothingBehind) {
  testing_support::FakeProviderSession fake{testing_support::FakeVariant::OutOfProcess};
  Soak(fake.control(), testing_support::RunSize("soak-outproc-calls", 300), "out of process",
       kOutOfProcessSlack);
}

}  // namespace
