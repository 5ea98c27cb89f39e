#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "pylix.h"

namespace core {

inline constexpr DWORD kPollIntervalMs = 50;
inline constexpr DWORD kReadySettleMs = 100;
// Bound on each wait: for the presence event from the start on, and for the
// data-ready mutex.
inline constexpr DWORD kServiceWaitTimeoutMs = PYLIX_SERVICE_WAIT_TIMEOUT_MS;
// Bound on the wait for the start lock, which a caller holds only while it
// looks for a start under way and makes its own; past it the caller goes on
// without the lock.
inline constexpr DWORD kStartLockWaitMs = 5000;

// Makes sure the service provider runs and its data are ready, starting it from
// "EXEPATH" when its presence event is missing, no start by another caller is
// under way and no process of that executable runs. Throws core::Failure when
// a wait reaches its bound or the provider's process ends before it shows its
// presence (the message says what was found and what was, or was not,
// started, and the exit code), or when "EXEPATH" is not a string.
void EnsureServiceProvider();

// What the start marker (kStartMarkerName, a named section) holds while a
// start is under way: who made it and when, so that a later caller can tell a
// live start from a stale one or from a name that another process took.
struct StartRecord {
  uint32_t magic;      // kStartRecordMagic
  uint32_t kind;       // kProviderStarted or kStarterWaits
  uint32_t processId;  // The started provider's, or the starting caller's.
  uint32_t unused;
  uint64_t processCreated;  // That process's creation time (FILETIME), against id reuse.
  uint64_t startedAt;       // When the start was made (FILETIME).
};
inline constexpr uint32_t kStartRecordMagic = 0x53584C50;  // "PLXS"
inline constexpr uint32_t kProviderStarted = 1;            // The provider's own process, known.
inline constexpr uint32_t kStarterWaits = 2;               // Through a launcher: the caller waits.

struct ExePathSetting {
  enum class Found { NoKey, NoValue, Path };
  Found found;
  std::string path;  // As stored (no expansion, cut at its first NUL); empty unless Path.
};

// "EXEPATH"; an empty value (or one of only a NUL) counts as NoValue.
ExePathSetting ReadServiceExePath();

}  // namespace core
