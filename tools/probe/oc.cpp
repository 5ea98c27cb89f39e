// Overclocking settings, and a command that changes one.
#include <cstdio>

#include "pylix.h"
#include "simulator/records.h"
#include "tools/probe/probe.h"
#include "tools/probe/record_block.h"

namespace probe {

void ShowOc() {
  const Block<sim::OcRecord> block = ReadBlock<sim::OcRecord>(SPAPI_OC_GetData);
  Table table({"#", "Setting", "Value", "Range", "Step", "Default", "Changed"});
  for (const sim::OcRecord& setting : block.records) {
    const std::string unit = sim::TextOf(setting.unit);
    table.add({Format("%u", setting.index), sim::TextOf(setting.name),
               Scaled(setting.value, setting.divisor, unit),
               Scaled(setting.minimum, setting.divisor, "") + " .. " +
                   Scaled(setting.maximum, setting.divisor, unit),
               Scaled(setting.step, setting.divisor, ""),
               Scaled(setting.defaultValue, setting.divisor, ""),
               setting.flags & sim::kOcFlagChanged ? "yes" : "no"});
  }
  table.print(Format("Overclocking settings (option 0x%X%s, result %d)", block.option,
                     block.option & sim::kOcOptionKeepOnReboot ? " keep on reboot" : "",
                     block.result));
}

// set INDEX RAW_VALUE [OPTION]
void OcCommand(const Arguments& arguments) {
  if (arguments.size() < 3 || arguments.size() > 4 || arguments[0] != "set") {
    throw UsageError{"oc set INDEX RAW_VALUE [OPTION]"};
  }
  Block<sim::OcRecord> block = ReadBlock<sim::OcRecord>(SPAPI_OC_GetData);
  const uint32_t index = ParseUnsigned(arguments[1]);
  if (index >= block.records.size()) throw UsageError{"no such setting"};
  sim::OcRecord setting = block.records[index];
  setting.value = ParseSigned(arguments[2]);
  const UINT32 option = arguments.size() == 4 ? ParseUnsigned(arguments[3]) : block.option;
  const INT32 result = SPAPI_OC_SetData(&setting, 1, option);
  std::printf("setting %u: %s\n\n", index, result == 1 ? "set" : "refused");
  ShowOc();
}

}  // namespace probe
