// CPU information: the processor's fixed description and each core's
// readings.
#include <iterator>
#include <string>

#include "simulator/board/board.h"
#include "simulator/families.h"

namespace sim {
namespace {

// Answers two CPU queries, one for fixed facts and one for a single core's readings. Each handler
// has a record built here by value, sends its bytes as argument 1 and returns a status. Fixed
// facts come from constants, while live figures come from the board passed in, so nothing is kept
// here between calls.
PYLIX_SIM_CPU_STATIC_INFO StaticInfo() {
  PYLIX_SIM_CPU_STATIC_INFO info{};
  SetText(info.name, PYLIX_SIM_CPU_NAME);
  info.coreCount = kCoreCount;
  info.threadCount = 2 * kCoreCount;
  info.baseClockMhz = 3400;
  info.boostClockMhz = 4600;
  info.busClockKhz = 100000;
  info.l3CacheKb = 32768;
  info.tdpWatts = 105;
  return info;
}

// Adding 0.5 before the cast rounds to nearest: 0.4567 gives 457.2, stored as 457. Shares must not
// be negative.
uint16_t Permille(double share) { return static_cast<uint16_t>(share * 1000 + 0.5); }

PYLIX_SIM_CPU_DYNAMIC_INFO DynamicInfo(const Board& board, uint32_t core) {
  PYLIX_SIM_CPU_DYNAMIC_INFO info{};
  SetText(info.label, "Core " + std::to_string(core));
  info.core = core;
  const CoreReading now = board.coreReading(core);
  info.clockKhz = now.clockKhz;
  info.busClockKhz = board.busClockKhz();
  // Rounded ratio in hundredths, so the bus clock must not be zero: 3456789 kHz over 100000 gives
  // 345728900 / 100000 = 3457, meaning 34.57.
  info.multiplierX100 = static_cast<uint32_t>(
      (uint64_t{now.clockKhz} * 100 + info.busClockKhz / 2) / info.busClockKhz);
  info.loadPermille = Permille(now.load);
  info.temperatureMilliC = now.temperatureMilliC;
  info.voltageMv = now.voltageMv;
  info.powerMw = now.powerMw;
  for (size_t second = 0; second < std::size(info.loadHistory); ++second) {
    info.loadHistory[second] = Permille(board.coreReading(core, static_cast<double>(second)).load);
  }
  info.minClockKhz = kIdleClockKhz;
  info.maxClockKhz = board.maxClockKhz();
  return info;
}

constexpr Method<Board> kCpuMethods[] = {
    {"iCPU_GetCpuStaticInfo", 1, &Board::getCpuStaticInfo},
    {"iCPU_GetCpuDynamicInfo", 2, &Board::getCpuDynamicInfo},
};

}  // namespace

// (reply) -> 1.
void Board::getCpuStaticInfo(const MethodCall& call) {
  call.reply(1, BytesOf(StaticInfo()));
  call.returnInt32(1);
}

// (reply, core) -> 1 for a core of the processor; 0 and a zeroed record else.
void Board::getCpuDynamicInfo(const MethodCall& call) {
  const uint32_t core = call.uint32(2);
  const bool known = core < kCoreCount;
  // Only the chosen branch is evaluated, so coreReading never sees an unknown core.
  call.reply(1, BytesOf(known ? DynamicInfo(*this, core) : PYLIX_SIM_CPU_DYNAMIC_INFO{}));
  call.returnInt32(known ? 1 : 0);
}

void AddCpuMethods(MethodTable& table, const std::shared_ptr<Board>& board) {
  AddMethods(table, board, kCpuMethods);
}

}  // namespace sim
