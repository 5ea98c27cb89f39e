/*
 * Sets up a simulated board with its default settings and computes its readings on demand. A
 * reading is a fixed base plus a sine wobble evaluated at the time of a pausable clock, so nothing
 * has to be updated in the background. Fan speeds depend on duty, and an automatic fan's duty
 * depends in turn on a temperature sensor. Core readings run on a second clock and follow the
 * current overclocking settings and the active preset. Tables refer to each other by position, so
 * the order of their entries matters.
 */
#include "simulator/board/board.h"

#include <algorithm>
#include <cmath>

namespace sim {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// A smooth, never-repeating-looking wobble in [-1, 1]: two sines of unrelated
// periods.
double Wobble(double seconds, double period, double phase) {
  // The weights 0.7 and 0.3 add up to 1, which keeps the result within [-1, 1] and lets callers
  // treat their factor as the largest deviation.
  return 0.7 * std::sin(kTwoPi * seconds / period + phase) +
         0.3 * std::sin(kTwoPi * seconds / (period * 0.29) + 2 * phase);
}

PYLIX_SIM_FAN_RECORD MakeFan(uint32_t index, const char* name, uint32_t mode, uint32_t duty,
                             uint32_t minDuty, uint32_t source, int32_t lowMilliC,
                             int32_t highMilliC, uint32_t maxRpm) {
  // Value-initialised, so fields not set below, such as the speed, start at zero.
  PYLIX_SIM_FAN_RECORD fan{};
  SetText(fan.name, name);
  fan.index = index;
  fan.dutyPercent = duty;
  fan.mode = mode;
  fan.minDutyPercent = minDuty;
  fan.maxDutyPercent = 100;
  fan.temperatureSource = source;
  fan.curveLowMilliC = lowMilliC;
  fan.curveHighMilliC = highMilliC;
  fan.maxSpeedRpm = maxRpm;
  fan.flags = PYLIX_SIM_FAN_FLAG_PRESENT | PYLIX_SIM_FAN_FLAG_CONTROLLABLE;
  return fan;
}

PYLIX_SIM_OC_RECORD MakeSetting(uint32_t index, const char* name, const char* unit, int32_t value,
                                int32_t minimum, int32_t maximum, int32_t step, int32_t divisor) {
  PYLIX_SIM_OC_RECORD setting{};
  SetText(setting.name, name);
  SetText(setting.unit, unit);
  setting.index = index;
  setting.value = value;
  setting.minimum = minimum;
  setting.maximum = maximum;
  setting.step = step;
  // The starting value doubles as the default, so the two agree until the value is changed.
  setting.defaultValue = value;
  setting.divisor = divisor;
  return setting;
}

PYLIX_SIM_KICK_RECORD MakePreset(uint32_t index, const char* name, int32_t cpuOffsetMhz,
                                 int32_t memoryOffsetMhz, int32_t vcoreOffsetMv,
                                 uint32_t powerLimitWatts, uint32_t fanProfile) {
  PYLIX_SIM_KICK_RECORD preset{};
  SetText(preset.name, name);
  preset.index = index;
  preset.cpuClockOffsetMhz = cpuOffsetMhz;
  preset.memoryClockOffsetMhz = memoryOffsetMhz;
  preset.vcoreOffsetMv = vcoreOffsetMv;
  preset.powerLimitWatts = powerLimitWatts;
  preset.fanProfile = fanProfile;
  return preset;
}

}  // namespace

// Finished running spans plus the current one. After 5 s running, 10 s stopped and 2 s running
// again it gives 7.0.
double ReadingClock::seconds() const {
  const ULONGLONG running = running_ ? ::GetTickCount64() - sinceMs_ : 0;
  return static_cast<double>(accumulatedMs_ + running) / 1000.0;
}

void ReadingClock::setRunning(bool running) {
  if (running == running_) return;
  const ULONGLONG now = ::GetTickCount64();
  // The ending span must be banked before sinceMs_ moves, or its time would be lost. On a restart
  // nothing is added, which leaves the pause out.
  if (running_) accumulatedMs_ += now - sinceMs_;
  sinceMs_ = now;
  running_ = running;
}

