// Sensors: every sensor (or those a name chooses) with value and unit, and
// the status word.
#include <cstdio>

#include "pylix.h"
#include "simulator/records.h"
#include "tools/probe/probe.h"

namespace probe {
namespace {

std::vector<sim::SensorRecord> ReadSensors(const char* choice) {
  INT32 count = 0;
  SPAPI_SENSOR_GetData(choice, nullptr, &count);
  std::vector<sim::SensorRecord> sensors(count > 0 ? count : 0);
  if (!sensors.empty()) SPAPI_SENSOR_GetData(choice, sensors.data(), &count);
  if (count >= 0 && static_cast<size_t>(count) < sensors.size()) sensors.resize(count);
  return sensors;
}

std::string AlarmText(const sim::SensorRecord& sensor) {
  if (!sensor.alarmEnabled) return "off";
  if (sensor.status & sim::kSensorBelowLimit) return "LOW";
  if (sensor.status & sim::kSensorAboveLimit) return "HIGH";
  return "ok";
}

void ShowChosen(const char* choice, const std::string& title) {
  Table table({"#", "Name", "Location", "Value", "Lowest", "Highest", "Alarm range", "Alarm"});
  for (const sim::SensorRecord& sensor : ReadSensors(choice)) {
    const std::string unit = sim::TextOf(sensor.unit);
    table.add({Format("%u", sensor.index), sim::TextOf(sensor.name), sim::TextOf(sensor.location),
               Scaled(sensor.value, sensor.divisor, unit),
               Scaled(sensor.minimum, sensor.divisor, unit),
               Scaled(sensor.maximum, sensor.divisor, unit),
               Scaled(sensor.alarmLow, sensor.divisor, "") + " .. " +
                   Scaled(sensor.alarmHigh, sensor.divisor, unit),
               AlarmText(sensor)});
  }
  table.print(title);
  std::printf("Sensor status word: 0x%08X\n\n", SPAPI_SENSOR_GetStatus());
}

}  // namespace

void ShowSensors() { ShowChosen("", "Sensors"); }

// NAME: the sensors that NAME chooses (a sensor's name, or Temperature,
// Voltage or Fan).
void SensorCommand(const Arguments& arguments) {
  if (arguments.size() != 1) throw UsageError{"sensors [NAME | Temperature | Voltage | Fan]"};
  ShowChosen(arguments[0].c_str(), "Sensors chosen by \"" + arguments[0] + "\"");
}

}  // namespace probe
