/*
 * Scripts the fake service by method name with raw bytes of the simulated board's records, and
 * checks what the collectors make of them. The constructor describes a whole board, after which a
 * test can change single answers or make a method fail. scriptBoard() starts over: it resets the
 * fake and forgets the call counts together, because the counts are positions in the fake's log.
 * PartText() and ExpectGolden() then turn a snapshot into metrics text and compare it with the
 * expected one.
 */
#include "tests/exporter/scripted_board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "pylix_simulated_board.h"

namespace exporter_test {
namespace {

using Answer = testing_support::ScriptedAnswer;
using testing_support::Variant;
using Bytes = std::vector<uint8_t>;

// Fills the whole field with zeros first, so the record's bytes are the same every time. At most N
// - 1 characters are copied: a longer text is cut and still ends in a zero.
template <size_t N>
void SetText(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  std::strncpy(field, text, N - 1);
}

// The records are copied byte for byte, one after the other without a header, so Record must be a
// plain struct without pointers of its own.
template <typename Record>
Bytes BytesOf(const std::vector<Record>& records) {
  Bytes bytes(records.size() * sizeof(Record));
  // An empty vector may give a null pointer, which memcpy must not get even for zero bytes.
  if (!bytes.empty()) std::memcpy(bytes.data(), records.data(), bytes.size());
  return bytes;
}

PYLIX_SIM_SENSOR_RECORD Sensor(uint32_t index, const char* name, const char* location,
                               uint32_t kind, int32_t value, int32_t divisor, uint32_t alarmEnabled,
                               uint32_t status) {
  PYLIX_SIM_SENSOR_RECORD sensor{};
  SetText(sensor.name, name);
  SetText(sensor.location, location);
  sensor.index = index;
  sensor.kind = kind;
  sensor.value = value;
  sensor.divisor = divisor;
  sensor.alarmEnabled = alarmEnabled;
  sensor.status = status;
  return sensor;
}

PYLIX_SIM_FAN_RECORD Fan(uint32_t index, const char* name, uint32_t speedRpm,
                         uint32_t dutyPercent) {
  PYLIX_SIM_FAN_RECORD fan{};
  SetText(fan.name, name);
  fan.index = index;
  fan.speedRpm = speedRpm;
  fan.dutyPercent = dutyPercent;
  return fan;
}

Answer Returning(Variant result, std::vector<int32_t> references = {}) {
  Answer answer;
  answer.result = result;
  answer.references = std::move(references);
  return answer;
}

// The reply carries the record bytes; the references carry numbers handed back beside the result,
// such as the count of records.
Answer Replying(Variant result, Bytes reply, std::vector<int32_t> references = {}) {
  Answer answer = Returning(result, std::move(references));
  answer.reply = std::move(reply);
  return answer;
}

}  // namespace

ScriptedBoard::ScriptedBoard() { scriptBoard(); }

void ScriptedBoard::scriptCpu(const char* name, uint32_t cores) {
  PYLIX_SIM_CPU_STATIC_INFO cpu{};
  SetText(cpu.name, name);
  cpu.coreCount = cores;
  cpu.threadCount = 2 * cores;
  fake().script("iCPU_GetCpuStaticInfo", Replying(Variant::Int(1), BytesOf(std::vector{cpu})));
}

void ScriptedBoard::scriptNames(const std::vector<const char*>& names) {
  Bytes entries;
  for (const char* name : names) {
    // Each name takes one slot of fixed size, padded with zeros, so entry i starts at i *
    // PYLIX_NAME_ENTRY_SIZE.
    char entry[PYLIX_NAME_ENTRY_SIZE] = {};
    std::strncpy(entry, name, sizeof entry - 1);
    entries.insert(entries.end(), entry, entry + sizeof entry);
  }
  fake().script("iGetList", Replying(Variant::Int(static_cast<LONG>(names.size())), entries));
}

// The index is the number of fans already added, so the names get 0, 1, 2 and so on; speed and
// duty are alike for all.
void ScriptedBoard::scriptFans(const std::vector<const char*>& names) {
  std::vector<PYLIX_SIM_FAN_RECORD> fans;
  for (const char* name : names)
    fans.push_back(Fan(static_cast<uint32_t>(fans.size()), name, 1000, 40));
  fake().script("iBREEZE_GetData",
                Replying(Variant::Int(1), BytesOf(fans), {static_cast<int32_t>(fans.size())}));
}

// Counts only the log lines added since this method was last asked about. If the log had 5 lines
// then and has 8 now, the lines at 5, 6 and 7 are looked at. Other methods keep their own
// positions.
int ScriptedBoard::callsOf(const std::string& method) {
  const std::vector<std::string> log = fake().log();
  const size_t seen = std::min(counted_[method], log.size());
  counted_[method] = log.size();
  // The bracket belongs to the match, so a method whose name merely begins with this one is not
  // counted.
  return static_cast<int>(
      std::count_if(log.begin() + seen, log.end(),
                    [&](const std::string& line) { return line.rfind(method + "(", 0) == 0; }));
}

void ScriptedBoard::scriptBoard() {
  fake().reset();
  counted_.clear();
  scriptCpu(PYLIX_SIM_CPU_NAME, 1);
  // The fake answers every list alike: the items' names, whose first two are
  // the first two sensors'.
  scriptNames({"CPU Package", "+12V", "CPU Clock"});
  // The top bit is set, so the cast makes this a negative LONG, -2147483646.
  fake().script("iSENSOR_GetStatus", Returning(Variant::Int(static_cast<LONG>(0x80000002u))));

  // With their divisors the first two read 47.25 and 12.84; the second lies above its high limit
  // of 12.6, as its status says. The quotes and the backslash in the third name test the escaping
  // of labels.
  std::vector<PYLIX_SIM_SENSOR_RECORD> sensors = {
      Sensor(0, "CPU Package", "CPU", PYLIX_SIM_SENSOR_TEMPERATURE, 47250, 1000, 1, 0),
      Sensor(1, "+12V", "Board", PYLIX_SIM_SENSOR_VOLTAGE, 12840, 1000, 1,
             PYLIX_SIM_SENSOR_ABOVE_LIMIT),
      // An alarm that is off reports nothing, whatever its status bits.
      Sensor(2, "Pump \"P\"\\1", "CPU", PYLIX_SIM_SENSOR_FAN_SPEED, 2950, 1, 0,
             PYLIX_SIM_SENSOR_BELOW_LIMIT),
      // No divisor: no reading, but its alarm still counts.
      Sensor(3, "Unwired", "Case", PYLIX_SIM_SENSOR_TEMPERATURE, 5, 0, 1,
             PYLIX_SIM_SENSOR_BELOW_LIMIT),
  };
  // Alarm limits, raw as the readings are, each low one apart from its high one.
  const int32_t limits[][2] = {{-10500, 95500}, {11400, 12600}, {300, 4800}, {1, 2}};
  // Row i of the limits belongs to sensor i, so a sensor added above needs its row at the same
  // place.
  for (size_t i = 0; i < sensors.size(); ++i) {
    sensors[i].alarmLow = limits[i][0];
    sensors[i].alarmHigh = limits[i][1];
  }
  fake().script("iSENSOR_GetData", Replying(Variant::Int(1), BytesOf(sensors),
                                            {static_cast<int32_t>(sensors.size())}));

  const std::vector<PYLIX_SIM_FAN_RECORD> fans = {Fan(0, "CPU Fan", 1180, 45),
                                                  Fan(1, "Fan\nB", 0, 0)};
  fake().script("iBREEZE_GetData",
                Replying(Variant::Int(1), BytesOf(fans), {static_cast<int32_t>(fans.size())}));

  // The figures are in small units and not round, so a wrong scale shows: 375 permille is 37.5
  // percent, 1185 mV is 1.185 V.
  PYLIX_SIM_CPU_DYNAMIC_INFO core{};
  SetText(core.label, "Core 0");
  core.clockKhz = 4200000;
  core.loadPermille = 375;
  core.temperatureMilliC = 61500;
  core.voltageMv = 1185;
  core.powerMw = 12250;
  fake().script("iCPU_GetCpuDynamicInfo", Replying(Variant::Int(1), BytesOf(std::vector{core})));

  fake().script("iCheckItemSupport", Returning(Variant::Bool(true)));
  fake().script("iGetItemData", Returning(Variant::Int(1), {4150}));
}

void ScriptedBoard::fail(const std::string& method, HRESULT hr) {
  Answer answer;
  answer.failure = hr;
  fake().script(method, answer);
}

std::string PartText(const exporter::Snapshot& snapshot, const char* collector) {
  exporter::MetricWriter out;
  for (const exporter::Snapshot::Part& part : snapshot.parts) {
    // Compared as strings, because two equal names need not share one pointer.
    if (std::string(part.collector) == collector) part.collected->Write(out);
  }
  return out.text();
}

void ExpectGolden(const std::string& actual, const char* golden, const char* name) {
  if (actual == golden) return;
  const std::string file = std::string(name) + ".actual.inc";
  // Binary mode keeps the line ends as they are; text mode on Windows would write a carriage
  // return before each newline.
  if (FILE* out = std::fopen(file.c_str(), "wb")) {
    std::fprintf(out, "R\"golden(%s)golden\"\n", actual.c_str());
    std::fclose(out);
  }
  std::istringstream got(actual), expected(golden);
  std::string left, right;
  int line = 1;
  for (;; ++line) {
    const bool moreGot = static_cast<bool>(std::getline(got, left));
    const bool moreExpected = static_cast<bool>(std::getline(expected, right));
    if (!moreGot || !moreExpected || left != right) {
      if (!moreGot) left = "(end)";
      if (!moreExpected) right = "(end)";
      break;
    }
  }
  ADD_FAILURE() << name << ", line " << line << ": got '" << left << "', expected '" << right
                << "' (the whole text is in " << file << ")";
}

}  // namespace exporter_test
