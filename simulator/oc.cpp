// Overclocking settings: a block of settings, each with its limits, and an
// option word stored with them. A block with no records writes the option
// word alone.
#include "simulator/families.h"
#include "simulator/settings_block.h"

namespace sim {
namespace {

SettingsBlock<OcRecord> ReadOc(const Board& board) {
  SettingsBlock<OcRecord> block{board.oc, board.ocOption};
  for (OcRecord& setting : block.records) {
    setting.flags = setting.value != setting.defaultValue ? kOcFlagChanged : 0;
  }
  return block;
}

bool IsValidWrite(const OcRecord& written, const std::vector<OcRecord>& settings) {
  if (written.index >= settings.size()) return false;
  const OcRecord& setting = settings[written.index];
  return TextOf(written.name) == TextOf(setting.name) && written.value >= setting.minimum &&
         written.value <= setting.maximum && (written.value - setting.minimum) % setting.step == 0;
}

bool WriteOc(Board& board, const std::vector<OcRecord>& written, uint32_t option) {
  if (option & ~kOcOptionKeepOnReboot) return false;
  for (const OcRecord& record : written) {
    if (!IsValidWrite(record, board.oc)) return false;
  }
  for (const OcRecord& record : written) board.oc[record.index].value = record.value;
  board.ocOption = option;
  return true;
}

}  // namespace

void AddOcMethods(server::MethodTable& table) {
  AddSettingsMethods<OcRecord>(table, "iOC_GetData", "iOC_SetData", ReadOc, WriteOc);
}

}  // namespace sim
