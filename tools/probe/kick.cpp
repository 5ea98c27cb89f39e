// KICK presets, and a command that selects one.
#include <cstdio>

#include "pylix.h"
#include "pylix_simulated_board.h"
#include "tools/probe/probe.h"
#include "tools/probe/record_block.h"

namespace probe {
namespace {

// Reads the KICK records together with an option word and reports them as text and JSON, and
// builds the command that selects a preset. ReadKick decodes the fields only when the simulated
// layouts are in use; otherwise it reports the records undecoded. KickCommand only parses; the
// closure it returns sends the choice later, then shows the family again through ReadKick.
const char* const kFanProfiles[] = {"quiet", "standard", "full"};

// The array needs an entry for every value up to PYLIX_SIM_KICK_FAN_FULL; anything larger becomes
// "?" instead of indexing past the end.
const char* FanProfileName(uint32_t profile) {
  return profile <= PYLIX_SIM_KICK_FAN_FULL ? kFanProfiles[profile] : "?";
}

// The text keeps an explicit sign, so 100 shows as "+100 MHz" and 0 as "+0 MHz", while JSON gets
// the bare number.
Cell Signed(int32_t value, const char* unit) {
  return {Format("%+d %s", value, unit), Json::Number(value)};
}

}  // namespace

void ReadKick(Report& report) {
  const OptionBlock read = ReadOptionBlock(PYLIX_KICK_RECORD_SIZE, SPAPI_KICK_GetData);
  const tools::RecordBlock& block = read.block;
  if (!SimulatedLayouts()) {
    report.set("option", Json::Number(read.option));
    report.text(Format("KICK option word: 0x%08X\n", read.option));
    return RawBlock(report, "presets", "KICK records", block, PYLIX_KICK_RECORD_SIZE);
  }
  Table table(
      Format("KICK presets (option %u = active preset, result %d)", read.option, block.result),
      {{"#", "index"},
       {"Preset", "name"},
       {"Active", "active"},
       {"CPU clock", "cpuClockOffsetMhz"},
       {"Memory clock", "memoryClockOffsetMhz"},
       {"Vcore", "vcoreOffsetMv"},
       {"Power limit", "powerLimitWatts"},
       {"Fans", "fanProfile"}});
  for (const PYLIX_SIM_KICK_RECORD& preset : tools::RecordsOf<PYLIX_SIM_KICK_RECORD>(block)) {
    table.add({Integer(preset.index), Word(TextOf(preset.name)), YesNo(preset.active, "yes", ""),
               Signed(preset.cpuClockOffsetMhz, "MHz"), Signed(preset.memoryClockOffsetMhz, "MHz"),
               Signed(preset.vcoreOffsetMv, "mV"), Integer(preset.powerLimitWatts, "W"),
               Word(FanProfileName(preset.fanProfile))});
  }
  report.set("result", Json::Number(block.result));
  report.set("activePreset", Json::Number(read.option));
  report.table("presets", table);
}

// select INDEX
Command KickCommand(const Arguments& arguments) {
  if (arguments.size() != 2 || arguments[0] != "select") throw UsageError{};
  const uint32_t preset = ParseUnsigned(arguments[1]);
  return {true, [preset] {
            // The index travels in the option argument, with no records beside it. Only a result
            // of 1 counts as selected.
            const INT32 result = SPAPI_KICK_SetData(nullptr, 0, preset);
            std::printf("preset %u: %s (result %d)\n\n", preset,
                        result == 1 ? "selected" : "refused", result);
            Show(ReadKick);
            return result == 1;
          }};
}

}  // namespace probe
