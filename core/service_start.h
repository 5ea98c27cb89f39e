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
// "EXEPATH" when its presence event is missing. Throws core::Failure when a
// wait reaches its bound or "EXEPATH" is not a string.
void EnsureServiceProvider();

// "EXEPATH" as stored (no expansion, cut at its first NUL); empty when the key
// or the value is missing or empty.
std::string ReadServiceExePath();

}  // namespace core
