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

enum FanFlags : uint32_t {
  kFanFlagPresent = 1u << 0,       // A fan is connected (its speed reads).
  kFanFlagControllable = 1u << 1,  // Its duty can be set.
};

// "iBREEZE_SetData" option word.
enum FanWriteOption : uint32_t {
  kFanWriteApply = 0,         // Validate and store.
  kFanWriteValidateOnly = 1,  // Validate only; store nothing.
};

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
