// Sensors: records chosen by a name, alarm limits written back, and the
// status word of the alarms and the polling.
#include <cctype>

#include "simulator/board.h"
#include "simulator/families.h"

namespace sim {
namespace {

// Lengths are compared first, so one index serves both strings. The casts to unsigned char matter
// because tolower is undefined for a negative char.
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

// Chooses matches a client's choice against these names too, so changing one changes what a client
// may ask for.
const char* KindName(SensorKind kind) {
  switch (kind) {
    case SensorKind::Temperature:
      return "Temperature";
    case SensorKind::Voltage:
      return "Voltage";
    case SensorKind::FanSpeed:
      return "Fan";
  }
  return "";
}

// The empty name chooses every sensor, a kind's name ("Temperature",
// "Voltage", "Fan") every sensor of that kind, a sensor's name that sensor;
// case does not matter.
bool Chooses(const std::string& choice, const SensorModel& sensor) {
  return choice.empty() || SameText(choice, KindName(sensor.kind)) || SameText(choice, sensor.name);
}

// Both limits belong to the allowed range: with low 10 and high 20, a value of 20 gives 0 and 21
// sets the above-limit bit. A disabled alarm gives 0 whatever the value.
uint32_t AlarmStatus(const SensorAlarm& alarm, int32_t value) {
  if (!alarm.enabled) return 0;
  return (value < alarm.low ? PYLIX_SIM_SENSOR_BELOW_LIMIT : 0) | (value > alarm.high ? PYLIX_SIM_SENSOR_ABOVE_LIMIT : 0);
}

const char* UnitOf(SensorKind kind) {
  return kind == SensorKind::Temperature ? "C" : kind == SensorKind::Voltage ? "V" : "RPM";
}

// `i` indexes Sensors(), board.extremes and board.alarms alike, so the three must keep the same
// order.
PYLIX_SIM_SENSOR_RECORD MakeRecord(Board& board, size_t i) {
  const SensorModel& sensor = Sensors()[i];
  PYLIX_SIM_SENSOR_RECORD record{};
  SetText(record.name, sensor.name);
  SetText(record.unit, UnitOf(sensor.kind));
  SetText(record.location, sensor.location);
  record.index = static_cast<uint32_t>(i);
  record.kind = static_cast<uint32_t>(sensor.kind);
  // One reading serves both the value and the status below, so the two agree within a record.
  record.value = board.takeSensorReading(i);
  // Temperatures and voltages count in thousandths of their unit: a value of 45000 with divisor
  // 1000 is 45 C. Fan speeds are whole RPM.
  record.divisor = sensor.kind == SensorKind::FanSpeed ? 1 : 1000;
  record.nominal = sensor.kind == SensorKind::FanSpeed ? 0 : sensor.nominal;
  record.minimum = board.extremes[i].minimum;
  record.maximum = board.extremes[i].maximum;
  const SensorAlarm& alarm = board.alarms[i];
  record.alarmLow = alarm.low;
  record.alarmHigh = alarm.high;
  record.alarmEnabled = alarm.enabled ? 1 : 0;
  record.status = AlarmStatus(alarm, record.value);
  return record;
}

std::vector<uint8_t> SensorBlock(Board& board, const std::string& choice) {
  std::vector<uint8_t> block;
  for (size_t i = 0; i < Sensors().size(); ++i) {
    // A sensor not chosen has no reading taken. The record's index stays the position in
    // Sensors(), not in the block, and IsValidWrite checks it as such when the record comes back.
    if (Chooses(choice, Sensors()[i])) Append(block, MakeRecord(board, i));
  }
  return block;
}

bool IsValidWrite(const PYLIX_SIM_SENSOR_RECORD& record) {
  // The index is tested first because && then keeps a bad one from reaching Sensors()[...]. The
  // name must match exactly, case included, so a record whose index and name disagree is refused.
  return record.index < Sensors().size() && TextOf(record.name) == Sensors()[record.index].name &&
         record.alarmLow <= record.alarmHigh && record.alarmEnabled <= 1;
}

// All records valid, or nothing is stored.
bool WriteAlarms(const std::vector<uint8_t>& block, int32_t count) {
  // Bounding the count here keeps a negative or huge one out of the size product below.
  if (count < 1 || static_cast<size_t>(count) > Sensors().size()) return false;
  if (block.size() < static_cast<size_t>(count) * sizeof(PYLIX_SIM_SENSOR_RECORD)) return false;
  std::vector<PYLIX_SIM_SENSOR_RECORD> written;
  for (int32_t i = 0; i < count; ++i) {
    written.push_back(RecordAt<PYLIX_SIM_SENSOR_RECORD>(block, i));
    if (!IsValidWrite(written.back())) return false;
  }
  WithBoard([&](Board& board) {
    for (const PYLIX_SIM_SENSOR_RECORD& record : written) {
      // When two records name the same sensor, the later one wins.
      board.alarms[record.index] = {record.alarmLow, record.alarmHigh, record.alarmEnabled != 0};
    }
  });
  return true;
}

uint32_t StatusWord(Board& board) {
  uint32_t status = (board.sensorClock.running() ? PYLIX_SIM_STATUS_SENSOR_POLLING : 0) |
                    (board.cpuClock.running() ? PYLIX_SIM_STATUS_CPU_POLLING : 0);
  // Sensor i owns bit i, so sensor 3 outside its limits sets 0x8. Sensors from index 30 on have no
  // bit.
  for (size_t i = 0; i < Sensors().size() && i < 30; ++i) {
    if (AlarmStatus(board.alarms[i], board.takeSensorReading(i))) status |= 1u << i;
  }
  return status;
}

}  // namespace

void AddSensorMethods(server::MethodTable& table) {
  // (name, reply, count) -> 1 when the name chose a sensor, else 0 (and no records).
  table.add("iSENSOR_GetData", 3, [](server::MethodCall& call) {
    const std::string choice = call.text(1);
    const std::vector<uint8_t> block =
        WithBoard([&](Board& board) { return SensorBlock(board, choice); });
    // Set before the reply, so a wrong count argument fails the call while the reply variable is
    // still untouched.
    call.setInt32(3, static_cast<int32_t>(block.size() / sizeof(PYLIX_SIM_SENSOR_RECORD)));
    call.reply(2, block);
    call.returnInt32(block.empty() ? 0 : 1);
  });
  // (block, count) -> 1 accepted, 0 refused.
  table.add("iSENSOR_SetData", 2, [](server::MethodCall& call) {
    call.returnInt32(WriteAlarms(call.bytes(1), call.int32(2)) ? 1 : 0);
  });
  table.add("iSENSOR_GetStatus", 0, [](server::MethodCall& call) {
    call.returnUInt32(WithBoard(StatusWord));
  });
}

}  // namespace sim
