// Overclocking settings, and a command that changes one.
#include <cstdio>

#include "pylix.h"
#include "pylix_simulated_board.h"
#include "tools/probe/probe.h"
#include "tools/probe/record_block.h"

namespace probe {

void ReadOc(Report& report) {
  const Block<PYLIX_SIM_OC_RECORD> block = ReadBlock<PYLIX_SIM_OC_RECORD>(SPAPI_OC_GetData);
  const bool keepOnReboot = block.option & PYLIX_SIM_OC_OPTION_KEEP_ON_REBOOT;
  Table table(Format("Overclocking settings (option 0x%X%s, result %d)", block.option,
                     keepOnReboot ? " keep on reboot" : "", block.result),
              {{"#", "index"},
               {"Setting", "name"},
               {nullptr, "unit"},
               {"Value", "value"},
               {"Range", "range"},
               {"Step", "step"},
               {"Default", "default"},
               {"Changed", "changed"}});
  for (const PYLIX_SIM_OC_RECORD& setting : block.records) {
    const std::string unit = TextOf(setting.unit);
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
  report.set("option", Json::Number(block.option));
  report.set("keepOnReboot", Json::Boolean(keepOnReboot));
  report.table("settings", table);
}

// set INDEX RAW_VALUE [OPTION]
void OcCommand(const Arguments& arguments) {
  if (arguments.size() < 3 || arguments.size() > 4 || arguments[0] != "set") {
    throw UsageError{};
  }
  Block<PYLIX_SIM_OC_RECORD> block = ReadBlock<PYLIX_SIM_OC_RECORD>(SPAPI_OC_GetData);
  const uint32_t index = ParseUnsigned(arguments[1]);
  if (index >= block.records.size()) throw UsageError{"no such setting"};
  PYLIX_SIM_OC_RECORD setting = block.records[index];
  setting.value = ParseSigned(arguments[2]);
  const UINT32 option = arguments.size() == 4 ? ParseUnsigned(arguments[3]) : block.option;
  const INT32 result = SPAPI_OC_SetData(&setting, 1, option);
  std::printf("setting %u: %s\n\n", index, result == 1 ? "set" : "refused");
  Show(ReadOc);
}

}  // namespace probe
