// KICK presets, and a command that selects one.
#include <cstdio>

#include "pylix.h"
#include "simulator/records.h"
#include "tools/probe/probe.h"
#include "tools/probe/record_block.h"

namespace probe {
namespace {

const char* const kFanProfiles[] = {"quiet", "standard", "full"};

const char* FanProfileName(uint32_t profile) {
  return profile <= sim::kKickFanFull ? kFanProfiles[profile] : "?";
}

std::string Signed(int32_t value, const char* unit) { return Format("%+d %s", value, unit); }

}  // namespace

void ShowKick() {
  const Block<sim::KickRecord> block = ReadBlock<sim::KickRecord>(SPAPI_KICK_GetData);
  Table table(
      {"#", "Preset", "Active", "CPU clock", "Memory clock", "Vcore", "Power limit", "Fans"});
  for (const sim::KickRecord& preset : block.records) {
    table.add({Format("%u", preset.index), sim::TextOf(preset.name), preset.active ? "yes" : "",
               Signed(preset.cpuClockOffsetMhz, "MHz"), Signed(preset.memoryClockOffsetMhz, "MHz"),
               Signed(preset.vcoreOffsetMv, "mV"), Format("%u W", preset.powerLimitWatts),
               FanProfileName(preset.fanProfile)});
  }
  table.print(
      Format("KICK presets (option %u = active preset, result %d)", block.option, block.result));
}

// select INDEX
void KickCommand(const Arguments& arguments) {
  if (arguments.size() != 2 || arguments[0] != "select") throw UsageError{"kick select INDEX"};
  const INT32 result = SPAPI_KICK_SetData(nullptr, 0, ParseUnsigned(arguments[1]));
  std::printf("preset %s: %s\n\n", arguments[1].c_str(), result == 1 ? "selected" : "refused");
  ShowKick();
}

}  // namespace probe
