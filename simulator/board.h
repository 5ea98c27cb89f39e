// The simulated board: its sensors, fans and settings, shared by every
// automation object and client thread of the simulator. Readings are functions
// of a reading clock that runs only while data polling is active, so they move
// smoothly over time and hold still while polling is switched off.
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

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

enum class SensorKind : uint32_t { Temperature = 1, Voltage = 2, FanSpeed = 3 };

// A board sensor: what it measures and how its reading moves.
struct SensorModel {
  const char* name;
  SensorKind kind;
  const char* location;
  int32_t nominal;  // Milli-units (m°C, mV); for a fan speed sensor the fan's index.
  int32_t swing;    // Largest deviation from nominal, milli-units.
  double periodSeconds;
  double phase;
};

// The alarm range of a sensor (writable through "iSENSOR_SetData").
struct SensorAlarm {
  int32_t low;
  int32_t high;
  bool enabled;
};

struct Board {
  Board();

  // Reading of sensor `i` in its raw unit (m°C, mV, rpm) at the current time.
  int32_t sensorValue(size_t i) const;
  // The duty that fan `i` runs at now, in percent.
  uint32_t effectiveDuty(size_t i) const;
  uint32_t fanSpeed(size_t i) const;

  // The board sensors' clock (temperatures, voltages, fan speeds).
  ReadingClock sensorClock;
  std::vector<SensorAlarm> alarms;  // One per entry of Sensors().
  // Fan settings: the writable fields of each record plus its fixed ones;
  // speedRpm is filled in on every read.
  std::vector<FanRecord> fans;
};

// The fixed sensor table, in list order.
const std::vector<SensorModel>& Sensors();

// The one board and its lock; reach them through WithBoard.
Board& TheBoard();
std::mutex& BoardMutex();

// Runs `action` on the board under the board's lock.
template <typename Action>
auto WithBoard(Action&& action) {
  std::lock_guard<std::mutex> lock(BoardMutex());
  return action(TheBoard());
}

}  // namespace sim
