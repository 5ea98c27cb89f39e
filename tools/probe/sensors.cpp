// Sensors: every sensor (or those a name chooses) with value and unit, and
// the status word.
#include <cstdio>

#include "pylix.h"
#include "pylix_simulated_board.h"
#include "tools/probe/probe.h"

namespace probe {
namespace {

// The lambda can run more than once, for the count and for the records, and passes the same choice
// each time so that both answers concern the same sensors.
tools::RecordBlock ReadChosen(const std::string& choice) {
  return tools::ReadRecords(PYLIX_SENSOR_RECORD_SIZE, [&](void* records, INT32* count) {
    return SPAPI_SENSOR_GetData(choice.c_str(), records, count);
  });
}

const char* AlarmText(const PYLIX_SIM_SENSOR_RECORD& sensor) {
  // A disabled alarm reads "off" whatever the status bits say. If both limit bits were set, "LOW"
  // would win because it is tested first.
  if (!sensor.alarmEnabled) return "off";
  if (sensor.status & PYLIX_SIM_SENSOR_BELOW_LIMIT) return "LOW";
  if (sensor.status & PYLIX_SIM_SENSOR_ABOVE_LIMIT) return "HIGH";
  return "ok";
}

const char* KindName(uint32_t kind) {
  switch (kind) {
    case PYLIX_SIM_SENSOR_TEMPERATURE:
      return "temperature";
    case PYLIX_SIM_SENSOR_VOLTAGE:
      return "voltage";
    case PYLIX_SIM_SENSOR_FAN_SPEED:
      return "fan speed";
    // An unknown kind gets a placeholder, so its row still appears.
    default:
      return "?";
  }
}

void ReadChosenInto(Report& report, const std::string& choice, const std::string& title) {
  const tools::RecordBlock block = ReadChosen(choice);
  const UINT32 status = SPAPI_SENSOR_GetStatus();
  // Set before the layouts part ways, so the report holds the status word in either case.
  report.set("statusWord", Json::Number(status));
  // The fields can be read by name only when the records have the simulated board's layout;
  // otherwise the block is handed on raw.
  if (!SimulatedLayouts()) {
    RawBlock(report, "sensors", title, block, PYLIX_SENSOR_RECORD_SIZE);
    report.text(Format("Sensor status word: 0x%08X\n\n", status));
    return;
  }
  Table table(title, {{"#", "index"},
                      {"Name", "name"},
                      {nullptr, "kind"},
                      {"Location", "location"},
                      {nullptr, "unit"},
                      {"Value", "value"},
                      {"Lowest", "minimum"},
                      {"Highest", "maximum"},
                      {"Alarm range", "alarmRange"},
                      {"Alarm", "alarm"}});
  for (const PYLIX_SIM_SENSOR_RECORD& sensor : tools::RecordsOf<PYLIX_SIM_SENSOR_RECORD>(block)) {
    const std::string unit = TextOf(sensor.unit);
    // The low end gets no unit, so that the combined range text below names it once, after the
    // high end.
    const Cell low = Scaled(sensor.alarmLow, sensor.divisor, "");
    const Cell high = Scaled(sensor.alarmHigh, sensor.divisor, unit);
    // The cells must stay in the order of the ten columns declared above.
    table.add(
        {Integer(sensor.index), Word(TextOf(sensor.name)), Word(KindName(sensor.kind)),
         Word(TextOf(sensor.location)), Word(unit), Scaled(sensor.value, sensor.divisor, unit),
         Scaled(sensor.minimum, sensor.divisor, unit), Scaled(sensor.maximum, sensor.divisor, unit),
         Range(low, high, low.text + " .. " + high.text), Word(AlarmText(sensor))});
  }
  report.table("sensors", table);
  report.text(Format("Sensor status word: 0x%08X\n\n", status));
}

}  // namespace

void ReadSensors(Report& report) { ReadChosenInto(report, "", "Sensors"); }

// NAME: the sensors that NAME chooses (a sensor's name, or Temperature,
// Voltage or Fan).
Command SensorCommand(const Arguments& arguments) {
  // Exactly one name is accepted; a name with a space must arrive as a single argument.
  if (arguments.size() != 1) throw UsageError{};
  const std::string choice = arguments[0];
  // The choice is captured by value because the command runs after this function has returned,
  // when `arguments` may no longer exist.
  return {false, [choice] {
            Report report;
            ReadChosenInto(report, choice, "Sensors chosen by \"" + choice + "\"");
            std::fputs(report.text().c_str(), stdout);
            return true;
          }};
}

}  // namespace probe
