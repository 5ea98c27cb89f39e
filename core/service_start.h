#pragma once

#include <windows.h>

#include <string>

#include "pylix.h"

namespace core {

inline constexpr DWORD kPollIntervalMs = 50;
inline constexpr DWORD kReadySettleMs = 100;
// Bound on each wait: for the presence event after a start, for the start lock,
// and for the data-ready mutex.
inline constexpr DWORD kServiceWaitTimeoutMs = PYLIX_SERVICE_WAIT_TIMEOUT_MS;

// Makes sure the service provider runs and its data are ready, starting it from
// "EXEPATH" when its presence event is missing and no start by another caller
// is under way. Throws core::Failure when a wait reaches its bound (the
// message says what was found and what was, or was not, started) or
// "EXEPATH" is not a string.
void EnsureServiceProvider();

struct ExePathSetting {
  enum class Found { NoKey, NoValue, Path };
  Found found;
  std::string path;  // As stored (no expansion, cut at its first NUL); empty unless Path.
};

// "EXEPATH"; an empty value (or one of only a NUL) counts as NoValue.
ExePathSetting ReadServiceExePath();

}  // namespace core
