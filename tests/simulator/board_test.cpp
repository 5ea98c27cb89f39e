// The simulated board's fan, overclocking and KICK rules driven through its
// automation object in process: each row of a table writes one block to a
// board as after power-on and reads back what was stored, also what the
// library's exports never send (a count of 0, a block shorter than its
// count).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pylix_simulated_board.h"
#include "simulator/simulated_board.h"
#include "tests/support/caller/table_client.h"

namespace {

using namespace testing_support;

using Fan = PYLIX_SIM_FAN_RECORD;
using Setting = PYLIX_SIM_OC_RECORD;
using Preset = PYLIX_SIM_KICK_RECORD;

// Copies the bytes into properly aligned records. The division rounds down, so a trailing partial
// record is dropped: two and a half records give two. Record has to be trivially copyable for
// memcpy.
template <typename Record>
std::vector<Record> RecordsOf(const Bytes& bytes) {
  std::vector<Record> records(bytes.size() / sizeof(Record));
  // An empty vector's data() may be null, and memcpy must not be given a null pointer even for
  // zero bytes.
  if (!records.empty()) std::memcpy(records.data(), bytes.data(), records.size() * sizeof(Record));
  return records;
}

// Joins the records in order with nothing between them. The count is not derived here but passed
// separately by the tests, which is how a row can send a count that disagrees with its block.
template <typename Record>
Bytes BlockOf(const std::vector<Record>& records) {
  Bytes block;
  for (const Record& record : records) {
    const Bytes bytes = BytesOf(record);
    block.insert(block.end(), bytes.begin(), bytes.end());
  }
  return block;
}

// One read of the overclocking or KICK family: its records and the option word that goes with
// them. A read that fails yields no records and option 0, which the tests catch by asserting the
// record count.
template <typename Record>
struct Settings {
  std::vector<Record> records;
  uint32_t option;
};

// An object answering from a fresh simulated board, with the reads and
// writes of the families under test.
class BoardClient : public TableClient {
 public:
  // Asks for a table of its own, so each client made this way starts from power-on values and no
  // test sees another's writes.
  BoardClient() : TableClient(sim::SimulatedBoard()) {}
  // Clients given the same table work on the same board; a write through one shows in the reads of
  // the other.
  explicit BoardClient(std::shared_ptr<const automation::MethodTable> board)
      : TableClient(std::move(board)) {}

  // Checks the read with EXPECT, since gtest's ASSERT macros cannot be used in a function that
  // returns a value. A missing reply gives an empty vector, and callers assert the size before
  // they index.
  std::vector<Fan> fans() {
    const Outcome read = call("iBREEZE_GetData", {Reply(), Var()});
    EXPECT_EQ(read.answer.hr, S_OK);
    EXPECT_EQ(read.answer.value, 1);
    if (!read.reply) return {};
    // The one output variable has to equal the number of whole records in the reply, so a reply of
    // four records must come with a 4.
    EXPECT_EQ(read.variables,
              std::vector<uint32_t>{static_cast<uint32_t>(read.reply->size() / sizeof(Fan))});
    return RecordsOf<Fan>(*read.reply);
  }

  int32_t writeFans(const std::vector<Fan>& block, int32_t count, uint32_t option) {
    return written(call("iBREEZE_SetData", {Block(BlockOf(block)), I(count), U(option)}));
  }

  // The caller pairs the method name with its record type; the compiler cannot check that pairing.
  // The first output variable is the record count, the second the option word.
  template <typename Record>
  Settings<Record> settings(const char* method) {
    const Outcome read = call(method, {Reply(), Var(), Var()});
    EXPECT_EQ(read.answer.hr, S_OK);
    EXPECT_EQ(read.answer.value, 1);
    // The size is tested before the variables are indexed below; the empty result then fails the
    // caller's own size check.
    if (!read.reply || read.variables.size() != 2) return {};
    const std::vector<Record> records = RecordsOf<Record>(*read.reply);
    EXPECT_EQ(read.variables[0], records.size());
    return {records, read.variables[1]};
  }

  template <typename Record>
  int32_t writeSettings(const char* method, const std::vector<Record>& block, int32_t count,
                        uint32_t option) {
    return written(call(method, {Block(BlockOf(block)), I(count), U(option)}));
  }

