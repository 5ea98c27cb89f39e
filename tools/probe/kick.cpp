// KICK presets, and a command that selects one.
#include <cstdio>

#include "pylix.h"
#include "pylix_simulated_board.h"
#include "tools/probe/probe.h"
#include "tools/probe/record_block.h"

namespace probe {
namespace {

const char* const kFanProfiles[] = {"quiet", "standard", "full"};

const char* FanProfileName(uint32_t profile) {
  return profile <= PYLIX_SIM_KICK_FAN_FULL ? kFanProfiles[profile] : "?";
}

Cell Signed(int32_t value, const char* unit) {
  return {Format("%+d %s", value, unit), Json::Number(value)};
}

}  // namespace

void ReadKick(Report& report) {
  const Block<PYLIX_SIM_KICK_RECORD> block = ReadBlock<PYLIX_SIM_KICK_RECORD>(SPAPI_KICK_GetData);
  Table table(
      Format("KICK presets (option %u = active preset, result %d)", block.option, block.result),
      {{"#", "index"},
       {"Preset", "name"},
       {"Active", "active"},
       {"CPU clock", "cpuClockOffsetMhz"},
       {"Memory clock", "memoryClockOffsetMhz"},
       {"Vcore", "vcoreOffsetMv"},
       {"Power limit", "powerLimitWatts"},
       {"Fans", "fanProfile"}});
  for (const PYLIX_SIM_KICK_RECORD& preset : block.records) {
    table.add({Integer(preset.index), Word(TextOf(preset.name)),
               YesNo(preset.active, "yes", ""), Signed(preset.cpuClockOffsetMhz, "MHz"),
               Signed(preset.memoryClockOffsetMhz, "MHz"), Signed(preset.vcoreOffsetMv, "mV"),
               Integer(preset.powerLimitWatts, "W"), Word(FanProfileName(preset.fanProfile))});
  }
  report.set("result", Json::Number(block.result));
  report.set("activePreset", Json::Number(block.option));
  report.table("presets", table);
}

// select INDEX
void KickCommand(const Arguments& arguments) {
  if (arguments.size() != 2 || arguments[0] != "select") throw UsageError{};
  const INT32 result = SPAPI_KICK_SetData(nullptr, 0, ParseUnsigned(arguments[1]));
  std::printf("preset %s: %s\n\n", arguments[1].c_str(), result == 1 ? "selected" : "refused");
  Show(ReadKick);
}

}  // namespace probe
