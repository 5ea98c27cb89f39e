// Overclocking settings: a block of settings, each with its limits, and an
// option word stored with them. A block with no records writes the option
// word alone.
#include "simulator/board/board.h"
#include "simulator/board/settings_block.h"
#include "simulator/families.h"

namespace sim {
namespace {

SettingsBlock<PYLIX_SIM_OC_RECORD> ReadOc(const Board& board) {
  SettingsBlock<PYLIX_SIM_OC_RECORD> block{board.oc, board.ocOption};
  for (PYLIX_SIM_OC_RECORD& setting : block.records) {
    setting.flags = setting.value != setting.defaultValue ? PYLIX_SIM_OC_FLAG_CHANGED : 0;
  }
  return block;
}

bool IsValidWrite(const PYLIX_SIM_OC_RECORD& written,
                  const std::vector<PYLIX_SIM_OC_RECORD>& settings) {
  if (written.index >= settings.size()) return false;
  const PYLIX_SIM_OC_RECORD& setting = settings[written.index];
  return TextOf(written.name) == TextOf(setting.name) && written.value >= setting.minimum &&
         written.value <= setting.maximum && (written.value - setting.minimum) % setting.step == 0;
}

// Validates every record and the option; stores them only when all are valid.
bool WriteOc(Board& board, const SettingsBlock<PYLIX_SIM_OC_RECORD>& written) {
  if (written.option & ~PYLIX_SIM_OC_OPTION_KEEP_ON_REBOOT) return false;
  for (const PYLIX_SIM_OC_RECORD& record : written.records) {
    if (!IsValidWrite(record, board.oc)) return false;
  }
  for (const PYLIX_SIM_OC_RECORD& record : written.records)
    board.oc[record.index].value = record.value;
  board.ocOption = written.option;
  return true;
}

constexpr Method<Board> kOcMethods[] = {
    {"iOC_GetData", 3, &Board::getOc},
    {"iOC_SetData", 3, &Board::setOc},
};

}  // namespace

void Board::getOc(const MethodCall& call) { ReplySettings(call, ReadOc(*this)); }

void Board::setOc(const MethodCall& call) {
  const auto sent = SentSettings<PYLIX_SIM_OC_RECORD>(call);
  call.returnInt32(sent && WriteOc(*this, *sent) ? 1 : 0);
}

void AddOcMethods(MethodTable& table, const std::shared_ptr<Board>& board) {
  AddMethods(table, board, kOcMethods);
}

}  // namespace sim
