// A board recorded and replayed, through the real pylix.dll: the simulator and
// the recording fake (set up to answer other VARIANT types and to fail some
// methods) recorded with pylix_probe record, then replayed by the simulator
// (/regserver /replay, started by pylix through EXEPATH). Every read export
// answers the same against the replay as against the live provider, byte for
// byte, failures included; the samples play in rounds; and recording the
// replay gives the recording back.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "provider/method_shapes.h"
#include "provider/presence.h"
#include "pylix.h"
#include "pylix_simulated_board.h"
#include "recording/recording.h"
#include "tests/support/caller/export_table.h"
#include "tests/support/caller/structured_exception.h"
#include "tests/support/fake_provider/session.h"
#include "tests/support/process/processes.h"
#include "tests/support/process/start_process.h"
#include "tests/support/recording/recording_support.h"
#include "win/owners.h"

namespace {

using recording::Json;
using testing_support::BesideThisProgram;
using testing_support::RecordedCallsOf;
using testing_support::RunSimulator;
using testing_support::SentNumber;
using testing_support::SentText;

constexpr DWORD kProgramTimeoutMs = 120000;

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

using testing_support::RecordingFile;

Json Read(const RecordingFile& file) { return recording::ParseRecording(file.text()); }

// pylix_probe record into `file`: its exit status.
DWORD Record(const RecordingFile& file, unsigned samples, unsigned intervalMs) {
  return testing_support::RunToEnd(L"\"" + BesideThisProgram(L"pylix_probe.exe") +
                                       L"\" record --out \"" + Wide(file.path()) +
                                       L"\" --samples " + std::to_wstring(samples) +
                                       L" --interval-ms " + std::to_wstring(intervalMs),
                                   kProgramTimeoutMs)
      .status;
}

void Replay(const RecordingFile& file) {
  ASSERT_EQ(RunSimulator(L"/stop"), 0u);
  ASSERT_EQ(RunSimulator(L"/regserver /replay \"" + Wide(file.path()) + L"\""), 0u);
}

// --- Every read export, driven with a recorded call's arguments ------------------------

// What an export left: its result or its failure, and the caller's variables
// and memory after it.
struct Outcome {
  testing_support::Raised raised;
  int64_t value = 0;
  std::vector<int64_t> variables;
  std::vector<uint8_t> memory;

  // Everything but the memory, readable.
  std::string text() const {
    std::string shown = raised.raised
                            ? "failed: kind " + std::to_string(raised.kind) + ", HRESULT " +
                                  std::to_string(static_cast<unsigned long>(raised.hr)) + ", \"" +
                                  raised.message + "\""
                            : "returned " + std::to_string(value);
    shown += "; variables";
    for (int64_t variable : variables) shown += " " + std::to_string(variable);
    return shown;
  }
};

// Where two outcomes' memory first differs, or "the same".
std::string MemoryDifference(const Outcome& got, const Outcome& expected) {
  if (got.memory == expected.memory) return "the same";
  size_t at = 0;
  while (at < got.memory.size() && at < expected.memory.size() &&
         got.memory[at] == expected.memory[at])
    ++at;
  return "different from byte " + std::to_string(at);
}

// The caller's side of one export call: its variables (set from what the
// recorded call sent) and memory for every block and name it copies.
class Caller {
 public:
  static constexpr size_t kMemory = 64 * 1024;
  static constexpr size_t kNames = 256;

  explicit Caller(const Json& call)
      : call_(call), memory_(kMemory, 0xEE), names_(kNames * PYLIX_NAME_ENTRY_SIZE, 0xEE) {
    for (size_t i = 0; i < kNames; ++i) table_[i] = &names_[i * PYLIX_NAME_ENTRY_SIZE];
  }

  // The number that slot `slot` sent; a variable holding it.
  UINT32 word(size_t slot) const { return static_cast<UINT32>(SentNumber(call_, slot)); }
  INT32* i32(size_t slot) { return reinterpret_cast<INT32*>(variable(slot)); }
  UINT32* u32(size_t slot) { return variable(slot); }
  std::string text(size_t slot) const { return SentText(call_, slot); }
  void* memory() { return memory_.data(); }
  char*** names() {
    tableStart_ = table_;
    return &tableStart_;
  }

