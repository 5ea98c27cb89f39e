// Name lists, data polling and single-item queries. Items are numbered as
// the item list names them: every sensor (by sensor index), then the CPU
// items below.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "simulator/board/board.h"
#include "simulator/families.h"

namespace sim {
namespace {

// Averages over the cores, in MHz and percent.
int32_t AverageClockMhz(const Board& board) {
  double sum = 0;
  for (uint32_t core = 0; core < kCoreCount; ++core) sum += board.coreReading(core).clockKhz;
  return static_cast<int32_t>(std::lround(sum / kCoreCount / 1000));
}

int32_t AverageLoadPercent(const Board& board) {
  double sum = 0;
  for (uint32_t core = 0; core < kCoreCount; ++core) sum += board.coreReading(core).load;
  return static_cast<int32_t>(std::lround(sum / kCoreCount * 100));
}

struct CpuItem {
  const char* name;
  int32_t (*value)(const Board&);
};

const CpuItem kCpuItems[] = {
    {"CPU Clock", AverageClockMhz},
    {"CPU Load", AverageLoadPercent},
};

size_t ItemCount() { return Sensors().size() + std::size(kCpuItems); }

std::vector<std::string> ListNames(const Board& board, uint32_t selector) {
  std::vector<std::string> names;
  if (selector == PYLIX_SIM_LIST_SENSORS || selector == PYLIX_SIM_LIST_ITEMS) {
    for (const SensorModel& sensor : Sensors()) names.push_back(sensor.name);
  }
  if (selector == PYLIX_SIM_LIST_ITEMS) {
    for (const CpuItem& item : kCpuItems) names.push_back(item.name);
  }
  if (selector == PYLIX_SIM_LIST_FANS) {
    for (const PYLIX_SIM_FAN_RECORD& fan : board.fans) names.push_back(TextOf(fan.name));
  }
  return names;
}

Bytes NameBlock(const std::vector<std::string>& names) {
  Bytes block(names.size() * PYLIX_NAME_ENTRY_SIZE, 0);
  for (size_t i = 0; i < names.size(); ++i) {
    std::memcpy(&block[i * PYLIX_NAME_ENTRY_SIZE], names[i].data(),
                std::min<size_t>(names[i].size(), PYLIX_NAME_ENTRY_SIZE));
  }
  return block;
}

int32_t ItemValue(Board& board, size_t item) {
  if (item < Sensors().size()) return board.takeSensorReading(item);
  return kCpuItems[item - Sensors().size()].value(board);
}

bool SetPolling(Board& board, int32_t selector, bool active) {
  if (selector != PYLIX_SIM_POLL_ALL && selector != PYLIX_SIM_POLL_SENSORS &&
      selector != PYLIX_SIM_POLL_CPU) {
    return false;
  }
  if (selector != PYLIX_SIM_POLL_CPU) board.sensorClock.setRunning(active);
  if (selector != PYLIX_SIM_POLL_SENSORS) board.cpuClock.setRunning(active);
  return true;
}

constexpr Method<Board> kItemMethods[] = {
    {"iGetList", 3, &Board::getList},
    {"iActivateDataPolling", 2, &Board::activatePolling},
    {"iGetItemData", 2, &Board::getItem},
    {"iCheckItemSupport", 1, &Board::checkItem},
};

}  // namespace

// (selector, reply, reserved) -> the number of names; an unknown list is empty.
void Board::getList(const MethodCall& call) {
  const std::vector<std::string> names = ListNames(*this, call.uint32(1));
  call.reply(2, NameBlock(names));
  call.returnInt32(static_cast<int32_t>(names.size()));
}

// (selector, activate) -> 1 accepted, 0 for an unknown selector.
void Board::activatePolling(const MethodCall& call) {
  call.returnInt32(SetPolling(*this, call.int32(1), call.boolean(2)) ? 1 : 0);
}

// (item, value) -> 1 and the value for a known item; 0, value untouched, else.
void Board::getItem(const MethodCall& call) {
  const uint32_t item = call.uint32(1);
  if (item >= ItemCount()) return call.returnInt32(0);
  call.setInt32(2, ItemValue(*this, item));
  call.returnInt32(1);
}

// (item) -> whether the item exists.
void Board::checkItem(const MethodCall& call) { call.returnBool(call.uint32(1) < ItemCount()); }

void AddItemMethods(MethodTable& table, const std::shared_ptr<Board>& board) {
  AddMethods(table, board, kItemMethods);
}

}  // namespace sim
