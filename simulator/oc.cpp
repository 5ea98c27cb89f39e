// Overclocking settings: a block of settings, each with its limits, and an
// option word stored with them. A block with no records writes the option
// word alone.
#include "simulator/families.h"
#include "simulator/settings_block.h"

namespace sim {
namespace {

SettingsBlock<PYLIX_SIM_OC_RECORD> ReadOc(const Board& board) {
  SettingsBlock<PYLIX_SIM_OC_RECORD> block{board.oc, board.ocOption};
  for (PYLIX_SIM_OC_RECORD& setting : block.records) {
    setting.flags = setting.value != setting.defaultValue ? PYLIX_SIM_OC_FLAG_CHANGED : 0;
  }
  return block;
}

bool IsValidWrite(const PYLIX_SIM_OC_RECORD& written, const std::vector<PYLIX_SIM_OC_RECORD>& settings) {
  if (written.index >= settings.size()) return false;
  const PYLIX_SIM_OC_RECORD& setting = settings[written.index];
  return TextOf(written.name) == TextOf(setting.name) && written.value >= setting.minimum &&
         written.value <= setting.maximum && (written.value - setting.minimum) % setting.step == 0;
}

bool WriteOc(Board& board, const std::vector<PYLIX_SIM_OC_RECORD>& written, uint32_t option) {
  if (option & ~PYLIX_SIM_OC_OPTION_KEEP_ON_REBOOT) return false;
  for (const PYLIX_SIM_OC_RECORD& record : written) {
    if (!IsValidWrite(record, board.oc)) return false;
  }
  for (const PYLIX_SIM_OC_RECORD& record : written) board.oc[record.index].value = record.value;
  board.ocOption = option;
  return true;
}

}  // namespace

void AddOcMethods(server::MethodTable& table) {
  AddSettingsMethods<PYLIX_SIM_OC_RECORD>(table, "iOC_GetData", "iOC_SetData", ReadOc, WriteOc);
}

}  // namespace sim
