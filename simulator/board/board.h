// The simulated board's hardware: its sensors, fans, processor, overclocking
// settings and KICK presets, the state of the board's six families of
// methods (one source each). Readings are functions of a reading clock that
// runs only while data polling is active, so they move smoothly over time and
// hold still while polling is switched off.
#pragma once

#include <windows.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "simulator/family.h"
#include "simulator/records.h"

namespace sim {

// Time on which readings move; it stands still while stopped.
class ReadingClock {
 public:
  double seconds() const;
  bool running() const { return running_; }
  void setRunning(bool running);

 private:
  ULONGLONG accumulatedMs_ = 0;
  ULONGLONG sinceMs_ = ::GetTickCount64();
  bool running_ = true;
};

// A board sensor: what it measures and how its reading moves.
struct SensorModel {
  const char* name;
  uint32_t kind;  // PYLIX_SIM_SENSOR_TEMPERATURE, _VOLTAGE or _FAN_SPEED
  const char* location;
  int32_t nominal;  // Milli-units (m°C, mV); for a fan speed sensor the fan's index.
  int32_t swing;    // Largest deviation from nominal, milli-units.
  double periodSeconds;
  double phase;
};

// The fixed sensor table, in list order.
const std::vector<SensorModel>& Sensors();

// The alarm range of a sensor (writable through "iSENSOR_SetData").
struct SensorAlarm {
  int32_t low;
  int32_t high;
  bool enabled;
};

// Lowest and highest readings taken of a sensor.
struct SensorExtremes {
  int32_t minimum = INT32_MAX;
  int32_t maximum = INT32_MIN;
};

// One core's readings at a moment.
struct CoreReading {
  double load;  // 0..1
  uint32_t clockKhz;
  int32_t temperatureMilliC;
  uint32_t voltageMv;
  uint32_t powerMw;
};

// The simulated processor.
inline constexpr uint32_t kCoreCount = 8;
inline constexpr uint32_t kIdleClockKhz = 800000;

// Overclocking settings that the readings follow, by index.
enum OcSetting : size_t {
  kOcCpuRatio = 0,
  kOcBaseClock = 1,  // In 10 kHz.
  kOcVcoreOffset = 2,
};

// The board as after power-on. Its methods are added to a table by the
// family sources' AddXxxMethods (families.h).
struct Board : FamilyState {
  Board();

  // --- Fan control (fans.cpp) ---
  void getFans(const MethodCall& call);
  void setFans(const MethodCall& call);
  // --- Name lists, data polling and single items (items.cpp) ---
  void getList(const MethodCall& call);
  void activatePolling(const MethodCall& call);
  void getItem(const MethodCall& call);
  void checkItem(const MethodCall& call);
  // --- Sensors (sensors.cpp) ---
  void getSensors(const MethodCall& call);
  void setSensors(const MethodCall& call);
  void getSensorStatus(const MethodCall& call);
  // --- CPU information (cpu.cpp) ---
  void getCpuStaticInfo(const MethodCall& call);
  void getCpuDynamicInfo(const MethodCall& call);
  // --- Overclocking settings (oc.cpp) and KICK presets (kick.cpp) ---
  void getOc(const MethodCall& call);
  void setOc(const MethodCall& call);
  void getKick(const MethodCall& call);
  void setKick(const MethodCall& call);

  // Reading of sensor `i` in its raw unit (m°C, mV, rpm) at the current time.
  int32_t sensorValue(size_t i) const;
  // The same, noted in the sensor's extremes.
  int32_t takeSensorReading(size_t i);
  // The duty that fan `i` runs at now, in percent.
  uint32_t effectiveDuty(size_t i) const;
  uint32_t fanSpeed(size_t i) const;

  uint32_t busClockKhz() const;
  uint32_t maxClockKhz() const;
  // Core `core`'s readings `secondsAgo` seconds of CPU reading time ago.
  CoreReading coreReading(uint32_t core, double secondsAgo = 0) const;
  const PYLIX_SIM_KICK_RECORD& activeKick() const { return kick.at(activeKickIndex); }

  // The board sensors' clock (temperatures, voltages, fan speeds).
  ReadingClock sensorClock;
  // The CPU's clock (core clocks, loads, temperatures, voltages, power).
  ReadingClock cpuClock;
  std::vector<SensorAlarm> alarms;  // One per entry of Sensors().
  std::vector<SensorExtremes> extremes;
  // Fan settings: the writable fields of each record plus its fixed ones;
  // speedRpm is filled in on every read.
  std::vector<PYLIX_SIM_FAN_RECORD> fans;
  std::vector<PYLIX_SIM_OC_RECORD> oc;
  uint32_t ocOption = 0;
  std::vector<PYLIX_SIM_KICK_RECORD> kick;
  uint32_t activeKickIndex = 1;
};

}  // namespace sim
