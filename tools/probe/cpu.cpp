// CPU information: the processor's description and every core's readings.
#include "pylix.h"
#include "pylix_simulated_board.h"
#include "tools/probe/probe.h"

namespace probe {

namespace {

// The records undecoded: the static information and core 0's dynamic one.
void ReadRaw(Report& report) {
  // Both buffers start zeroed and are dumped whatever the calls return, so bytes the service did
  // not write show as 00. The results beside them tell how each call ended.
  unsigned char info[PYLIX_CPU_STATIC_INFO_SIZE] = {};
  const INT32 result = SPAPI_CPU_GetCpuStaticInfo(info);
  unsigned char dynamic[PYLIX_CPU_DYNAMIC_INFO_SIZE] = {};
  const INT32 dynamicResult = SPAPI_CPU_GetCpuDynamicInfo(dynamic, 0);
  report.text(Format("CPU static information (result %d), raw\n  %s\n", result,
                     Hex(info, sizeof info).c_str()));
  report.text(Format("CPU dynamic information for selector 0 (result %d), raw\n  %s\n\n",
                     dynamicResult, Hex(dynamic, sizeof dynamic).c_str()));
  report.set("result", Json::Number(result));
  report.set("staticInfo", Json::String(Hex(info, sizeof info)));
  report.set("dynamicResult", Json::Number(dynamicResult));
  report.set("dynamicInfo", Json::String(Hex(dynamic, sizeof dynamic)));
}

}  // namespace

void ReadCpu(Report& report) {
  // The fields and units below hold only for the simulated board's layouts. With other layouts the
  // bytes go out in hex, and "result" is the only JSON key the two forms share.
  if (!SimulatedLayouts()) return ReadRaw(report);
  PYLIX_SIM_CPU_STATIC_INFO info{};
  // The result is reported, not tested. A call that fills nothing leaves the zeroed record, which
  // gives a core count of 0 and an empty table.
  const INT32 result = SPAPI_CPU_GetCpuStaticInfo(&info);
  const std::string name = TextOf(info.name);
  report.text(Format("CPU: %s (result %d)\n", name.c_str(), result));
  report.text(Format(
      "  %u cores, %u threads, base %u MHz, boost %u MHz, bus %s MHz, L3 %u KB, TDP %u W\n\n",
      info.coreCount, info.threadCount, info.baseClockMhz, info.boostClockMhz,
      DecimalText(info.busClockKhz, 1000).c_str(), info.l3CacheKb, info.tdpWatts));
  report.set("result", Json::Number(result));
  report.set("name", Json::String(name));
  report.set("coreCount", Json::Number(info.coreCount));
  report.set("threadCount", Json::Number(info.threadCount));
  report.set("baseClockMhz", Json::Number(info.baseClockMhz));
  report.set("boostClockMhz", Json::Number(info.boostClockMhz));
  // The record holds kHz. 99800 over 1000 becomes 99.8 here, while DecimalText above prints one
  // decimal per power of ten in the divisor, so 99.800.
  report.set("busClockMhz", Json::Decimal(info.busClockKhz, 1000));
  report.set("l3CacheKb", Json::Number(info.l3CacheKb));
  report.set("tdpWatts", Json::Number(info.tdpWatts));

  Table table("CPU cores", {{"Core", "label"},
                            {"Clock", "clockMhz"},
                            {"Multiplier", "multiplier"},
                            {"Load", "loadPercent"},
                            {"Temperature", "temperatureC"},
                            {"Voltage", "voltageV"},
                            {"Power", "powerW"},
                            {"Range", "clockRangeMhz"}});
  // The cap of 64 bounds the number of calls, whatever count the record holds.
  for (uint32_t core = 0; core < info.coreCount && core < 64; ++core) {
    PYLIX_SIM_CPU_DYNAMIC_INFO dynamic{};
    // A core whose call does not return 1 gets no row, so a row's position can differ from its
    // core number.
    if (SPAPI_CPU_GetCpuDynamicInfo(&dynamic, core) != 1) continue;
    // Integer division drops what is below 1 MHz: 4750500 kHz gives 4750.
    const uint32_t lowMhz = dynamic.minClockKhz / 1000;
    const uint32_t highMhz = dynamic.maxClockKhz / 1000;
    table.add({Word(TextOf(dynamic.label)), Integer(dynamic.clockKhz / 1000, "MHz"),
               Scaled(dynamic.multiplierX100, 100, "x"), Scaled(dynamic.loadPermille, 10, "%"),
               Scaled(dynamic.temperatureMilliC, 1000, "C"), Scaled(dynamic.voltageMv, 1000, "V"),
               Scaled(dynamic.powerMw, 1000, "W"),
               Range(Integer(lowMhz), Integer(highMhz), Format("%u-%u MHz", lowMhz, highMhz))});
  }
  report.table("cores", table);
}

}  // namespace probe