const std::vector<SensorModel>& Sensors() {
  // Position is a sensor's identity: alarms, extremes and each fan's temperature source index this
  // table. Fan speed rows hold an index into the board's fans where the others hold a nominal
  // value.
  static const std::vector<SensorModel> sensors = {
      {"CPU Package", PYLIX_SIM_SENSOR_TEMPERATURE, "CPU", 47000, 9000, 37, 0.0},
      {"Motherboard", PYLIX_SIM_SENSOR_TEMPERATURE, "Board", 34000, 2000, 91, 1.3},
      {"Chipset", PYLIX_SIM_SENSOR_TEMPERATURE, "Board", 41000, 3000, 73, 2.1},
      {"VRM", PYLIX_SIM_SENSOR_TEMPERATURE, "Board", 52000, 6000, 53, 0.7},
      {"M.2 Slot 1", PYLIX_SIM_SENSOR_TEMPERATURE, "Storage", 39000, 4000, 61, 2.9},
      {"Vcore", PYLIX_SIM_SENSOR_VOLTAGE, "CPU", 1200, 35, 11, 0.4},
      {"+3.3V", PYLIX_SIM_SENSOR_VOLTAGE, "Board", 3312, 16, 29, 1.1},
      {"+5V", PYLIX_SIM_SENSOR_VOLTAGE, "Board", 5040, 25, 23, 2.3},
      {"+12V", PYLIX_SIM_SENSOR_VOLTAGE, "Board", 12096, 60, 17, 0.9},
      {"DRAM", PYLIX_SIM_SENSOR_VOLTAGE, "Memory", 1350, 8, 41, 1.7},
      {"CPU Fan", PYLIX_SIM_SENSOR_FAN_SPEED, "CPU", 0, 0, 13, 0.2},
      {"System Fan 1", PYLIX_SIM_SENSOR_FAN_SPEED, "Case", 1, 0, 17, 1.2},
      {"System Fan 2", PYLIX_SIM_SENSOR_FAN_SPEED, "Case", 2, 0, 19, 2.2},
      {"Pump", PYLIX_SIM_SENSOR_FAN_SPEED, "CPU", 3, 0, 23, 3.2},
  };
  return sensors;
}

Board::Board() {
  fans = {
      MakeFan(0, "CPU Fan", PYLIX_SIM_FAN_AUTO, 50, 20, 0, 35000, 75000, 2200),
      MakeFan(1, "System Fan 1", PYLIX_SIM_FAN_AUTO, 50, 30, 1, 30000, 60000, 1500),
      MakeFan(2, "System Fan 2", PYLIX_SIM_FAN_MANUAL, 40, 30, 2, 30000, 60000, 1500),
      MakeFan(3, "Pump", PYLIX_SIM_FAN_FULL, 100, 60, 0, 35000, 75000, 3000),
  };
  // The first three entries must stay at the positions of the kOc constants, because the clock and
  // voltage calculations look them up by those.
  oc = {
      MakeSetting(kOcCpuRatio, "CPU Ratio", "x", 46, 8, 60, 1, 1),
      MakeSetting(kOcBaseClock, "Base Clock", "MHz", 10000, 9000, 12000, 5, 100),
      MakeSetting(kOcVcoreOffset, "CPU Vcore Offset", "mV", 0, -200, 200, 5, 1),
      MakeSetting(3, "DRAM Frequency", "MHz", 3200, 2133, 6000, 1, 1),
      MakeSetting(4, "DRAM Voltage", "V", 1350, 1200, 1600, 5, 1000),
      MakeSetting(5, "CPU Power Limit", "W", 105, 35, 250, 1, 1),
  };
  kick = {
      MakePreset(0, "Silent", -400, 0, -50, 65, PYLIX_SIM_KICK_FAN_QUIET),
      MakePreset(1, "Balanced", 0, 0, 0, 105, PYLIX_SIM_KICK_FAN_STANDARD),
      MakePreset(2, "Turbo", 200, 266, 25, 142, PYLIX_SIM_KICK_FAN_STANDARD),
      MakePreset(3, "Extreme", 400, 533, 60, 200, PYLIX_SIM_KICK_FAN_FULL),
  };
  extremes.resize(Sensors().size());
  // Each kind in the table adds exactly one alarm, which keeps alarms parallel to Sensors().
  for (const SensorModel& sensor : Sensors()) {
    switch (sensor.kind) {
      case PYLIX_SIM_SENSOR_TEMPERATURE:
        // For the CPU package: 47000 + 2 * 9000 + 20000 = 85000, well above the 56000 its wobble
        // can reach.
        alarms.push_back({0, sensor.nominal + 2 * sensor.swing + 20000, true});
        break;
      case PYLIX_SIM_SENSOR_VOLTAGE:  // +-6 % of nominal.
        // Integer division drops the fraction: 12096 gives 11370 to 12821.
        alarms.push_back({sensor.nominal * 94 / 100, sensor.nominal * 106 / 100, true});
        break;
      case PYLIX_SIM_SENSOR_FAN_SPEED:
        alarms.push_back({200, 10000, true});
        break;
    }
  }
}

