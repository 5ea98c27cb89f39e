// One read through every board collector, through the real pylix.dll against
// the scripted board: how many calls each read makes, read after read; where
// a failed read stops and that it keeps nothing; and that a collector that
// throws fails the read for every collector.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "pylix.h"
#include "tests/exporter/scripted_board.h"
#include "tools/exporter/collectors.h"
#include "tools/exporter/items_collector.h"
#include "tools/exporter/provider_process.h"

namespace {

using exporter::Collectors;
using exporter::Snapshot;
using tools::Layouts;

constexpr HRESULT kServiceFailure = static_cast<HRESULT>(0x80047E57L);

std::vector<std::string> PartNames(const Snapshot& snapshot) {
  std::vector<std::string> names;
  for (const Snapshot::Part& part : snapshot.parts) names.push_back(part.collector);
  return names;
}

class CollectorsTest : public ::testing::Test {
 protected:
  exporter_test::ScriptedBoard board;
};

// The scripted board: 3 items, of which 2 are sensors, 4 sensors, 2 fans, 1
// core. A full read: 1 CPU record, 6 list calls, 1 status word, 2 + 2 block
// calls, 1 core, 3 supports (the first time), 1 item value of its own. A
// steady read takes the CPU record, the lists, the support and the record
// counts (one call a block) from before: 5.
TEST_F(CollectorsTest, ASteadyReadTakesTheCpuRecordListsAndSupportFromTheLastFullRead) {
  Collectors collectors(Layouts::Auto);
  const Snapshot first = collectors.Read();
  EXPECT_FALSE(first.failure);
  EXPECT_EQ(first.calls, 17u);
  EXPECT_TRUE(first.layoutsDecoded);
  EXPECT_EQ(PartNames(first), (std::vector<std::string>{"items", "decoded"}));
  board.callsOf("iGetList");
  board.callsOf("iCPU_GetCpuStaticInfo");
  const Snapshot steady = collectors.Read();
  EXPECT_EQ(steady.calls, 5u) << "the steady read";
  EXPECT_EQ(board.callsOf("iGetList"), 0);
  EXPECT_EQ(board.callsOf("iCPU_GetCpuStaticInfo"), 0);
  EXPECT_TRUE(steady.layoutsDecoded)
      << "the layouts come with the CPU record of the last full read";
  // The same board gives the same metrics, from the cached lists and record.
  EXPECT_EQ(exporter_test::PartText(steady, "items"), exporter_test::PartText(first, "items"));
  EXPECT_EQ(exporter_test::PartText(steady, "decoded"), exporter_test::PartText(first, "decoded"));

  board.fail("iBREEZE_GetData", kServiceFailure);
  const Snapshot failed = collectors.Read();
  ASSERT_TRUE(failed.failure);
  EXPECT_EQ(failed.failure->hr, static_cast<DWORD>(kServiceFailure));
  EXPECT_EQ(failed.calls, 3u) << "the status word, the sensor block, the failing fan block";
  EXPECT_TRUE(failed.parts.empty());
  EXPECT_FALSE(failed.layoutsDecoded);

  board.scriptBoard();
  EXPECT_EQ(collectors.Read().calls, 17u) << "a full read, support again, after a failed read";
  EXPECT_EQ(collectors.Read().calls, 5u);
}

// Several readers make the same calls as one, side by side, and find the
// same: the steady read, a failed read that keeps nothing, and the full read
// after it.
TEST_F(CollectorsTest, ReadersSideBySideFindWhatOneReaderFinds) {
  Collectors one(Layouts::Auto);
  Collectors four(Layouts::Auto, exporter::BoardCollectors(), Collectors::kFullReadEvery, 4);
  const struct {
    const char* what;
    const char* failing;  // A method that fails in this read, or null.
    unsigned calls;
  } steps[] = {{"the first read", nullptr, 17},
               {"steady", nullptr, 5},
               {"the fan block fails", "iBREEZE_GetData", 0},
               {"full after the failure", nullptr, 17},
               {"steady", nullptr, 5}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    board.scriptBoard();
    if (step.failing) board.fail(step.failing, kServiceFailure);
    const Snapshot expected = one.Read();
    const Snapshot actual = four.Read();
    ASSERT_EQ(actual.failure.has_value(), expected.failure.has_value());
    if (step.failing) {
      EXPECT_EQ(actual.failure->hr, static_cast<DWORD>(kServiceFailure));
      EXPECT_TRUE(actual.parts.empty());
      continue;
    }
    EXPECT_EQ(actual.calls, step.calls);
    EXPECT_EQ(expected.calls, step.calls);
    EXPECT_EQ(PartNames(actual), PartNames(expected));
    EXPECT_EQ(exporter_test::PartText(actual, "items"), exporter_test::PartText(expected, "items"));
    EXPECT_EQ(exporter_test::PartText(actual, "decoded"),
              exporter_test::PartText(expected, "decoded"));
  }
}

// Call counts read after read: records that differ from the last full read's
// have the lists read again in that read and make the next read a full one;
// so does every Nth read.
TEST_F(CollectorsTest, RecordsThatChangeAndEveryNthReadMakeTheListsReadAgain) {
  Collectors collectors(Layouts::Auto, exporter::BoardCollectors(), 4);
  struct Step {
    const char* what;
    unsigned calls;
    int listCalls;
  };
  const Step steps[] = {
      {"the first read", 17, 6},
      {"steady", 5, 0},
      {"the fans renamed: the lists again at once", 11, 6},
      {"full after the change (the items' support as it was)", 14, 6},
      {"steady", 5, 0},
      {"steady", 5, 0},
      {"steady", 5, 0},
      {"the fourth since the full read: full", 14, 6},
      {"steady", 5, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (std::string(step.what).find("renamed") != std::string::npos)
      board.scriptFans({"CPU Fan", "Rear"});
    const Snapshot snapshot = collectors.Read();
    EXPECT_FALSE(snapshot.failure);
    EXPECT_EQ(snapshot.calls, step.calls);
    EXPECT_EQ(board.callsOf("iGetList"), step.listCalls);
  }
}

// pylix starts a provider anew when the last one went away: two reads that
// both succeed may have talked to two processes. A read that finds none
// present is a full one too, its first call alone.
TEST_F(CollectorsTest, AnotherProviderProcessMakesTheNextReadAFullOne) {
  Collectors collectors(Layouts::Auto);
  exporter::ProviderProcess provider;
  collectors.SetProviderLookup([&provider] { return provider; });
  const struct {
    const char* what;
    exporter::ProviderProcess provider;
    unsigned calls;
  } steps[] = {
      {"the first read", {true, 100, 7}, 17},
      {"steady", {true, 100, 7}, 5},
      {"a new process", {true, 240, 9}, 14},
      {"steady", {true, 240, 9}, 5},
      {"the same id, started anew", {true, 240, 12}, 14},
      {"none present: pylix starts one in the read", {}, 14},
      {"none present again", {}, 14},
      {"present, its process not found (a launcher's)", {true, 0, 0}, 14},
      {"the same", {true, 0, 0}, 5},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    provider = step.provider;
    const Snapshot snapshot = collectors.Read();
    EXPECT_FALSE(snapshot.failure);
    EXPECT_EQ(snapshot.calls, step.calls);
  }
}

TEST_F(CollectorsTest, RawLayoutsReadNoRecordsAndEveryItemOnItsOwn) {
  Collectors collectors(Layouts::Raw);
  const Snapshot first = collectors.Read();
  EXPECT_EQ(first.calls, 14u);
  EXPECT_FALSE(first.layoutsDecoded);
  EXPECT_EQ(PartNames(first), (std::vector<std::string>{"items"}));
  EXPECT_EQ(collectors.Read().calls, 4u) << "the status word and the 3 item values";
}

// A read that fails stops at the failing call: the calls it made tell where.
struct StopCase {
  const char* method;
  unsigned calls;
};

void PrintTo(const StopCase& stop, std::ostream* out) { *out << stop.method; }

class FailedReadTest : public CollectorsTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(FailedReadTest, StopsAtTheFailingCallAndKeepsOnlyWhy) {
  board.fail(GetParam().method, kServiceFailure);
  Collectors collectors(Layouts::Auto);
  const Snapshot snapshot = collectors.Read();
  ASSERT_TRUE(snapshot.failure);
  EXPECT_EQ(snapshot.failure->kind, static_cast<ULONG_PTR>(PYLIX_FAILURE_AUTOMATION));
  EXPECT_EQ(snapshot.failure->hr, static_cast<DWORD>(kServiceFailure));
  EXPECT_EQ(snapshot.calls, GetParam().calls);
  EXPECT_TRUE(snapshot.parts.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FailedReadTest,
    ::testing::Values(StopCase{"iCPU_GetCpuStaticInfo", 1}, StopCase{"iGetList", 2},
                      StopCase{"iSENSOR_GetStatus", 8}, StopCase{"iSENSOR_GetData", 9},
                      StopCase{"iBREEZE_GetData", 11}, StopCase{"iCPU_GetCpuDynamicInfo", 13},
                      StopCase{"iCheckItemSupport", 14}, StopCase{"iGetItemData", 17}),
    [](const ::testing::TestParamInfo<StopCase>& param) {
      return std::string(param.param.method).substr(1);
    });

// Throws in the second pass of its second read.
class ThrowingCollector final : public exporter::BoardCollector {
 public:
  const char* name() const override { return "throwing"; }
  void Read(exporter::ReadContext&) override {}
  void ReadAfterOthers(exporter::ReadContext&) override {
    if (++reads_ == 2) throw std::runtime_error("out of room");
  }
  std::unique_ptr<const exporter::Collected> Finish() override { return nullptr; }

 private:
  int reads_ = 0;
};

TEST_F(CollectorsTest, ACollectorThatThrowsFailsTheReadForEveryCollector) {
  std::vector<std::unique_ptr<exporter::BoardCollector>> list;
  list.push_back(exporter::MakeItemsCollector());
  list.push_back(std::make_unique<ThrowingCollector>());
  Collectors collectors(Layouts::Auto, std::move(list));
  EXPECT_EQ(PartNames(collectors.Read()), (std::vector<std::string>{"items"}));
  EXPECT_EQ(board.callsOf("iCheckItemSupport"), 3);
  EXPECT_THROW(collectors.Read(), std::runtime_error);
  const Snapshot after = collectors.Read();
  EXPECT_FALSE(after.failure);
  EXPECT_EQ(board.callsOf("iCheckItemSupport"), 3)
      << "the items forgot their support with the failed read";
}

}  // namespace
