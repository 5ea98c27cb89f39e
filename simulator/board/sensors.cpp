// Sensors: records chosen by a name, alarm limits written back, and the
// status word of the alarms and the polling.
#include <cctype>

#include "simulator/board/board.h"
#include "simulator/families.h"

namespace sim {
namespace {

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// A kind's name, which chooses its sensors, and its unit.
struct KindWords {
  const char* name;
  const char* unit;
};

KindWords WordsOf(uint32_t kind) {
  switch (kind) {
    case PYLIX_SIM_SENSOR_TEMPERATURE:
      return {"Temperature", "C"};
    case PYLIX_SIM_SENSOR_VOLTAGE:
      return {"Voltage", "V"};
    case PYLIX_SIM_SENSOR_FAN_SPEED:
      return {"Fan", "RPM"};
  }
  return {"", ""};
}

// The empty name chooses every sensor, a kind's name ("Temperature",
// "Voltage", "Fan") every sensor of that kind, a sensor's name that sensor;
// case does not matter.
bool Chooses(const std::string& choice, const SensorModel& sensor) {
  return choice.empty() || SameText(choice, WordsOf(sensor.kind).name) ||
         SameText(choice, sensor.name);
}

uint32_t AlarmStatus(const SensorAlarm& alarm, int32_t value) {
  if (!alarm.enabled) return 0;
  return (value < alarm.low ? PYLIX_SIM_SENSOR_BELOW_LIMIT : 0) |
         (value > alarm.high ? PYLIX_SIM_SENSOR_ABOVE_LIMIT : 0);
}

PYLIX_SIM_SENSOR_RECORD MakeRecord(Board& board, size_t i) {
  const SensorModel& sensor = Sensors()[i];
  const bool isFan = sensor.kind == PYLIX_SIM_SENSOR_FAN_SPEED;
  PYLIX_SIM_SENSOR_RECORD record{};
  SetText(record.name, sensor.name);
  SetText(record.unit, WordsOf(sensor.kind).unit);
  SetText(record.location, sensor.location);
  record.index = static_cast<uint32_t>(i);
  record.kind = sensor.kind;
  record.value = board.takeSensorReading(i);
  record.divisor = isFan ? 1 : 1000;
  record.nominal = isFan ? 0 : sensor.nominal;
  record.minimum = board.extremes[i].minimum;
  record.maximum = board.extremes[i].maximum;
  const SensorAlarm& alarm = board.alarms[i];
  record.alarmLow = alarm.low;
  record.alarmHigh = alarm.high;
  record.alarmEnabled = alarm.enabled ? 1 : 0;
  record.status = AlarmStatus(alarm, record.value);
  return record;
}

Bytes SensorBlock(Board& board, const std::string& choice) {
  Bytes block;
  for (size_t i = 0; i < Sensors().size(); ++i) {
    if (Chooses(choice, Sensors()[i])) Append(block, MakeRecord(board, i));
  }
  return block;
}

bool IsValidWrite(const PYLIX_SIM_SENSOR_RECORD& record) {
  return record.index < Sensors().size() && TextOf(record.name) == Sensors()[record.index].name &&
         record.alarmLow <= record.alarmHigh && record.alarmEnabled <= 1;
}

// All records valid, or nothing is stored.
bool WriteAlarms(Board& board, const Bytes& block, int32_t count) {
  if (count < 1 || static_cast<size_t>(count) > Sensors().size()) return false;
  if (block.size() < static_cast<size_t>(count) * sizeof(PYLIX_SIM_SENSOR_RECORD)) return false;
  std::vector<PYLIX_SIM_SENSOR_RECORD> written;
  for (int32_t i = 0; i < count; ++i) {
    written.push_back(RecordAt<PYLIX_SIM_SENSOR_RECORD>(block, i));
    if (!IsValidWrite(written.back())) return false;
  }
  for (const PYLIX_SIM_SENSOR_RECORD& record : written) {
    board.alarms[record.index] = {record.alarmLow, record.alarmHigh, record.alarmEnabled != 0};
  }
  return true;
}

constexpr Method<Board> kSensorMethods[] = {
    {"iSENSOR_GetData", 3, &Board::getSensors},
    {"iSENSOR_SetData", 2, &Board::setSensors},
    {"iSENSOR_GetStatus", 0, &Board::getSensorStatus},
};

}  // namespace

// (name, reply, count) -> 1 when the name chose a sensor, else 0 (and no records).
void Board::getSensors(const MethodCall& call) {
  const Bytes block = SensorBlock(*this, call.text(1));
  call.setInt32(3, static_cast<int32_t>(block.size() / sizeof(PYLIX_SIM_SENSOR_RECORD)));
  call.reply(2, block);
  call.returnInt32(block.empty() ? 0 : 1);
}

// (block, count) -> 1 accepted, 0 refused.
void Board::setSensors(const MethodCall& call) {
  call.returnInt32(WriteAlarms(*this, call.bytes(1), call.int32(2)) ? 1 : 0);
}

// () -> the polling bits and, for each of the first 30 sensors, its alarm.
void Board::getSensorStatus(const MethodCall& call) {
  uint32_t status = (sensorClock.running() ? PYLIX_SIM_STATUS_SENSOR_POLLING : 0) |
                    (cpuClock.running() ? PYLIX_SIM_STATUS_CPU_POLLING : 0);
  for (size_t i = 0; i < Sensors().size() && i < 30; ++i) {
    if (AlarmStatus(alarms[i], takeSensorReading(i))) status |= 1u << i;
  }
  call.returnUInt32(status);
}

void AddSensorMethods(MethodTable& table, const std::shared_ptr<Board>& board) {
  AddMethods(table, board, kSensorMethods);
}

}  // namespace sim