  // The highest clock that core 0 reports, which the ratio, the base clock
  // and the active KICK preset set.
  uint32_t maxClockKhz() {
    const Outcome read = call("iCPU_GetCpuDynamicInfo", {Reply(), U(0)});
    EXPECT_EQ(read.answer.value, 1);
    // Requires exactly one record, so that index 0 exists. A reply of any other size gives 0,
    // which then fails the clock comparison in the caller.
    if (!read.reply || read.reply->size() != sizeof(PYLIX_SIM_CPU_DYNAMIC_INFO)) return 0;
    return RecordsOf<PYLIX_SIM_CPU_DYNAMIC_INFO>(*read.reply)[0].maxClockKhz;
  }

 private:
  // A refused write is still a successful call: the HRESULT is S_OK and the refusal is the
  // returned 0. The type is checked as well, because the value means something only as a VT_I4.
  static int32_t written(const Outcome& outcome) {
    EXPECT_EQ(outcome.answer.hr, S_OK);
    EXPECT_EQ(outcome.answer.vt, VT_I4);
    return outcome.answer.value;
  }
};

// A name may fill all 32 bytes without a terminator, so the length is bounded by the field instead
// of trusting a zero to be there.
std::string Name(const char (&field)[32]) { return std::string(field, strnlen(field, 32)); }

// --- Fans ------------------------------------------------------------------------

// The fields a fan write stores, as a read shows them (the duty only where
// the mode runs at it).
void ExpectStoredAs(const Fan& read, const Fan& stored) {
  SCOPED_TRACE(Name(read.name));
  EXPECT_EQ(read.mode, stored.mode);
  EXPECT_EQ(read.minDutyPercent, stored.minDutyPercent);
  EXPECT_EQ(read.maxDutyPercent, stored.maxDutyPercent);
  EXPECT_EQ(read.temperatureSource, stored.temperatureSource);
  EXPECT_EQ(read.curveLowMilliC, stored.curveLowMilliC);
  EXPECT_EQ(read.curveHighMilliC, stored.curveHighMilliC);
  // In the other modes a read shows the duty the fan runs at, not the stored one: a fan at full
  // reads 100 although its record says 10.
  if (stored.mode == PYLIX_SIM_FAN_MANUAL) {
    EXPECT_EQ(read.dutyPercent, stored.dutyPercent);
  }
}

// A write of fans 1 and 2 that would show if it were stored.
std::vector<Fan> VisibleChange(std::vector<Fan> fans) {
  // Positions in the block are not fan numbers: block[0] is fan 1 and block[1] is fan 2. Each
  // record keeps the index it was read with, and that index tells the board where it goes.
  std::vector<Fan> block = {fans.at(1), fans.at(2)};
  block[0].mode = block[1].mode = PYLIX_SIM_FAN_MANUAL;
  // Raising the minimum with the duty makes two fields differ from the values before. The minimum
  // of 77 is also what the row with a maximum of 76 relies on to put the limits in the wrong
  // order.
  block[0].dutyPercent = block[0].minDutyPercent = 77;
  block[1].dutyPercent = block[1].minDutyPercent = 66;
  return block;
}

// One row of the write table. The text in what becomes part of the test's name, so it may hold
// only letters, digits and underscores and must be unique within its table. The change is a plain
// function pointer, which lambdas without captures convert to.
struct FanWrite {
  const char* what;
  void (*change)(std::vector<Fan>& block);  // Of VisibleChange's block.
  int32_t count;
  uint32_t option;
  // Kept apart from stored because a validation-only write answers 1 and yet changes nothing.
  int32_t result;
  bool stored;  // The first `count` records of the block, or nothing.
};

constexpr uint32_t kApply = PYLIX_SIM_FAN_WRITE_APPLY;

// Rows that send the block as it is still need a function, since the test calls change without a
// null check.
void Keep(std::vector<Fan>&) {}

// The refused rows start from a block that is accepted unchanged and spoil one thing, so a refusal
// points at one rule. Values sit next to the limit where there is one: a duty of 100 passes and
// 101 does not, and fan 4 is the first index past fans 0 to 3.
const FanWrite kFanWrites[] = {
    {"TwoFans", Keep, 2, kApply, 1, true},
    {"TheFirstOfTwo", Keep, 1, kApply, 1, true},
    {"LimitsAtTheirEnds",
     [](std::vector<Fan>& b) {
       // Shows that 100 is still allowed and that the minimum may equal the maximum; only a
       // minimum above the maximum is refused.
       b[0].minDutyPercent = b[0].maxDutyPercent = 100;
       b[0].dutyPercent = 100;
     },
     1, kApply, 1, true},
    {"ValidationOnly", Keep, 2, PYLIX_SIM_FAN_WRITE_VALIDATE_ONLY, 1, false},
    {"UnknownOption", Keep, 2, 2, 0, false},
    {"UnknownFan", [](std::vector<Fan>& b) { b[0].index = 4; }, 1, kApply, 0, false},
    {"UnknownMode", [](std::vector<Fan>& b) { b[0].mode = 3; }, 1, kApply, 0, false},
    {"DutyAbove100", [](std::vector<Fan>& b) { b[0].dutyPercent = 101; }, 1, kApply, 0, false},
    {"MaximumAbove100", [](std::vector<Fan>& b) { b[0].maxDutyPercent = 101; }, 1, kApply, 0,
     false},
    {"MinimumAboveMaximum", [](std::vector<Fan>& b) { b[0].maxDutyPercent = 76; }, 1, kApply, 0,
     false},
    {"SourceAVoltage", [](std::vector<Fan>& b) { b[0].temperatureSource = 5; }, 1, kApply, 0,
     false},
    {"SourceNoSensor", [](std::vector<Fan>& b) { b[0].temperatureSource = 99; }, 1, kApply, 0,
     false},
    {"CurveWithoutASlope", [](std::vector<Fan>& b) { b[0].curveLowMilliC = b[0].curveHighMilliC; },
     1, kApply, 0, false},
    {"SecondRecordRefused", [](std::vector<Fan>& b) { b[1].mode = 3; }, 2, kApply, 0, false},
    {"NoRecords", Keep, 0, kApply, 0, false},
    {"NegativeCount", Keep, -1, kApply, 0, false},
    {"MoreRecordsThanFans", [](std::vector<Fan>& b) { b.resize(5, b[0]); }, 5, kApply, 0, false},
    {"BlockShorterThanItsCount", [](std::vector<Fan>& b) { b.resize(1); }, 2, kApply, 0, false},
};

class FanWrites : public ::testing::TestWithParam<FanWrite> {};

// Predicts the board from the read before the write plus the accepted records, then compares all
// four fans. A partly stored block or a record stored to the wrong fan therefore shows too.
TEST_P(FanWrites, StoreAllRecordsOrNothing) {
  const FanWrite& write = GetParam();
  BoardClient board;
  const std::vector<Fan> before = board.fans();
  // Stops here on a short read, because VisibleChange takes fans 1 and 2 with at(), which would
  // throw.
  ASSERT_EQ(before.size(), 4u);
  std::vector<Fan> block = VisibleChange(before);
  write.change(block);
  EXPECT_EQ(board.writeFans(block, write.count, write.option), write.result);

  const std::vector<Fan> after = board.fans();
  ASSERT_EQ(after.size(), 4u);
  std::vector<Fan> expected = before;
  if (write.stored) {
    // Records land by their own index, not by their place in the block. With a count of 1,
    // expected[1] becomes the 77 % record and fan 2 keeps its old values. Rows with a negative
    // count or a shortened block are not stored, so this loop never reads past the block.
    for (int32_t i = 0; i < write.count; ++i) expected.at(block[i].index) = block[i];
  }
  for (size_t i = 0; i < after.size(); ++i) ExpectStoredAs(after[i], expected[i]);
}

// The duty a fan runs at: its own in manual mode, 100 % at full, and in auto
// mode the curve's place of its temperature source between its limits.
struct FanDuty {
  const char* what;
  uint32_t mode;
  uint32_t duty, minimum, maximum;
  int32_t curveLow, curveHigh;  // m°C; every temperature reads 10..100 °C
  uint32_t runs;
};

// The auto rows avoid results that depend on the current temperature. A curve of 1 to 2 °C lies
// below every reading, so the fan runs at its maximum of 90; one of 150 to 160 °C lies above, so
// it runs at its minimum of 35. The stored duty of 10 has no effect there, and full mode runs at
// 100 despite a maximum of 90.
const FanDuty kFanDuties[] = {
    {"Manual", PYLIX_SIM_FAN_MANUAL, 65, 30, 100, 30000, 60000, 65},
    {"ManualAtZero", PYLIX_SIM_FAN_MANUAL, 0, 0, 100, 30000, 60000, 0},
    {"Full", PYLIX_SIM_FAN_FULL, 10, 30, 90, 30000, 60000, 100},
    {"AutoCurveBelowEveryReading", PYLIX_SIM_FAN_AUTO, 10, 35, 90, 1000, 2000, 90},
    {"AutoCurveAboveEveryReading", PYLIX_SIM_FAN_AUTO, 10, 35, 90, 150000, 160000, 35},
    {"AutoLimitsEqual", PYLIX_SIM_FAN_AUTO, 10, 70, 70, 30000, 60000, 70},
};

class FanDuties : public ::testing::TestWithParam<FanDuty> {};

TEST_P(FanDuties, SetTheDutyReadAndTheSpeed) {
  const FanDuty& duty = GetParam();
  BoardClient board;
  std::vector<Fan> fans = board.fans();
  ASSERT_EQ(fans.size(), 4u);
  // Starts from fan 3 as read, which keeps its index and temperature source valid; the row
  // replaces the mode, duty, limits and curve.
  Fan fan = fans[3];
  fan.mode = duty.mode;
  fan.dutyPercent = duty.duty;
  fan.minDutyPercent = duty.minimum;
  fan.maxDutyPercent = duty.maximum;
  fan.curveLowMilliC = duty.curveLow;
  fan.curveHighMilliC = duty.curveHigh;
  ASSERT_EQ(board.writeFans({fan}, 1, PYLIX_SIM_FAN_WRITE_APPLY), 1);

  // Duty and speed come from the same read, so they are compared as one state of the fan.
  const Fan read = board.fans().at(3);
  EXPECT_EQ(read.dutyPercent, duty.runs);
  // The speed wanders by about 2 % around what the duty gives.
  const double speed = read.maxSpeedRpm * duty.runs / 100.0;
  // At a maximum of 2000 rpm and a duty of 65 the expected speed is 1300 and the tolerance 28.3.
  // The added 1 leaves room for rounding and keeps the tolerance above zero when the duty is 0.
  EXPECT_NEAR(read.speedRpm, speed, speed * 0.021 + 1);
}

// Gives the tests readable names such as Fans/FanWrites.StoreAllRecordsOrNothing/TwoFans; gtest
// would otherwise number the rows.
std::string FanWriteName(const ::testing::TestParamInfo<FanWrite>& info) { return info.param.what; }
std::string FanDutyName(const ::testing::TestParamInfo<FanDuty>& info) { return info.param.what; }
// gtest finds this overload through the argument's namespace and uses it in failure messages.
// Without it the row would be printed as raw bytes.
void PrintTo(const FanWrite& write, std::ostream* out) { *out << write.what; }
void PrintTo(const FanDuty& duty, std::ostream* out) { *out << duty.what; }

INSTANTIATE_TEST_SUITE_P(Fans, FanWrites, ::testing::ValuesIn(kFanWrites), FanWriteName);
INSTANTIATE_TEST_SUITE_P(Fans, FanDuties, ::testing::ValuesIn(kFanDuties), FanDutyName);

// --- Overclocking settings ------------------------------------------------------

enum : uint32_t { kRatio = 0, kBaseClock = 1, kVcoreOffset = 2, kSettingCount = 6 };
constexpr uint32_t kKeep = PYLIX_SIM_OC_OPTION_KEEP_ON_REBOOT;

// Has no separate flag for storing: a result of 1 means that the records and the option word were
// both stored, 0 that neither was.
struct OcWrite {
  const char* what;
  void (*change)(
      std::vector<Setting>& block);  // Of the ratio, base clock and Vcore offset as read.
  int32_t count;
  uint32_t option;
  int32_t result;
};

// The count has to reach the record a row spoils: the base clock is second in the block and needs
// 2, the offset is third and needs 3. The ratio of 60 passes and 61 is refused. A base clock of
// 10500 is accepted but 10002 falls between steps, as does an offset of -3.
const OcWrite kOcWrites[] = {
    {"Ratio", [](std::vector<Setting>& b) { b[0].value = 50; }, 1, kKeep, 1},
    {"ThreeSettings",
     [](std::vector<Setting>& b) {
       // The base clock counts in units of 10 kHz, so 10500 is 105 MHz. The highest clock becomes
       // 52 x 10500 x 10 = 5,460,000 kHz.
       b[0].value = 52;
       b[1].value = 10500;
       b[2].value = -25;
     },
     3, 0, 1},
    {"LimitsAtTheirEnds",
     [](std::vector<Setting>& b) {
       b[0].value = 60;
       b[1].value = 9000;
       b[2].value = 200;
     },
     3, kKeep, 1},
    {"TheOptionAlone", [](std::vector<Setting>& b) { b.clear(); }, 0, kKeep, 1},
    {"RatioAboveItsMaximum", [](std::vector<Setting>& b) { b[0].value = 61; }, 1, 0, 0},
    {"RatioBelowItsMinimum", [](std::vector<Setting>& b) { b[0].value = 7; }, 1, 0, 0},
    {"BaseClockOffItsSteps", [](std::vector<Setting>& b) { b[1].value = 10002; }, 2, 0, 0},
    {"OffsetOffItsSteps", [](std::vector<Setting>& b) { b[2].value = -3; }, 3, 0, 0},
    {"AnotherSettingsName",
     [](std::vector<Setting>& b) {
       // The index moves to setting 3 while the record still carries the ratio's name, and the
       // board refuses the mismatch.
       b[0].index = 3;
       b[0].value = 3000;
     },
     1, 0, 0},
    {"NoSuchSetting", [](std::vector<Setting>& b) { b[0].index = kSettingCount; }, 1, 0, 0},
    {"UnknownOptionBit", [](std::vector<Setting>& b) { b[0].value = 50; }, 1, 0x2, 0},
    {"LastRecordRefused",
     [](std::vector<Setting>& b) {
       // The first record is valid and the third is one above its limit of 200. A board that
       // stored records as it checked them would leave the ratio at 50 and fail the comparison.
       b[0].value = 50;
       b[2].value = 201;
     },
     3, kKeep, 0},
    {"NegativeCount", [](std::vector<Setting>& b) { b[0].value = 50; }, -1, kKeep, 0},
    {"BlockShorterThanItsCount",
     [](std::vector<Setting>& b) {
       b[0].value = 50;
       b.resize(1);
     },
     2, kKeep, 0},
};

class OcWrites : public ::testing::TestWithParam<OcWrite> {};

// The expected state is the first read with the accepted values put in. The core clock is checked
// after refused writes as well, so a setting that took effect without being stored would show.
TEST_P(OcWrites, StoreAllWithTheOptionOrNothingAndSetTheCoreClock) {
  const OcWrite& write = GetParam();
  BoardClient board;
  const Settings<Setting> before = board.settings<Setting>("iOC_GetData");
  ASSERT_EQ(before.records.size(), kSettingCount);
  EXPECT_EQ(before.option, 0u);
  std::vector<Setting> block(before.records.begin(), before.records.begin() + 3);
  write.change(block);
  EXPECT_EQ(board.writeSettings("iOC_SetData", block, write.count, write.option), write.result);

  std::vector<Setting> expected = before.records;
  if (write.result == 1) {
    // Takes over the value alone: the flags are the board's own result, and the test derives them
    // below from the value and its default.
    for (int32_t i = 0; i < write.count; ++i) expected.at(block[i].index).value = block[i].value;
  }
  const Settings<Setting> after = board.settings<Setting>("iOC_GetData");
  ASSERT_EQ(after.records.size(), kSettingCount);
  EXPECT_EQ(after.option, write.result == 1 ? write.option : before.option);
  for (uint32_t i = 0; i < kSettingCount; ++i) {
    SCOPED_TRACE(Name(after.records[i].name));
    EXPECT_EQ(after.records[i].value, expected[i].value);
    // The flag depends on the value now differing from its default, not on the setting having been
    // written.
    EXPECT_EQ(after.records[i].flags,
              expected[i].value != expected[i].defaultValue ? PYLIX_SIM_OC_FLAG_CHANGED : 0u);
  }
  // Ratio x base clock (in 10 kHz); the active preset (Balanced) adds nothing.
  EXPECT_EQ(board.maxClockKhz(),
            uint32_t(expected[kRatio].value) * uint32_t(expected[kBaseClock].value) * 10);
}

std::string OcWriteName(const ::testing::TestParamInfo<OcWrite>& info) { return info.param.what; }
void PrintTo(const OcWrite& write, std::ostream* out) { *out << write.what; }
INSTANTIATE_TEST_SUITE_P(Overclocking, OcWrites, ::testing::ValuesIn(kOcWrites), OcWriteName);

TEST(OcSettings, AValueBackAtItsDefaultIsNoLongerChanged) {
  BoardClient board;
  Setting ratio = board.settings<Setting>("iOC_GetData").records.at(kRatio);
  const int32_t original = ratio.value;
  ratio.value = original + 1;
  // The record type is spelled out because it cannot be deduced from a braced list. The ratio plus
  // 1 has to stay within the setting's limits, or the write is refused and the test stops here.
  ASSERT_EQ(board.writeSettings<Setting>("iOC_SetData", {ratio}, 1, 0), 1);
  EXPECT_EQ(board.settings<Setting>("iOC_GetData").records.at(kRatio).flags,
            PYLIX_SIM_OC_FLAG_CHANGED);
  ratio.value = original;
  ASSERT_EQ(board.writeSettings<Setting>("iOC_SetData", {ratio}, 1, 0), 1);
  // Holds only if the ratio read at the start was the default, as it is on a fresh board.
  EXPECT_EQ(board.settings<Setting>("iOC_GetData").records.at(kRatio).flags, 0u);
}

// --- KICK presets -------------------------------------------------------------------

constexpr uint32_t kPresetCount = 4;
constexpr uint32_t kBalanced = 1;
constexpr uint32_t kTurbo = 2;

// One row of the KICK table. Here the option word is a preset's index, not a set of bits, and it
// is checked even when the count is 0.
struct KickWrite {
  const char* what;
  void (*change)(std::vector<Preset>& block);  // Of the Silent and Turbo presets as read.
  int32_t count;
  uint32_t active;  // The option word: the preset to select.
  int32_t result;
};

// Block position 0 is preset 0 and position 1 is Turbo, preset 2, so a row that changes Turbo
// needs a count of 2. Most refused rows ask for Turbo while Balanced is active, so a selection
// that slipped through would show. The limits are tested in pairs, such as 800 and 801 MHz, or 35
// and 34 watts.
const KickWrite kKickWrites[] = {
    {"SelectOnly", [](std::vector<Preset>& b) { b.clear(); }, 0, kTurbo, 1},
    {"WriteAndSelect", [](std::vector<Preset>& b) { b[1].cpuClockOffsetMhz = 300; }, 2, kTurbo, 1},
    {"WriteAnotherPreset",
     [](std::vector<Preset>& b) {
       // Balanced stays selected, so the changed preset is stored without moving the highest
       // clock.
       b[0].powerLimitWatts = 70;
       b[0].fanProfile = PYLIX_SIM_KICK_FAN_FULL;
     },
     1, kBalanced, 1},
    {"LimitsAtTheirUpperEnds",
     [](std::vector<Preset>& b) {
       // Turbo is selected in the same call, so its new offset of 800 MHz has to raise the highest
       // clock by 800,000 kHz at once.
       b[1].cpuClockOffsetMhz = 800;
       b[1].memoryClockOffsetMhz = 800;
       b[1].vcoreOffsetMv = 150;
       b[1].powerLimitWatts = 250;
     },
     2, kTurbo, 1},
    {"LimitsAtTheirLowerEnds",
     [](std::vector<Preset>& b) {
       // Preset 0 is also selected, so the highest clock must fall by 500,000 kHz. In the test's
       // sum the negative product is converted to unsigned and wraps, which still gives the right
       // lower number.
       b[0].cpuClockOffsetMhz = -500;
       b[0].memoryClockOffsetMhz = -400;
       b[0].vcoreOffsetMv = -100;
       b[0].powerLimitWatts = 35;
     },
     1, 0, 1},
    {"ClockOffsetTooHigh", [](std::vector<Preset>& b) { b[1].cpuClockOffsetMhz = 801; }, 2, kTurbo,
     0},
    {"ClockOffsetTooLow", [](std::vector<Preset>& b) { b[0].cpuClockOffsetMhz = -501; }, 1, kTurbo,
     0},
    {"MemoryOffsetTooHigh", [](std::vector<Preset>& b) { b[1].memoryClockOffsetMhz = 801; }, 2,
     kTurbo, 0},
    {"MemoryOffsetTooLow", [](std::vector<Preset>& b) { b[0].memoryClockOffsetMhz = -401; }, 1,
     kTurbo, 0},
    {"VcoreOffsetTooHigh", [](std::vector<Preset>& b) { b[1].vcoreOffsetMv = 151; }, 2, kTurbo, 0},
    {"VcoreOffsetTooLow", [](std::vector<Preset>& b) { b[0].vcoreOffsetMv = -101; }, 1, kTurbo, 0},
    {"PowerLimitTooHigh", [](std::vector<Preset>& b) { b[1].powerLimitWatts = 251; }, 2, kTurbo, 0},
    {"PowerLimitTooLow", [](std::vector<Preset>& b) { b[0].powerLimitWatts = 34; }, 1, kTurbo, 0},
    {"UnknownFanProfile",
     [](std::vector<Preset>& b) { b[0].fanProfile = PYLIX_SIM_KICK_FAN_FULL + 1; }, 1, kTurbo, 0},
    {"AnotherPresetsName", [](std::vector<Preset>& b) { b[0].index = 3; }, 1, kTurbo, 0},
    {"NoSuchPreset", [](std::vector<Preset>& b) { b[0].index = kPresetCount; }, 1, kTurbo, 0},
    {"NoSuchPresetToSelect", [](std::vector<Preset>& b) { b[0].powerLimitWatts = 70; }, 1,
     kPresetCount, 0},
    {"SecondRecordRefused",
     [](std::vector<Preset>& b) {
       // The valid 70 watts in the first record must not survive the refusal of the second.
       b[0].powerLimitWatts = 70;
       b[1].fanProfile = 9;
     },
     2, kTurbo, 0},
    {"NegativeCount", [](std::vector<Preset>& b) { b[0].powerLimitWatts = 70; }, -1, kTurbo, 0},
    {"BlockShorterThanItsCount",
     [](std::vector<Preset>& b) {
       b[0].powerLimitWatts = 70;
       b.resize(1);
     },
     2, kTurbo, 0},
};

class KickWrites : public ::testing::TestWithParam<KickWrite> {};

// Checks three effects of one call together: the stored records, the selected preset and the clock
// that follows from it. After a refusal all three have to match the reads taken before.
TEST_P(KickWrites, StoreAllAndSelectOrNothingAndTheActiveOffsetsShow) {
  const KickWrite& write = GetParam();
  BoardClient board;
  const Settings<Preset> before = board.settings<Preset>("iKICK_GetData");
  ASSERT_EQ(before.records.size(), kPresetCount);
  ASSERT_EQ(before.option, kBalanced);
  // Has to be read before the write, while Balanced is active, since it is the base to which the
  // active preset's offset is added.
  const uint32_t balancedMaxKhz = board.maxClockKhz();
  std::vector<Preset> block = {before.records[0], before.records[kTurbo]};
  write.change(block);
  EXPECT_EQ(board.writeSettings("iKICK_SetData", block, write.count, write.active), write.result);

  std::vector<Preset> expected = before.records;
  uint32_t active = before.option;
  if (write.result == 1) {
    // Copies the whole record, including an active field that may be out of date after a new
    // selection. That field is therefore checked against the expected index below and not against
    // this copy.
    for (int32_t i = 0; i < write.count; ++i) expected.at(block[i].index) = block[i];
    active = write.active;
  }
  const Settings<Preset> after = board.settings<Preset>("iKICK_GetData");
  ASSERT_EQ(after.records.size(), kPresetCount);
  EXPECT_EQ(after.option, active);
  for (uint32_t i = 0; i < kPresetCount; ++i) {
    const Preset& read = after.records[i];
    SCOPED_TRACE(Name(read.name));
    // Exactly one preset may be marked active, and it has to be the one the option word names.
    EXPECT_EQ(read.active, i == active ? 1u : 0u);
    EXPECT_EQ(read.cpuClockOffsetMhz, expected[i].cpuClockOffsetMhz);
    EXPECT_EQ(read.memoryClockOffsetMhz, expected[i].memoryClockOffsetMhz);
    EXPECT_EQ(read.vcoreOffsetMv, expected[i].vcoreOffsetMv);
    EXPECT_EQ(read.powerLimitWatts, expected[i].powerLimitWatts);
    EXPECT_EQ(read.fanProfile, expected[i].fanProfile);
  }
  // Balanced adds no offset: the active preset's offset moves the highest clock.
  EXPECT_EQ(board.maxClockKhz(), balancedMaxKhz + expected[active].cpuClockOffsetMhz * 1000);
}

std::string KickWriteName(const ::testing::TestParamInfo<KickWrite>& info) {
  return info.param.what;
}
void PrintTo(const KickWrite& write, std::ostream* out) { *out << write.what; }
INSTANTIATE_TEST_SUITE_P(Kick, KickWrites, ::testing::ValuesIn(kKickWrites), KickWriteName);

// --- The board as a whole -------------------------------------------------------------

// Every method of the service, in the simulated board's table and nothing
// else, answering only calls with its own number of arguments.
TEST(SimulatedBoard, EveryMethodOfTheServiceRefusesAnotherArgumentCount) {
  const struct {
    const char* method;
    std::size_t arguments;
  } kMethods[] = {
      {"iBREEZE_GetData", 2},
      {"iBREEZE_SetData", 3},
      {"iGetList", 3},
      {"iActivateDataPolling", 2},
      {"iGetItemData", 2},
      {"iCheckItemSupport", 1},
      {"iSENSOR_GetData", 3},
      {"iSENSOR_SetData", 2},
      {"iSENSOR_GetStatus", 0},
      {"iCPU_GetCpuStaticInfo", 1},
      {"iCPU_GetCpuDynamicInfo", 2},
      {"iOC_GetData", 3},
      {"iOC_SetData", 3},
      {"iKICK_GetData", 3},
      {"iKICK_SetData", 3},
      {"iChime_Init", 0},
      {"iChime_IsSupport", 1},
      {"iChime_GetStatus", 1},
      {"iChime_GetInfo", 6},
      {"iChime_SetStatus", 1},
      {"iChime_GetPlayStatus", 1},
      {"iChime_SetPlayStatus", 1},
      {"iChime_GetTimeSetting", 1},
      {"iChime_SetTimeSetting", 1},
      {"iTQ_Init", 0},
      {"iTQ_GetLevel", 1},
      {"iTQ_SetLevel", 1},
      {"iTQ_IsSupport", 1},
      {"iTQ_CheckOC", 1},
      {"iTQ_CheckReboot", 2},
      {"iDZ_Init", 0},
      {"iDZ_IsSupport", 1},
      {"iDZ_Enable", 0},
      {"iDZ_Disable", 0},
      {"iDZ_Wake", 0},
      {"iDZ_Sleep", 0},
      {"iDZ_Sound", 1},
      {"iDZ_Screen", 1},
      {"iDZ_CheckReboot", 1},
      {"iHS_IsSupport", 1},
      {"iHS_Wake", 0},
      {"iHS_Sleep", 0},
      {"iHS_CheckReboot", 2},
  };
  BoardClient board;
  std::vector<DISPID> found;
  for (const auto& method : kMethods) {
    SCOPED_TRACE(method.method);
    found.push_back(board.find(method.method));
    // The arguments are all plain zeros, even where a method wants a block or a variable. The
    // expected error is still the count, so the board has to check the count before the argument
    // types.
    board.run(
        {method.method, std::vector<Arg>(method.arguments + 1, U(0)), Fails(DISP_E_BADPARAMCOUNT)});
    // Without this guard, a method with no arguments would make the unsigned subtraction wrap and
    // ask for an enormous vector.
    if (method.arguments > 0) {
      board.run({method.method, std::vector<Arg>(method.arguments - 1, U(0)),
                 Fails(DISP_E_BADPARAMCOUNT)});
    }
  }
  // DISPIDs 1 to 43, each once, and none beyond: the table holds these
  // methods and no other.
  std::sort(found.begin(), found.end());
  // After sorting, a gap or a duplicate breaks the match: 1, 2, 2 fails at the third place, which
  // should hold 3.
  for (size_t i = 0; i < found.size(); ++i) EXPECT_EQ(found[i], static_cast<DISPID>(i + 1));
  EXPECT_EQ(board.call(static_cast<DISPID>(found.size() + 1), {}).answer.hr, DISP_E_MEMBERNOTFOUND);
}

// A call with a variable that refers to nothing fails before it writes any
// other; one with an argument of the wrong kind fails as such.
TEST(BoardMethods, MalformedCallsFailAndWriteNothing) {
  // The lists at the end name the variables that do refer to something and have to keep their
  // initial value. The null variable comes last in the overclocking row and first in the KICK row,
  // so the board has to check both before it writes either.
  const Step kCalls[] = {
      {"iOC_GetData", {Reply(), Var(), NullVar()}, Fails(E_POINTER), {kUntouchedVariable}},
      {"iKICK_GetData", {Reply(), NullVar(), Var()}, Fails(E_POINTER), {kUntouchedVariable}},
      {"iSENSOR_GetData", {Text(""), Reply(), NullVar()}, Fails(E_POINTER)},
      {"iGetItemData", {U(0), NullVar()}, Fails(E_POINTER)},
      {"iSENSOR_GetData", {U(0), Reply(), Var()}, Fails(DISP_E_TYPEMISMATCH), {kUntouchedVariable}},
      {"iBREEZE_SetData", {U(0), I(1), U(0)}, Fails(DISP_E_TYPEMISMATCH)},
      {"iGetItemData", {U(0), U(0)}, Fails(DISP_E_TYPEMISMATCH)},
  };
  BoardClient board;
  for (const Step& call : kCalls) board.run(call);
}

// Board state belongs to the method table, not to the object: two clients of one table see the
// same fans, while a client with another table does not.
TEST(BoardMethods, ObjectsOfOneTableShareTheBoardAndAnotherTableHasItsOwn) {
  const auto methods = sim::SimulatedBoard();
  BoardClient first(methods);
  BoardClient second(methods);
  BoardClient other;
  Fan fan = first.fans().at(2);
  // The mode stays as read, so the test relies on fan 2 reading back its stored duty, as a fan in
  // manual mode does.
  fan.dutyPercent = 93;
  ASSERT_EQ(first.writeFans({fan}, 1, PYLIX_SIM_FAN_WRITE_APPLY), 1);
  EXPECT_EQ(second.fans().at(2).dutyPercent, 93u);
  EXPECT_NE(other.fans().at(2).dutyPercent, 93u);
}

}  // namespace