// Leaves the extremes alone, so the lookups made for fan duty do not count as readings taken. An
// index outside the table throws std::out_of_range.
int32_t Board::sensorValue(size_t i) const {
  const SensorModel& sensor = Sensors().at(i);
  if (sensor.kind == PYLIX_SIM_SENSOR_FAN_SPEED) {
    return static_cast<int32_t>(fanSpeed(static_cast<size_t>(sensor.nominal)));
  }
  const double wobble = Wobble(sensorClock.seconds(), sensor.periodSeconds, sensor.phase);
  return sensor.nominal + static_cast<int32_t>(std::lround(sensor.swing * wobble));
}

int32_t Board::takeSensorReading(size_t i) {
  const int32_t value = sensorValue(i);
  SensorExtremes& seen = extremes.at(i);
  // The extremes start at INT32_MAX and INT32_MIN, so the first reading becomes both.
  seen.minimum = std::min(seen.minimum, value);
  seen.maximum = std::max(seen.maximum, value);
  return value;
}

uint32_t Board::effectiveDuty(size_t i) const {
  const PYLIX_SIM_FAN_RECORD& fan = fans.at(i);
  switch (fan.mode) {
    case PYLIX_SIM_FAN_MANUAL:
      return fan.dutyPercent;
    case PYLIX_SIM_FAN_FULL:
      return 100;
    default: {
      // The source must be a temperature sensor: a fan speed sensor would lead back through
      // fanSpeed to this method.
      const int32_t temperature = sensorValue(fan.temperatureSource);
      // At least 1, so equal curve ends cannot divide by zero.
      const double span = std::max(1, fan.curveHighMilliC - fan.curveLowMilliC);
      // With a curve from 35000 to 75000, a temperature of 47000 gives 0.3; duty limits of 20 and
      // 100 then give 20 + 0.3 * 80 = 44 percent.
      const double share = std::clamp((temperature - fan.curveLowMilliC) / span, 0.0, 1.0);
      return fan.minDutyPercent +
             static_cast<uint32_t>(std::lround(share * (fan.maxDutyPercent - fan.minDutyPercent)));
    }
  }
}

uint32_t Board::fanSpeed(size_t i) const {
  const PYLIX_SIM_FAN_RECORD& fan = fans.at(i);
  // A running fan's speed wanders by about 2 % around what its duty gives.
  const double wobble = 1.0 + 0.02 * Wobble(sensorClock.seconds(), 13.0 + i, 0.5 * i);
  return static_cast<uint32_t>(std::lround(fan.maxSpeedRpm * effectiveDuty(i) / 100.0 * wobble));
}

uint32_t Board::busClockKhz() const {
  // The setting counts in 10 kHz steps: 10000 becomes 100000 kHz, or 100 MHz.
  return static_cast<uint32_t>(oc.at(kOcBaseClock).value) * 10;
}

uint32_t Board::maxClockKhz() const {
  // Signed 64-bit, since a preset's offset may be negative: 46 * 100000 - 400000 = 4200000 kHz.
  const int64_t khz = int64_t{oc.at(kOcCpuRatio).value} * busClockKhz() +
                      int64_t{activeKick().cpuClockOffsetMhz} * 1000;
  // The idle floor also keeps the unsigned subtraction in coreReading from wrapping.
  return static_cast<uint32_t>(std::max<int64_t>(khz, kIdleClockKhz));
}

// Load comes first and drives the rest: clock follows its square root, and voltage follows clock.
// Past moments are recomputed rather than stored, so they use today's settings. At load 0.25 and a
// 4600000 kHz maximum, the clock is 800000 + 3800000 * 0.5 = 2700000 kHz.
CoreReading Board::coreReading(uint32_t core, double secondsAgo) const {
  const double t = cpuClock.seconds() - secondsAgo;
  CoreReading reading{};
  // Core-dependent periods and phases keep the cores from moving in step.
  reading.load = std::clamp(0.4 + 0.38 * Wobble(t, 19.0 + 2 * core, 0.9 * core), 0.02, 1.0);
  // Clocks rise quickly with load, as a boosting processor's do.
  reading.clockKhz =
      kIdleClockKhz +
      static_cast<uint32_t>(std::lround((maxClockKhz() - kIdleClockKhz) * std::sqrt(reading.load)));
  reading.temperatureMilliC = static_cast<int32_t>(
      std::lround(38000 + 40000 * reading.load + 1500 * Wobble(t, 7.0 + core, core)));
  const double volts = 0.75 + 0.5 * reading.clockKhz / 5.0e6 +
                       (oc.at(kOcVcoreOffset).value + activeKick().vcoreOffsetMv) / 1000.0;
  reading.voltageMv = static_cast<uint32_t>(std::lround(std::max(0.5, volts) * 1000));
  // Power scales with load and the square of voltage relative to 1.2 V: load 0.25 at 1.02 V gives
  // about 3529 mW.
  reading.powerMw = static_cast<uint32_t>(
      std::lround(1000 + 14000 * reading.load * (volts / 1.2) * (volts / 1.2)));
  return reading;
}

}  // namespace sim
