// What the tools share, on its own: reading a block whose count the service
// gives (against scripted reads), and telling the simulated board's layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "pylix.h"
#include "pylix_simulated_board.h"
#include "tools/common/board_layouts.h"
#include "tools/common/record_read.h"

namespace {

constexpr size_t kRecordSize = 4;

// A service whose record count each call may change: the count it leaves on
// the n-th call is counts[n] (the last one again after the end). Each call
// with a buffer fills it with numbered records, as many as the count left and
// the reader's room for the count sent allow.
class ScriptedService {
 public:
  explicit ScriptedService(std::vector<INT32> counts) : counts_(std::move(counts)) {}

  tools::RecordReader reader() {
    return [this](void* records, INT32* count) {
      const INT32 left = counts_[calls_ < counts_.size() ? calls_ : counts_.size() - 1];
      ++calls_;
      sentCounts_.push_back(*count);
      *count = left;
      if (records) {
        const size_t room = tools::RoomFor(sentCounts_.back());
        const size_t copied = std::min(static_cast<size_t>(left), room);
        for (size_t i = 0; i < copied; ++i) {
          const UINT32 record = 100 + static_cast<UINT32>(i);
          std::memcpy(static_cast<char*>(records) + i * kRecordSize, &record, kRecordSize);
        }
      }
      return static_cast<INT32>(calls_);
    };
  }
  size_t calls() const { return calls_; }
  const std::vector<INT32>& sentCounts() const { return sentCounts_; }

 private:
  std::vector<INT32> counts_;
  size_t calls_ = 0;
  std::vector<INT32> sentCounts_;
};

struct CountCase {
  const char* name;
  std::vector<INT32> counts;  // Left by each call in turn.
  INT32 expectedCount;
  size_t expectedCalls;
};

TEST(RecordRead, ReadsWithHeadroomAndAgainWhenTheCountOutgrowsIt) {
  const CountCase cases[] = {
      {"steady", {5, 5}, 5, 2},
      {"grows within the headroom", {5, 9}, 9, 2},
      {"shrinks", {5, 2}, 2, 2},
      {"grows past the headroom, then settles", {5, 40, 40}, 40, 3},
      {"empty: no second read", {0}, 0, 1},
      {"empties after the query", {3, 0}, 0, 2},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedService service(c.counts);
    const tools::RecordBlock block = tools::ReadRecords(kRecordSize, service.reader());
    EXPECT_EQ(block.count, c.expectedCount);
    EXPECT_EQ(service.calls(), c.expectedCalls);
    EXPECT_EQ(block.result, static_cast<INT32>(c.expectedCalls));  // The last read's result.
    ASSERT_EQ(block.bytes.size(), c.expectedCount * kRecordSize);
    const std::vector<UINT32> records = tools::RecordsOf<UINT32>(block);
    for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i], 100 + i);
    // Each read after the query sends the count the previous call left.
    for (size_t call = 1; call < service.calls(); ++call) {
      EXPECT_EQ(service.sentCounts()[call], c.counts[call - 1]);
    }
  }
}

// With the count an earlier read gave, the first call reads the records
// (no count query), sending that count; a count grown past the room is read
// again as without it.
TEST(RecordRead, WithAnExpectedCountTheFirstCallReadsTheRecords) {
  const struct {
    const char* name;
    std::vector<INT32> counts;
    INT32 expectedCount;
    size_t expectedCalls;
  } cases[] = {
      {"as expected", {5}, 5, 1},
      {"shrunk", {2}, 2, 1},
      {"grown past the room", {40, 40}, 40, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedService service(c.counts);
    const tools::RecordBlock block = tools::ReadRecords(kRecordSize, service.reader(), 5);
    EXPECT_EQ(block.count, c.expectedCount);
    EXPECT_EQ(service.calls(), c.expectedCalls);
    EXPECT_EQ(service.sentCounts()[0], 5);
    const std::vector<UINT32> records = tools::RecordsOf<UINT32>(block);
    ASSERT_EQ(records.size(), static_cast<size_t>(c.expectedCount));
    for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i], 100 + i);
  }
}

TEST(RecordRead, GivesUpWhenTheCountKeepsOutgrowingTheBuffer) {
  ScriptedService service({1, 100, 1000, 10000, 100000, 1000000});
  EXPECT_THROW(tools::ReadRecords(kRecordSize, service.reader()), std::runtime_error);
  EXPECT_EQ(service.calls(), 5u);
}

TEST(RecordRead, HeadroomCoversACountThatDoubles) {
  for (INT32 count : {1, 7, 100, 5000}) {
    EXPECT_GE(tools::RoomFor(count), static_cast<size_t>(count) * 2) << count;
  }
  EXPECT_GT(tools::RoomFor(0), 0u);
}

TEST(BoardLayouts, TheOptionsWordsAndTheirResolution) {
  using tools::Layouts;
  struct Case {
    const char* text;
    bool known;
    Layouts layouts;
  };
  const Case cases[] = {{"auto", true, Layouts::Auto}, {"simulated", true, Layouts::Simulated},
                        {"raw", true, Layouts::Raw},   {"Raw", false, Layouts::Auto},
                        {"", false, Layouts::Auto},    {"simulated ", false, Layouts::Auto}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Layouts layouts = Layouts::Auto;
    EXPECT_EQ(tools::ParseLayouts(c.text, &layouts), c.known);
    EXPECT_EQ(layouts, c.layouts);
    if (c.known) {
      EXPECT_STREQ(tools::LayoutsName(layouts), c.text);
    }
  }
  EXPECT_EQ(tools::Resolve(Layouts::Auto, true), Layouts::Simulated);
  EXPECT_EQ(tools::Resolve(Layouts::Auto, false), Layouts::Raw);
  EXPECT_EQ(tools::Resolve(Layouts::Simulated, false), Layouts::Simulated);
  EXPECT_EQ(tools::Resolve(Layouts::Raw, true), Layouts::Raw);
}

TEST(BoardLayouts, OnlyTheSimulatorsNameTellsTheSimulator) {
  struct Case {
    const char* name;
    size_t length;  // Bytes of `name` put into the record's name field.
    bool simulator;
  };
  const Case cases[] = {
      {PYLIX_SIM_CPU_NAME, sizeof PYLIX_SIM_CPU_NAME, true},
      {"Other Board Processor", sizeof "Other Board Processor", false},
      {PYLIX_SIM_CPU_NAME " X", sizeof PYLIX_SIM_CPU_NAME " X", false},
      {PYLIX_SIM_CPU_NAME, sizeof PYLIX_SIM_CPU_NAME - 2, false},  // Cut short.
      {"", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned char info[PYLIX_CPU_STATIC_INFO_SIZE] = {};
    std::memcpy(info, c.name, c.length);
    EXPECT_EQ(tools::NamesSimulator(info), c.simulator);
  }
}

}  // namespace
