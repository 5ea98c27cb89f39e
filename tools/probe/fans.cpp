// Fan control: the fan records and a command that sets one fan's mode.
#include <cstdio>

#include "pylix.h"
#include "pylix_simulated_board.h"
#include "tools/probe/probe.h"

namespace probe {
namespace {

// Indexed by a record's mode value, so the order must follow the service's numbering, with
// PYLIX_SIM_FAN_FULL last. The command accepts these same words.
const char* const kModeNames[] = {"auto", "manual", "full"};

// A mode above the last known one gives "?" instead of an index past the table.
const char* ModeName(uint32_t mode) { return mode <= PYLIX_SIM_FAN_FULL ? kModeNames[mode] : "?"; }

tools::RecordBlock ReadBlock() {
  return tools::ReadRecords(PYLIX_FAN_RECORD_SIZE, [](void* records, INT32* count) {
    return SPAPI_BREEZE_GetData(records, count);
  });
}

// The reverse of ModeName: the position of the matching word is the mode. The match is exact, so
// "Auto" throws.
uint32_t ParseMode(const std::string& text) {
  for (uint32_t mode = 0; mode <= PYLIX_SIM_FAN_FULL; ++mode) {
    if (text == kModeNames[mode]) return mode;
  }
  throw UsageError{"fan mode is auto, manual or full, not " + text};
}

}  // namespace

void ReadFans(Report& report) {
  const tools::RecordBlock block = ReadBlock();
  if (!SimulatedLayouts()) return RawBlock(report, "fans", "Fans", block, PYLIX_FAN_RECORD_SIZE);
  Table table("Fans", {{"#", "index"},
                       {"Name", "name"},
                       {"Speed", "speedRpm"},
                       {"Duty", "dutyPercent"},
                       {"Mode", "mode"},
                       {"Duty range", "dutyRangePercent"},
                       {"Follows", "temperatureSource"},
                       {"Curve", "curveC"}});
  for (const PYLIX_SIM_FAN_RECORD& fan : tools::RecordsOf<PYLIX_SIM_FAN_RECORD>(block)) {
    // JSON keeps the fraction that the text rounds off: 45600 milli-degrees is 45.6 in JSON and 46
    // in the table.
    const Json curveLow = Json::Decimal(fan.curveLowMilliC, 1000);
    const Json curveHigh = Json::Decimal(fan.curveHighMilliC, 1000);
    table.add(
        {Integer(fan.index),
         Word(TextOf(fan.name)),
         Integer(fan.speedRpm, "rpm"),
         Integer(fan.dutyPercent, "%"),
         Word(ModeName(fan.mode)),
         Range(Integer(fan.minDutyPercent), Integer(fan.maxDutyPercent),
               Format("%u-%u %%", fan.minDutyPercent, fan.maxDutyPercent)),
         {Format("sensor %u", fan.temperatureSource), Json::Number(fan.temperatureSource)},
         Range({"", curveLow}, {"", curveHigh},
               Format("%.0f-%.0f C", fan.curveLowMilliC / 1000.0, fan.curveHighMilliC / 1000.0))});
  }
  report.table("fans", table);
}

// set INDEX auto|manual|full [DUTY]
Command FanCommand(const Arguments& arguments) {
  if (arguments.size() < 3 || arguments.size() > 4 || arguments[0] != "set") {
    throw UsageError{};
  }
  const uint32_t index = ParseUnsigned(arguments[1]);
  const uint32_t mode = ParseMode(arguments[2]);
  // A flag of its own, because 0 is also a duty that can be given; without the argument the
  // record's present duty is kept.
  const bool dutyGiven = arguments.size() == 4;
  const uint32_t duty = dutyGiven ? ParseUnsigned(arguments[3]) : 0;
  return {true, [=] {
            // Read when the command runs, not when it is parsed. The whole record is written back,
            // so the fields left alone must hold current values.
            std::vector<PYLIX_SIM_FAN_RECORD> fans =
                tools::RecordsOf<PYLIX_SIM_FAN_RECORD>(ReadBlock());
            // The index is a position in the block just read: with 4 records, 3 passes and 4
            // throws before anything is written.
            if (index >= fans.size())
              throw UsageError{Format("there are %u fans", static_cast<unsigned>(fans.size()))};
            PYLIX_SIM_FAN_RECORD fan = fans[index];
            fan.mode = mode;
            if (dutyGiven) fan.dutyPercent = duty;
            const INT32 result = SPAPI_BREEZE_SetData(&fan, 1, PYLIX_SIM_FAN_WRITE_APPLY);
            std::printf("fan %u: %s (result %d)\n\n", index, result == 1 ? "set" : "refused",
                        result);
            // Reads the fans again, so the output shows what the service holds after the change,
            // or after a refusal.
            Show(ReadFans);
            return result == 1;
          }};
}

}  // namespace probe
