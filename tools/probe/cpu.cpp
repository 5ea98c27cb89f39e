// CPU information: the processor's description and every core's readings.
#include <cstdio>

#include "pylix.h"
#include "simulator/records.h"
#include "tools/probe/probe.h"

namespace probe {

void ShowCpu() {
  sim::CpuStaticInfo info{};
  const INT32 result = SPAPI_CPU_GetCpuStaticInfo(&info);
  std::printf("CPU: %s (result %d)\n", sim::TextOf(info.name).c_str(), result);
  std::printf("  %u cores, %u threads, base %u MHz, boost %u MHz, bus %s, L3 %u KB, TDP %u W\n\n",
              info.coreCount, info.threadCount, info.baseClockMhz, info.boostClockMhz,
              Scaled(static_cast<int32_t>(info.busClockKhz), 1000, "MHz").c_str(), info.l3CacheKb,
              info.tdpWatts);

  Table table({"Core", "Clock", "Multiplier", "Load", "Temperature", "Voltage", "Power", "Range"});
  for (uint32_t core = 0; core < info.coreCount && core < 64; ++core) {
    sim::CpuDynamicInfo dynamic{};
    if (SPAPI_CPU_GetCpuDynamicInfo(&dynamic, core) != 1) continue;
    table.add({sim::TextOf(dynamic.label),
               Scaled(static_cast<int32_t>(dynamic.clockKhz / 1000), 1, "MHz"),
               Scaled(static_cast<int32_t>(dynamic.multiplierX100), 100, "x"),
               Scaled(static_cast<int32_t>(dynamic.loadPermille), 10, "%"),
               Scaled(dynamic.temperatureMilliC, 1000, "C"),
               Scaled(static_cast<int32_t>(dynamic.voltageMv), 1000, "V"),
               Scaled(static_cast<int32_t>(dynamic.powerMw), 1000, "W"),
               Format("%u-%u MHz", dynamic.minClockKhz / 1000, dynamic.maxClockKhz / 1000)});
  }
  table.print("CPU cores");
}

}  // namespace probe