  Outcome outcome(const testing_support::Raised& raised, int64_t value) const {
    Outcome made{raised, raised.raised ? 0 : value, {}, memory_};
    for (const auto& [slot, held] : variables_)
      made.variables.push_back(static_cast<int32_t>(held));
    made.memory.insert(made.memory.end(), names_.begin(), names_.end());
    return made;
  }

 private:
  UINT32* variable(size_t slot) {
    auto [at, added] = variables_.emplace(slot, word(slot));
    return &at->second;
  }

  const Json& call_;
  std::vector<uint8_t> memory_;
  std::vector<char> names_;
  char* table_[kNames];
  char** tableStart_ = nullptr;
  std::map<size_t, UINT32> variables_;
};

using Driver = std::function<int64_t(Caller&)>;

// Every export that reads or initialises, called as a recorded call of its
// method was sent.
const std::map<std::string, Driver>& Drivers() {
  static const std::map<std::string, Driver> drivers = {
      // clang-format off
      {"SPAPI_BREEZE_GetData", [](Caller& c) { return SPAPI_BREEZE_GetData(c.memory(), c.i32(2)); }},
      {"SPAPI_GENERAL_GetList",
       [](Caller& c) {
         // The count first, so that the table always has room for the names.
         char** none = nullptr;
         const INT32 count = SPAPI_GENERAL_GetList(c.word(1), &none, c.word(3));
         if (count < 0 || count > static_cast<INT32>(Caller::kNames)) return int64_t{count};
         return int64_t{SPAPI_GENERAL_GetList(c.word(1), c.names(), c.word(3))};
       }},
      {"SPAPI_OC_GetData", [](Caller& c) { return SPAPI_OC_GetData(c.memory(), c.i32(2), c.u32(3)); }},
      {"SPAPI_SENSOR_GetData",
       [](Caller& c) { return SPAPI_SENSOR_GetData(c.text(1).c_str(), c.memory(), c.i32(3)); }},
      {"SPAPI_SENSOR_GetStatus", [](Caller&) { return int64_t{SPAPI_SENSOR_GetStatus()}; }},
      {"SPAPI_CPU_GetCpuStaticInfo", [](Caller& c) { return SPAPI_CPU_GetCpuStaticInfo(c.memory()); }},
      {"SPAPI_CPU_GetCpuDynamicInfo",
       [](Caller& c) { return SPAPI_CPU_GetCpuDynamicInfo(c.memory(), c.word(2)); }},
      {"SPAPI_GetItemCurrentValue", [](Caller& c) { return SPAPI_GetItemCurrentValue(c.word(1), c.i32(2)); }},
      {"SPAPI_CheckItemSupport", [](Caller& c) { return int64_t{SPAPI_CheckItemSupport(c.word(1))}; }},
      {"ChimeInit", [](Caller&) { return ChimeInit(); }},
      {"ChimeIsSupport", [](Caller& c) { return ChimeIsSupport(c.u32(1)); }},
      {"ChimeGetStatus", [](Caller& c) { return ChimeGetStatus(c.u32(1)); }},
      {"ChimeGetInfo",
       [](Caller& c) { return ChimeGetInfo(c.word(1), c.memory(), c.word(3), c.u32(4), c.u32(5), c.u32(6)); }},
      {"ChimeGetPlayStatus", [](Caller& c) { return ChimeGetPlayStatus(c.memory()); }},
      {"ChimeGetTimeSetting", [](Caller& c) { return ChimeGetTimeSetting(c.memory()); }},
      {"TorqueInit", [](Caller&) { return TorqueInit(); }},
      {"TorqueGetLevel", [](Caller& c) { return TorqueGetLevel(c.u32(1)); }},
      {"TorqueIsSupport", [](Caller& c) { return TorqueIsSupport(c.u32(1)); }},
      {"TorqueCheckOC", [](Caller& c) { return TorqueCheckOC(c.u32(1)); }},
      {"TorqueCheckReboot", [](Caller& c) { return TorqueCheckReboot(c.word(1), c.u32(2)); }},
      {"SPAPI_KICK_GetData", [](Caller& c) { return SPAPI_KICK_GetData(c.memory(), c.i32(2), c.u32(3)); }},
      {"DozeInit", [](Caller&) { return DozeInit(); }},
      {"DozeIsSupport", [](Caller& c) { return DozeIsSupport(c.u32(1)); }},
      {"DozeCheckReboot", [](Caller& c) { return DozeCheckReboot(c.u32(1)); }},
      {"HushIsSupport", [](Caller& c) { return HushIsSupport(c.u32(1)); }},
      {"HushCheckReboot", [](Caller& c) { return HushCheckReboot(c.word(1), c.u32(2)); }},
      // clang-format on
  };
  return drivers;
}

const char* ExportOf(const Json& call) {
  const std::string method = call["method"].get<std::string>();
  const provider::MethodShape* shape = provider::ShapeOfMethod(method.c_str());
  return shape ? shape->exportName : "?";
}

// The export of every call of `recording`, driven with its arguments, in order.
std::vector<Outcome> DriveEveryCall(const Json& recording) {
  std::vector<Outcome> outcomes;
  for (const Json* call : RecordedCallsOf(recording)) {
    const auto driver = Drivers().find(ExportOf(*call));
    if (driver == Drivers().end()) {
      ADD_FAILURE() << "no driver for " << call->dump();
      continue;
    }
    Caller caller(*call);
    int64_t value = 0;
    const testing_support::Raised raised =
        testing_support::CatchStructured([&] { value = driver->second(caller); });
    outcomes.push_back(caller.outcome(raised, value));
  }
  return outcomes;
}

void ExpectTheSame(const Json& recording, const std::vector<Outcome>& live,
                   const std::vector<Outcome>& replayed) {
  const std::vector<const Json*> calls = RecordedCallsOf(recording);
  ASSERT_EQ(live.size(), calls.size());
  ASSERT_EQ(replayed.size(), calls.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    const std::string call =
        std::string(ExportOf(*calls[i])) + " sent as " + (*calls[i])["arguments"].dump();
    EXPECT_EQ(replayed[i].text(), live[i].text()) << call;
    EXPECT_EQ(MemoryDifference(replayed[i], live[i]), "the same") << call;
  }
}

TEST(ReplayDrivers, EveryExportThatReadsOrInitialisesHasOneAndNoOtherHasAny) {
  std::set<std::string> reads;
  for (const testing_support::TableExport& row : testing_support::ExportTable()) {
    const provider::MethodShape* shape = provider::ShapeOfExport(row.name);
    ASSERT_NE(shape, nullptr) << row.name;
    if (shape->access == provider::Access::Read || shape->access == provider::Access::Init)
      reads.insert(row.name);
  }
  std::set<std::string> driven;
  for (const auto& [name, driver] : Drivers()) driven.insert(name);
  EXPECT_EQ(driven, reads);
}

// Each test starts and ends with no service provider running and the
// simulator registered as the other tests expect it.
class ReplayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(RunSimulator(L"/regserver"), 0u); }
  void SetUp() override {
    ASSERT_EQ(RunSimulator(L"/stop"), 0u);
    ASSERT_FALSE(provider::PresenceEventExists()) << "another service provider is running";
    // A copy COM started for a test before may still wait for a simulator
    // that is gone; pylix would wait for it as for a start under way.
    testing_support::KillProcessesNamed({L"pylix_simulator.exe"});
  }
  void TearDown() override {
    EXPECT_EQ(RunSimulator(L"/stop"), 0u);
    EXPECT_EQ(RunSimulator(L"/regserver"), 0u);
    EXPECT_FALSE(provider::PresenceEventExists()) << "a service provider is still running";
  }

  win::ComApartment com;
};

