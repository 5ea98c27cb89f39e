// KICK presets: tuning presets of which one is in effect; the option word is
// the active preset's index. The active preset's clock and voltage offsets
// show in the CPU's readings. A block with no records only selects a preset.
#include "simulator/board/board.h"
#include "simulator/board/settings_block.h"
#include "simulator/families.h"

namespace sim {
namespace {

SettingsBlock<PYLIX_SIM_KICK_RECORD> ReadKick(const Board& board) {
  SettingsBlock<PYLIX_SIM_KICK_RECORD> block{board.kick, board.activeKickIndex};
  for (PYLIX_SIM_KICK_RECORD& preset : block.records)
    preset.active = preset.index == board.activeKickIndex;
  return block;
}

bool Within(int64_t value, int64_t low, int64_t high) { return value >= low && value <= high; }

bool IsValidWrite(const PYLIX_SIM_KICK_RECORD& written,
                  const std::vector<PYLIX_SIM_KICK_RECORD>& presets) {
  return written.index < presets.size() &&
         TextOf(written.name) == TextOf(presets[written.index].name) &&
         Within(written.cpuClockOffsetMhz, -500, 800) &&
         Within(written.memoryClockOffsetMhz, -400, 800) &&
         Within(written.vcoreOffsetMv, -100, 150) && Within(written.powerLimitWatts, 35, 250) &&
         written.fanProfile <= PYLIX_SIM_KICK_FAN_FULL;
}

void StoreWritableFields(PYLIX_SIM_KICK_RECORD& preset, const PYLIX_SIM_KICK_RECORD& written) {
  preset.cpuClockOffsetMhz = written.cpuClockOffsetMhz;
  preset.memoryClockOffsetMhz = written.memoryClockOffsetMhz;
  preset.vcoreOffsetMv = written.vcoreOffsetMv;
  preset.powerLimitWatts = written.powerLimitWatts;
  preset.fanProfile = written.fanProfile;
}

// Validates every record and the preset to select (the option word); stores
// them only when all are valid.
bool WriteKick(Board& board, const SettingsBlock<PYLIX_SIM_KICK_RECORD>& written) {
  if (written.option >= board.kick.size()) return false;
  for (const PYLIX_SIM_KICK_RECORD& record : written.records) {
    if (!IsValidWrite(record, board.kick)) return false;
  }
  for (const PYLIX_SIM_KICK_RECORD& record : written.records) {
    StoreWritableFields(board.kick[record.index], record);
  }
  board.activeKickIndex = written.option;
  return true;
}

constexpr Method<Board> kKickMethods[] = {
    {"iKICK_GetData", 3, &Board::getKick},
    {"iKICK_SetData", 3, &Board::setKick},
};

}  // namespace

void Board::getKick(const MethodCall& call) { ReplySettings(call, ReadKick(*this)); }

void Board::setKick(const MethodCall& call) {
  const auto sent = SentSettings<PYLIX_SIM_KICK_RECORD>(call);
  call.returnInt32(sent && WriteKick(*this, *sent) ? 1 : 0);
}

void AddKickMethods(MethodTable& table, const std::shared_ptr<Board>& board) {
  AddMethods(table, board, kKickMethods);
}

}  // namespace sim
