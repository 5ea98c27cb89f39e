// The service's names as the library uses them, and the library's own.
#pragma once

#include "provider/service_names.h"

namespace core {

using provider::kDataReadyMutexName;
using provider::kExePathValue;
using provider::kPresenceEventName;
using provider::kServiceProgId;
using provider::kServiceRegistryKey;
using provider::kStartErrorCaption;
using provider::kStartErrorText;

// The library's own: held while one caller starts the service provider, so
// that callers racing to start it start it once.
inline constexpr char kStartLockName[] = "PYLIX_SERVICE_PROVIDER_START_LOCK";
// The library's own: a named section that exists while a service provider
// process that a caller started lives (the process holds it) until it shows
// its presence, and records that start (core::StartRecord), so that later
// callers wait for it instead of making another.
inline constexpr char kStartMarkerName[] = "PYLIX_SERVICE_PROVIDER_STARTING";

}  // namespace core