// The exports of every recorded call of `recording` all answered.
std::set<std::string> ExportsCalled(const Json& recording) {
  std::set<std::string> called;
  for (const Json* call : RecordedCallsOf(recording)) called.insert(ExportOf(*call));
  return called;
}

TEST_F(ReplayTest, EveryReadExportAnswersTheSameAgainstTheReplayAsAgainstTheLiveSimulator) {
  // Readings held still, so that the live board answers as it was recorded.
  ASSERT_EQ(SPAPI_GENERAL_ActivateDataPolling(PYLIX_SIM_POLL_ALL, 0), 1);
  RecordingFile file;
  ASSERT_EQ(Record(file, 2, 10), 0u);
  const Json recording = Read(file);
  const std::vector<Outcome> live = DriveEveryCall(recording);

  Replay(file);
  const std::vector<Outcome> replayed = DriveEveryCall(recording);
  ExpectTheSame(recording, live, replayed);
  std::set<std::string> reads;
  for (const auto& [name, driver] : Drivers()) reads.insert(name);
  EXPECT_EQ(ExportsCalled(recording), reads) << "every read export was compared";

  // Recorded again from a replay started afresh: the same recording.
  ASSERT_EQ(RunSimulator(L"/stop"), 0u);
  RecordingFile again;
  ASSERT_EQ(Record(again, 2, 10), 0u);
  testing_support::ExpectSameAnswers(Read(again), recording);
}

