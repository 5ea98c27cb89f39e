// The simulated board's four features (Chime, Torque, Doze, Hush) as methods
// of the service provider's automation object, and the vocabulary of their
// words and records, shared with the tools that show them.
#pragma once

#include <cstdint>

#include "pylix.h"

namespace server {
class MethodTable;
}

// Adds the 28 feature methods to `methods`. Each call makes a fresh board: the
// state it adds is shared by every object and thread that answers from
// `methods`, and starts as the board does after power-on.
void AddFeatureMethods(server::MethodTable& methods);

namespace features {

// --- Chime ---------------------------------------------------------------------

// Bits of the status word.
inline constexpr uint32_t kChimeEnabled = 0x1;
inline constexpr uint32_t kChimeMuted = 0x2;
inline constexpr uint32_t kChimeHourly = 0x4;
inline constexpr uint32_t kChimeStatusBits = kChimeEnabled | kChimeMuted | kChimeHourly;

inline constexpr uint32_t kChimeMelodyCount = 8;
inline constexpr uint32_t kChimeMaxVolume = 100;

// Selectors of the information block.
inline constexpr uint32_t kChimeInfoIdentity = 0;
inline constexpr uint32_t kChimeInfoMelodies = 1;
inline constexpr uint32_t kChimeIdentitySize = 32;
inline constexpr uint32_t kChimeMelodyNameSize = 16;
inline constexpr uint32_t kChimeFirmwareVersion = 0x0102;

enum ChimePlayState : uint32_t { kChimeStopped = 0, kChimePlaying = 1, kChimePaused = 2 };

#pragma pack(push, 1)
// What the chime plays now.
struct ChimePlayStatus {
  uint32_t state;       // ChimePlayState
  uint32_t melody;      // below kChimeMelodyCount
  uint32_t volume;      // percent, up to kChimeMaxVolume
  uint32_t repeats;     // plays left after the current one
  uint32_t positionMs;  // position within the current play
  uint32_t reserved;    // 0
};

// When the chime sounds by itself.
struct ChimeTimeSetting {
  uint8_t hour;              // 0..23
  uint8_t minute;            // 0..59
  uint8_t second;            // 0..59
  uint8_t weekdays;          // bit 0 Monday .. bit 6 Sunday
  uint32_t melody;           // below kChimeMelodyCount
  uint16_t durationSeconds;  // up to kChimeMaxDurationSeconds
  uint8_t enabled;           // 0 or 1
  uint8_t reserved;          // 0
};
#pragma pack(pop)
static_assert(sizeof(ChimePlayStatus) == PYLIX_CHIME_PLAY_STATUS_SIZE, "ChimePlayStatus size");
static_assert(sizeof(ChimeTimeSetting) == PYLIX_CHIME_TIME_SETTING_SIZE, "ChimeTimeSetting size");

inline constexpr uint8_t kChimeAllWeekdays = 0x7F;
inline constexpr uint16_t kChimeMaxDurationSeconds = 3600;

// --- Torque --------------------------------------------------------------------

enum TorqueLevel : uint32_t {
  kTorqueStandard = 0,
  kTorqueBoost = 1,
  kTorqueTurbo = 2,    // the first level that overclocks
  kTorqueExtreme = 3,  // set by the firmware at boot only
};
inline constexpr uint32_t kTorqueLevelCount = 4;

// --- Doze and Hush ---------------------------------------------------------------

// Bit 0 of every support word: the board has the feature.
inline constexpr uint32_t kSupported = 0x1;

// The rest of Doze's support word: its current state.
inline constexpr uint32_t kDozeInitialised = 0x2;
inline constexpr uint32_t kDozeEnabled = 0x4;
inline constexpr uint32_t kDozeAsleep = 0x8;
inline constexpr uint32_t kDozeSoundOn = 0x10;
inline constexpr uint32_t kDozeScreenOn = 0x20;

// Hush's modes, also the selectors of its reboot check.
enum HushMode : uint32_t { kHushAwake = 0, kHushAsleep = 1 };
// The rest of Hush's support word.
inline constexpr uint32_t kHushRunsAsleep = 0x2;
inline constexpr uint32_t kHushSleepRequested = 0x4;

}  // namespace features
