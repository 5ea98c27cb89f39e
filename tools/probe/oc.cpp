// Overclocking settings, and a command that changes one.
#include <cstdio>

#include "pylix.h"
#include "pylix_simulated_board.h"
#include "tools/probe/probe.h"
#include "tools/probe/record_block.h"

namespace probe {

// Reports the overclocking settings, decoded or raw, and builds the command that changes one of
// them. The command works by read, modify and write: it fetches the current records, replaces the
// value in a copy of one, sends that copy and shows the family again through ReadOc. ReadOc scales
// values by each record's divisor, whereas the command takes the raw, unscaled number.
void ReadOc(Report& report) {
  const OptionBlock read = ReadOptionBlock(PYLIX_OC_RECORD_SIZE, SPAPI_OC_GetData);
  const tools::RecordBlock& block = read.block;
  report.set("option", Json::Number(read.option));
  if (!SimulatedLayouts()) {
    report.text(Format("Overclocking option word: 0x%08X\n", read.option));
    return RawBlock(report, "settings", "Overclocking records", block, PYLIX_OC_RECORD_SIZE);
  }
  const bool keepOnReboot = read.option & PYLIX_SIM_OC_OPTION_KEEP_ON_REBOOT;
  Table table(Format("Overclocking settings (option 0x%X%s, result %d)", read.option,
                     keepOnReboot ? " keep on reboot" : "", block.result),
              {{"#", "index"},
               {"Setting", "name"},
               {nullptr, "unit"},
               {"Value", "value"},
               {"Range", "range"},
               {"Step", "step"},
               {"Default", "default"},
               {"Changed", "changed"}});
  for (const PYLIX_SIM_OC_RECORD& setting : tools::RecordsOf<PYLIX_SIM_OC_RECORD>(block)) {
    const std::string unit = TextOf(setting.unit);
    // The lower bound carries no unit, so the joined range names it once, after the upper bound.
    // With divisor 1000, raw 800 and 1500 read as 0.800 and 1.500.
    const Cell low = Scaled(setting.minimum, setting.divisor, "");
    const Cell high = Scaled(setting.maximum, setting.divisor, unit);
    table.add({Integer(setting.index), Word(TextOf(setting.name)), Word(unit),
               Scaled(setting.value, setting.divisor, unit),
               Range(low, high, low.text + " .. " + high.text),
               Scaled(setting.step, setting.divisor, ""),
               Scaled(setting.defaultValue, setting.divisor, ""),
               YesNo(setting.flags & PYLIX_SIM_OC_FLAG_CHANGED)});
  }
  report.set("result", Json::Number(block.result));
  report.set("keepOnReboot", Json::Boolean(keepOnReboot));
  report.table("settings", table);
}

// set INDEX RAW_VALUE [OPTION]
Command OcCommand(const Arguments& arguments) {
  if (arguments.size() < 3 || arguments.size() > 4 || arguments[0] != "set") {
    throw UsageError{};
  }
  const uint32_t index = ParseUnsigned(arguments[1]);
  const int32_t value = ParseSigned(arguments[2]);
  const bool optionGiven = arguments.size() == 4;
  const uint32_t givenOption = optionGiven ? ParseUnsigned(arguments[3]) : 0;
  return {
      true, [=] {
        // Read when the command runs, so the record's other fields and the default option word are
        // current.
        const OptionBlock read = ReadOptionBlock(PYLIX_OC_RECORD_SIZE, SPAPI_OC_GetData);
        const std::vector<PYLIX_SIM_OC_RECORD> settings =
            tools::RecordsOf<PYLIX_SIM_OC_RECORD>(read.block);
        // The index is a position in the block, not the record's own index field: with 5 settings,
        // 4 is the last accepted. Throwing here leaves before anything is sent, and main reports
        // it as a usage error.
        if (index >= settings.size()) {
          throw UsageError{Format("there are %u settings", static_cast<unsigned>(settings.size()))};
        }
        PYLIX_SIM_OC_RECORD setting = settings[index];
        setting.value = value;
        // Without an OPTION argument the word just read goes back unchanged; the separate flag
        // lets an explicit 0 still be sent as 0.
        const INT32 result = SPAPI_OC_SetData(&setting, 1, optionGiven ? givenOption : read.option);
        std::printf("setting %u: %s (result %d)\n\n", index, result == 1 ? "set" : "refused",
                    result);
        Show(ReadOc);
        return result == 1;
      }};
}

}  // namespace probe
