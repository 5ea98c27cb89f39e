// The records that the simulated service provider exchanges with its clients.
// Every record is packed, little-endian, and exactly as long as the size that
// pylix.h gives for it; texts are 8-bit, NUL-padded, and always NUL-terminated
// within their field. Fields marked "writable" are taken from a SetData block;
// every other field of a written record is ignored.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pylix.h"

namespace sim {

#pragma pack(push, 1)

// Fan control modes.
enum FanMode : uint32_t {
  kFanAuto = 0,    // Duty follows the temperature source along the curve.
  kFanManual = 1,  // Duty is dutyPercent.
  kFanFull = 2,    // Duty is 100 %.
};

// One fan ("iBREEZE_GetData" / "iBREEZE_SetData"), 80 bytes.
struct FanRecord {
  char name[32];               // "CPU Fan", ...
  uint32_t index;              // Position in the fan list; selects the fan on write.
  uint32_t speedRpm;           // Current speed.
  uint32_t dutyPercent;        // writable: duty in manual mode; reads the duty in effect.
  uint32_t mode;               // writable: FanMode.
  uint32_t minDutyPercent;     // writable: lower duty limit in auto mode.
  uint32_t maxDutyPercent;     // writable: upper duty limit in auto mode.
  uint32_t temperatureSource;  // writable: index of the temperature sensor that auto mode follows.
  int32_t curveLowMilliC;      // writable: at or below this temperature auto mode runs minDuty.
  int32_t curveHighMilliC;     // writable: at or above it auto mode runs maxDuty.
  uint32_t maxSpeedRpm;        // Speed at 100 % duty.
  uint32_t flags;              // kFanFlag*.
  uint8_t reserved[4];
};
static_assert(sizeof(FanRecord) == PYLIX_FAN_RECORD_SIZE, "FanRecord size");

// FanRecord flags.
inline constexpr uint32_t kFanFlagPresent = 1u << 0;       // A fan is connected (its speed reads).
inline constexpr uint32_t kFanFlagControllable = 1u << 1;  // Its duty can be set.

// "iBREEZE_SetData" option word.
enum FanWriteOption : uint32_t {
  kFanWriteApply = 0,         // Validate and store.
  kFanWriteValidateOnly = 1,  // Validate only; store nothing.
};

// --- Name lists ---------------------------------------------------------------------

// "iGetList" list selectors. Entry i of a list is PYLIX_NAME_ENTRY_SIZE bytes
// of 8-bit text, NUL-padded; an item's number is its entry's position.
enum ListSelector : uint32_t {
  kListSensors = 0,  // Every sensor, in sensor index order.
  kListFans = 1,     // Every fan, in fan index order.
  kListItems = 2,    // Every monitored item: the sensors, then the CPU items.
};

// "iActivateDataPolling" selectors: which readings move.
enum PollingSelector : int32_t {
  kPollAll = 0,
  kPollSensors = 1,  // Temperatures, voltages and fan speeds.
  kPollCpu = 2,      // Core clocks, loads, temperatures, voltages and power.
};

// --- Sensors -------------------------------------------------------------------------

enum SensorKindCode : uint32_t {
  kSensorTemperature = 1,
  kSensorVoltage = 2,
  kSensorFanSpeed = 3,
};

// One sensor ("iSENSOR_GetData" / "iSENSOR_SetData"), 136 bytes.
struct SensorRecord {
  char name[32];          // "CPU Package", ...; selects the sensor on write with index.
  char unit[8];           // "C", "V", "RPM": the unit of value / divisor.
  char location[32];      // "CPU", "Board", "Case", "Memory", "Storage".
  uint32_t index;         // Position in the sensor list.
  uint32_t kind;          // SensorKindCode.
  int32_t value;          // Current reading, raw (m°C, mV, rpm).
  int32_t divisor;        // value / divisor is the reading in unit.
  int32_t nominal;        // Expected reading, raw (0 for fan speeds).
  int32_t minimum;        // Lowest reading the service has taken, raw.
  int32_t maximum;        // Highest reading the service has taken, raw.
  int32_t alarmLow;       // writable: the alarm's lower limit, raw.
  int32_t alarmHigh;      // writable: the alarm's upper limit, raw.
  uint32_t alarmEnabled;  // writable: 0 or 1.
  uint32_t status;        // kSensorBelowLimit | kSensorAboveLimit, while the alarm is enabled.
  uint8_t reserved[20];
};
static_assert(sizeof(SensorRecord) == PYLIX_SENSOR_RECORD_SIZE, "SensorRecord size");

// SensorRecord status bits.
inline constexpr uint32_t kSensorBelowLimit = 1u << 0;
inline constexpr uint32_t kSensorAboveLimit = 1u << 1;

// "iSENSOR_GetStatus" word: bit i (i < 30) is set while sensor i is in alarm;
// the top bits tell which readings are being polled.
inline constexpr uint32_t kStatusCpuPolling = 1u << 30;
inline constexpr uint32_t kStatusSensorPolling = 1u << 31;

// --- CPU -------------------------------------------------------------------------------

// "iCPU_GetCpuStaticInfo", 60 bytes.
struct CpuStaticInfo {
  char name[32];
  uint32_t coreCount;
  uint32_t threadCount;
  uint32_t baseClockMhz;
  uint32_t boostClockMhz;
  uint32_t busClockKhz;
  uint32_t l3CacheKb;
  uint32_t tdpWatts;
};
static_assert(sizeof(CpuStaticInfo) == PYLIX_CPU_STATIC_INFO_SIZE, "CpuStaticInfo size");

// "iCPU_GetCpuDynamicInfo" for one core (the selector is the core's index), 152 bytes.
struct CpuDynamicInfo {
  char label[16];  // "Core 0", ...
  uint32_t core;   // The selector.
  uint32_t clockKhz;
  uint32_t multiplierX100;  // clockKhz / busClockKhz, times 100.
  uint32_t busClockKhz;
  uint32_t loadPermille;  // 0..1000.
  int32_t temperatureMilliC;
  uint32_t voltageMv;
  uint32_t powerMw;
  uint16_t loadHistory[32];  // Load (permille) a second apart, newest first.
  uint32_t minClockKhz;      // Idle clock.
  uint32_t maxClockKhz;      // Ratio x base clock, plus the active KICK preset's offset.
  uint8_t reserved[32];
};
static_assert(sizeof(CpuDynamicInfo) == PYLIX_CPU_DYNAMIC_INFO_SIZE, "CpuDynamicInfo size");

// --- Overclocking settings -----------------------------------------------------------

// One overclocking setting ("iOC_GetData" / "iOC_SetData"), 80 bytes.
struct OcRecord {
  char name[32];  // "CPU Ratio", ...; selects the setting on write with index.
  char unit[8];   // The unit of value / divisor.
  uint32_t index;
  int32_t value;  // writable: within minimum..maximum, a whole number of steps above minimum.
  int32_t minimum;
  int32_t maximum;
  int32_t step;
  int32_t defaultValue;
  int32_t divisor;
  uint32_t flags;  // kOcFlag*.
  uint8_t reserved[8];
};
static_assert(sizeof(OcRecord) == PYLIX_OC_RECORD_SIZE, "OcRecord size");

// OcRecord flags.
inline constexpr uint32_t kOcFlagChanged = 1u << 0;  // value differs from defaultValue.

// The overclocking option word, read as stored and written with the block.
// Its only bit; a word with any other bit set is refused.
inline constexpr uint32_t kOcOptionKeepOnReboot = 1u << 0;

// --- KICK presets -------------------------------------------------------------------

// One KICK preset ("iKICK_GetData" / "iKICK_SetData"), 80 bytes. The option
// word is the active preset's index.
struct KickRecord {
  char name[32];  // "Silent", ...; selects the preset on write with index.
  uint32_t index;
  uint32_t active;               // 1 for the preset in effect.
  int32_t cpuClockOffsetMhz;     // writable: -500..800, added to the CPU's highest clock.
  int32_t memoryClockOffsetMhz;  // writable: -400..800.
  int32_t vcoreOffsetMv;         // writable: -100..150, added to the core voltage.
  uint32_t powerLimitWatts;      // writable: 35..250.
  uint32_t fanProfile;           // writable: kKickFan*.
  uint8_t reserved[20];
};
static_assert(sizeof(KickRecord) == PYLIX_KICK_RECORD_SIZE, "KickRecord size");

enum KickFanProfile : uint32_t { kKickFanQuiet = 0, kKickFanStandard = 1, kKickFanFull = 2 };

#pragma pack(pop)

// Copies `text` into a fixed text field: truncated to leave a NUL, NUL-padded.
template <size_t N>
void SetText(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), text.size() < N ? text.size() : N - 1);
}

// A fixed text field up to its first NUL.
template <size_t N>
std::string TextOf(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// Appends a record's bytes to a block.
template <typename Record>
void Append(std::vector<uint8_t>& block, const Record& record) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&record);
  block.insert(block.end(), bytes, bytes + sizeof record);
}

// Record `i` of a block; the caller has checked that the block holds it.
template <typename Record>
Record RecordAt(const std::vector<uint8_t>& block, size_t i) {
  Record record;
  std::memcpy(&record, block.data() + i * sizeof(Record), sizeof record);
  return record;
}

}  // namespace sim