// The recorded value that `method`'s `skip`-th call of sample `sample` left.
const Json& SampleCall(const Json& recording, size_t sample, const std::string& method,
                       size_t skip = 0) {
  for (const Json& call : recording["samples"][sample]["calls"]) {
    if (call["method"] == method && skip-- == 0) return call;
  }
  throw std::runtime_error(method + " is not in sample " + std::to_string(sample));
}

std::vector<uint8_t> ReplyBytes(const Json& call, size_t slot) {
  return recording::BytesOfHex(
      call["after"][slot - 1]["value"]["array"]["bytes"].get<std::string>());
}

TEST_F(ReplayTest, TheSamplesPlayOneARoundThroughPylixAndTheLastIsHeld) {
  RecordingFile file;
  ASSERT_EQ(Record(file, 3, 400), 0u);
  const Json recording = Read(file);
  ASSERT_EQ(recording["samples"].size(), 3u);
  for (size_t sample = 1; sample < 3; ++sample) {
    ASSERT_NE(ReplyBytes(SampleCall(recording, sample, "iSENSOR_GetData", 1), 2),
              ReplyBytes(SampleCall(recording, sample - 1, "iSENSOR_GetData", 1), 2))
        << "the readings did not move between samples " << sample - 1 << " and " << sample;
  }
  Replay(file);
  for (size_t round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const size_t sample = round < 3 ? round : 2;
    EXPECT_EQ(SPAPI_SENSOR_GetStatus(),
              SampleCall(recording, sample, "iSENSOR_GetStatus")["result"]["value"]);
    INT32 count = 0;
    EXPECT_EQ(SPAPI_SENSOR_GetData("", nullptr, &count), 1);
    std::vector<uint8_t> records(static_cast<size_t>(count) * PYLIX_SENSOR_RECORD_SIZE);
    EXPECT_EQ(SPAPI_SENSOR_GetData("", records.data(), &count), 1);
    EXPECT_EQ(records, ReplyBytes(SampleCall(recording, sample, "iSENSOR_GetData", 1), 2));
    for (UINT32 item = 0; item < 16; ++item) {
      INT32 value = 0;
      EXPECT_EQ(SPAPI_GetItemCurrentValue(item, &value), 1);
      EXPECT_EQ(value, SampleCall(recording, sample, "iGetItemData", item)["after"][1]["value"])
          << item;
    }
  }
  // A call the recording does not hold: the automation failure, not made-up data.
  INT32 value = 0;
  const testing_support::Raised raised =
      testing_support::CatchStructured([&] { SPAPI_GetItemCurrentValue(999, &value); });
  EXPECT_TRUE(raised.raised);
  EXPECT_EQ(raised.kind, static_cast<ULONG_PTR>(PYLIX_FAILURE_AUTOMATION));
  EXPECT_EQ(raised.hr, DISP_E_EXCEPTION);
}

// --- A provider that is not the simulator ----------------------------------------

// The recording fake as the service, scripted to answer other types, records
// that do not fit and failures of several kinds.
class FakeReplayTest : public ReplayTest {
 protected:
  void SetUp() override {
    ReplayTest::SetUp();
    ASSERT_NO_THROW(fake_.emplace(testing_support::FakeVariant::OutOfProcess));
  }
  void TearDown() override {
    fake_.reset();
    ReplayTest::TearDown();
  }
  void script(const std::string& method, const testing_support::ScriptedAnswer& answer) {
    fake_->control().script(method, answer);
  }

  std::optional<testing_support::FakeProviderSession> fake_;
};

testing_support::Variant Of(VARTYPE type, std::function<void(VARIANT&)> fill) {
  testing_support::Variant made;
  made.addr()->vt = type;
  fill(*made.addr());
  return made;
}

std::vector<uint8_t> Numbered(size_t size, uint8_t first) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

