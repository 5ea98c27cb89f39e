// Fan control: the fan records, read as one block and written back whole or
// in part.
#include "simulator/board/board.h"
#include "simulator/families.h"

namespace sim {
namespace {

// Reads all fans into one block of consecutive records and takes edited records back. Reading
// overlays live speed and duty on copies of the board's records. Writing checks option, count and
// block size, then each record, and only afterwards touches the board. Both handlers run under the
// board's lock, taken by AddMethods, so a read can't see half a write.
Bytes FanBlock(const Board& board) {
  Bytes block;
  for (size_t i = 0; i < board.fans.size(); ++i) {
    // A copy, so the live figures below don't overwrite the stored settings.
    PYLIX_SIM_FAN_RECORD record = board.fans[i];
    record.speedRpm = board.fanSpeed(i);
    record.dutyPercent = board.effectiveDuty(i);
    Append(block, record);
  }
  return block;
}

// The size test must come first, as it guards the lookup.
bool IsTemperatureSensor(uint32_t index) {
  return index < Sensors().size() && Sensors()[index].kind == PYLIX_SIM_SENSOR_TEMPERATURE;
}

// Duty is held to 0-100 but not to the record's own minimum and maximum: duty 10 with limits 20
// and 80 passes. Equal curve ends are refused.
bool IsValidWrite(const PYLIX_SIM_FAN_RECORD& record, size_t fanCount) {
  return record.index < fanCount && record.mode <= PYLIX_SIM_FAN_FULL &&
         record.dutyPercent <= 100 && record.minDutyPercent <= record.maxDutyPercent &&
         record.maxDutyPercent <= 100 && IsTemperatureSensor(record.temperatureSource) &&
         record.curveLowMilliC < record.curveHighMilliC;
}

// Other fields the caller sends, such as speed, are ignored.
void StoreWritableFields(PYLIX_SIM_FAN_RECORD& fan, const PYLIX_SIM_FAN_RECORD& written) {
  fan.dutyPercent = written.dutyPercent;
  fan.mode = written.mode;
  fan.minDutyPercent = written.minDutyPercent;
  fan.maxDutyPercent = written.maxDutyPercent;
  fan.temperatureSource = written.temperatureSource;
  fan.curveLowMilliC = written.curveLowMilliC;
  fan.curveHighMilliC = written.curveHighMilliC;
}

// All records valid, or nothing is stored. Returns whether the block was
// accepted.
bool WriteFans(Board& board, const Bytes& block, int32_t count, uint32_t option) {
  if (option > PYLIX_SIM_FAN_WRITE_VALIDATE_ONLY) return false;
  // Testing for count below 1 first keeps a negative count from becoming a huge size_t.
  if (count < 1 || static_cast<size_t>(count) > board.fans.size()) return false;
  if (block.size() < static_cast<size_t>(count) * sizeof(PYLIX_SIM_FAN_RECORD)) return false;
  std::vector<PYLIX_SIM_FAN_RECORD> written;
  for (int32_t i = 0; i < count; ++i) {
    written.push_back(RecordAt<PYLIX_SIM_FAN_RECORD>(block, i));
    if (!IsValidWrite(written.back(), board.fans.size())) return false;
  }
  if (option == PYLIX_SIM_FAN_WRITE_VALIDATE_ONLY) return true;
  // Records are matched by index, not position; if two name the same fan, the later one wins.
  for (const PYLIX_SIM_FAN_RECORD& record : written)
    StoreWritableFields(board.fans[record.index], record);
  return true;
}

constexpr Method<Board> kFanMethods[] = {
    {"iBREEZE_GetData", 2, &Board::getFans},
    {"iBREEZE_SetData", 3, &Board::setFans},
};

}  // namespace

// (reply, count) -> 1: the fan block in the reply, the number of fans in count.
void Board::getFans(const MethodCall& call) {
  const Bytes block = FanBlock(*this);
  call.setInt32(2, static_cast<int32_t>(block.size() / sizeof(PYLIX_SIM_FAN_RECORD)));
  call.reply(1, block);
  call.returnInt32(1);
}

// (block, count, option) -> 1 accepted, 0 refused.
void Board::setFans(const MethodCall& call) {
  call.returnInt32(WriteFans(*this, call.bytes(1), call.int32(2), call.uint32(3)) ? 1 : 0);
}

void AddFanMethods(MethodTable& table, const std::shared_ptr<Board>& board) {
  AddMethods(table, board, kFanMethods);
}

}  // namespace sim
