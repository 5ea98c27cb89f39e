#include "tests/exporter/scripted_board.h"

#include <cstring>
#include <sstream>
#include <vector>

#include "pylix_simulated_board.h"

namespace exporter_test {
namespace {

using fake::Answer;
using fake::Variant;
using Bytes = std::vector<uint8_t>;

template <size_t N>
void SetText(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  std::strncpy(field, text, N - 1);
}

template <typename Record>
Bytes BytesOf(const std::vector<Record>& records) {
  Bytes bytes(records.size() * sizeof(Record));
  if (!bytes.empty()) std::memcpy(bytes.data(), records.data(), bytes.size());
  return bytes;
}

PYLIX_SIM_SENSOR_RECORD Sensor(uint32_t index, const char* name, const char* location, uint32_t kind,
                               int32_t value, int32_t divisor, uint32_t alarmEnabled, uint32_t status) {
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

PYLIX_SIM_FAN_RECORD Fan(uint32_t index, const char* name, uint32_t speedRpm, uint32_t dutyPercent) {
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

Answer Replying(Variant result, Bytes reply, std::vector<int32_t> references = {}) {
  Answer answer = Returning(result, std::move(references));
  answer.reply = std::move(reply);
  return answer;
}

}  // namespace

ScriptedBoard::ScriptedBoard() { scriptBoard(); }

void ScriptedBoard::scriptBoard() {
  fake().reset();
  PYLIX_SIM_CPU_STATIC_INFO cpu{};
  SetText(cpu.name, PYLIX_SIM_CPU_NAME);
  cpu.coreCount = 1;
  cpu.threadCount = 2;
  fake().script("iCPU_GetCpuStaticInfo", Replying(Variant::Int(1), BytesOf(std::vector{cpu})));

  // The fake answers every list alike: the items' names, whose first two are
  // the first two sensors'.
  Bytes names;
  for (const char* name : {"CPU Package", "+12V", "CPU Clock"}) {
    char entry[PYLIX_NAME_ENTRY_SIZE] = {};
    std::strncpy(entry, name, sizeof entry - 1);
    names.insert(names.end(), entry, entry + sizeof entry);
  }
  fake().script("iGetList", Replying(Variant::Int(3), names));
  fake().script("iSENSOR_GetStatus", Returning(Variant::Int(static_cast<LONG>(0x80000002u))));

  const std::vector<PYLIX_SIM_SENSOR_RECORD> sensors = {
      Sensor(0, "CPU Package", "CPU", PYLIX_SIM_SENSOR_TEMPERATURE, 47250, 1000, 1, 0),
      Sensor(1, "+12V", "Board", PYLIX_SIM_SENSOR_VOLTAGE, 12840, 1000, 1, PYLIX_SIM_SENSOR_ABOVE_LIMIT),
      // An alarm that is off reports nothing, whatever its status bits.
      Sensor(2, "Pump \"P\"\\1", "CPU", PYLIX_SIM_SENSOR_FAN_SPEED, 2950, 1, 0, PYLIX_SIM_SENSOR_BELOW_LIMIT),
      // No divisor: no reading, but its alarm still counts.
      Sensor(3, "Unwired", "Case", PYLIX_SIM_SENSOR_TEMPERATURE, 5, 0, 1, PYLIX_SIM_SENSOR_BELOW_LIMIT),
  };
  fake().script("iSENSOR_GetData",
                Replying(Variant::Int(1), BytesOf(sensors), {static_cast<int32_t>(sensors.size())}));

  const std::vector<PYLIX_SIM_FAN_RECORD> fans = {Fan(0, "CPU Fan", 1180, 45), Fan(1, "Fan\nB", 0, 0)};
  fake().script("iBREEZE_GetData",
                Replying(Variant::Int(1), BytesOf(fans), {static_cast<int32_t>(fans.size())}));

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

std::string FirstDifference(const std::string& actual, const std::string& expected) {
  std::istringstream a(actual), e(expected);
  std::string left, right;
  for (int line = 1;; ++line) {
    const bool moreA = static_cast<bool>(std::getline(a, left));
    const bool moreE = static_cast<bool>(std::getline(e, right));
    if (!moreA && !moreE) return "no difference";
    if (!moreA || !moreE || left != right) {
      return "line " + std::to_string(line) + ": got '" + (moreA ? left : "(end)") + "', expected '" +
             (moreE ? right : "(end)") + "'";
    }
  }
}

}  // namespace exporter_test