TEST_F(FakeReplayTest, EveryReadExportsOutcomeIsTheSameLiveAndReplayedFailuresIncluded) {
  testing_support::ScriptedAnswer answer;
  answer.result = testing_support::Variant::Int(2);
  answer.reply = Numbered(2 * PYLIX_NAME_ENTRY_SIZE, 0x41);
  script("iGetList", answer);  // Names of its own.
  answer = {};
  answer.result =
      testing_support::Variant::Bool(true);  // VT_BOOL where the simulator answers VT_I4.
  script("iCheckItemSupport", answer);
  answer = {};
  answer.result = testing_support::Variant::Text(L"7");  // A text that converts.
  script("iSENSOR_GetStatus", answer);
  answer = {};
  answer.result = testing_support::Variant::Text(L"x");  // A text that does not.
  answer.references = {-5};
  script("iGetItemData", answer);
  answer = {};
  answer.result = Of(VT_R8, [](VARIANT& v) { v.dblVal = 2.0; });
  answer.references = {1, 7};
  answer.reply = Numbered(PYLIX_KICK_RECORD_SIZE, 0x10);
  script("iKICK_GetData", answer);
  answer = {};
  answer.references = {3};
  answer.reply = Numbered(3 * PYLIX_SENSOR_RECORD_SIZE - 10, 0x20);  // Shorter than three records.
  script("iSENSOR_GetData", answer);
  answer = {};
  answer.references = {2};
  answer.reply = Numbered(2 * PYLIX_FAN_RECORD_SIZE, 0x80);
  script("iBREEZE_GetData", answer);
  answer = {};
  answer.result = testing_support::Variant::Int(1);
  answer.reply = Numbered(PYLIX_CPU_STATIC_INFO_SIZE, 0x30);
  script("iCPU_GetCpuStaticInfo", answer);
  answer = {};
  answer.result = Of(VT_UI2, [](VARIANT& v) { v.uiVal = 33; });
  answer.references = {4, 5, 6};
  answer.reply = Numbered(PYLIX_SIM_CHIME_IDENTITY_SIZE, 0x50);
  script("iChime_GetInfo", answer);
  answer = {};
  answer.result = Of(VT_I8, [](VARIANT& v) { v.llVal = 1ll << 40; });
  script("iDZ_IsSupport", answer);
  answer = {};
  answer.failure = E_ACCESSDENIED;
  script("iTQ_GetLevel", answer);
  answer = {};
  answer.failure = DISP_E_EXCEPTION;
  answer.exceptionSource = L"Board service";
  answer.exceptionDescription = L"overclocking is locked";
  answer.exceptionCode = static_cast<SCODE>(0x80041234);
  script("iOC_GetData", answer);
  answer = {};
  answer.failure = DISP_E_TYPEMISMATCH;
  script("iHS_CheckReboot", answer);

  RecordingFile file;
  ASSERT_EQ(Record(file, 2, 10), 3u) << "the recorder says that calls failed";
  const Json recording = Read(file);
  const std::vector<Outcome> live = DriveEveryCall(recording);
  // What the comparison covers: values of other types and failures of
  // several kinds (automation with and without the service's exception,
  // a result that does not convert, a reply shorter than its records).
  std::set<std::string> kinds;
  for (const Outcome& outcome : live) {
    if (outcome.raised.raised)
      kinds.insert(std::to_string(outcome.raised.kind) + "/" + std::to_string(outcome.raised.hr));
  }
  for (const std::string& expected :
       {std::to_string(PYLIX_FAILURE_AUTOMATION) + "/" + std::to_string(E_ACCESSDENIED),
        std::to_string(PYLIX_FAILURE_AUTOMATION) + "/" + std::to_string(DISP_E_EXCEPTION),
        std::to_string(PYLIX_FAILURE_AUTOMATION) + "/" + std::to_string(DISP_E_TYPEMISMATCH),
        std::to_string(PYLIX_FAILURE_VARIANT) + "/" + std::to_string(DISP_E_TYPEMISMATCH),
        std::to_string(PYLIX_FAILURE_CONTRACT)}) {
    bool found = false;
    for (const std::string& kind : kinds) found |= kind.rfind(expected, 0) == 0;
    EXPECT_TRUE(found) << "no failure " << expected << " among the live outcomes";
  }

  fake_.reset();  // The fake's local server gone.
  Replay(file);
  const std::vector<Outcome> replayed = DriveEveryCall(recording);
  ExpectTheSame(recording, live, replayed);

  // Recorded again from the replay: the same recording, the service's
  // exception texts and every other type included.
  ASSERT_EQ(RunSimulator(L"/stop"), 0u);
  RecordingFile again;
  ASSERT_EQ(Record(again, 2, 10), 3u);
  testing_support::ExpectSameAnswers(Read(again), recording);
}

}  // namespace
