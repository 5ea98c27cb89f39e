// The service provider's named objects seen from outside the library: probed
// as a client sees them, or held as a running and ready provider holds them.
// (The library probes through its own seam; see core/service_start.cpp.)
#pragma once

#include <windows.h>

#include "provider/service_names.h"
#include "win/owners.h"

namespace provider {

inline bool PresenceEventExists() {
  return static_cast<bool>(win::UniqueHandle(::OpenEventA(SYNCHRONIZE, FALSE, kPresenceEventName)));
}

inline bool DataReadyMutexExists() {
  return static_cast<bool>(
      win::UniqueHandle(::OpenMutexA(SYNCHRONIZE, FALSE, kDataReadyMutexName)));
}

// The presence event and the data-ready mutex, created for the owner's
// lifetime (for a provider that lives in this process).
class ReadyObjects {
 public:
  ReadyObjects()
      : presence_(::CreateEventA(nullptr, TRUE, FALSE, kPresenceEventName)),
        ready_(::CreateMutexA(nullptr, FALSE, kDataReadyMutexName)) {}
  ReadyObjects(const ReadyObjects&) = delete;
  ReadyObjects& operator=(const ReadyObjects&) = delete;

  bool held() const { return presence_ && ready_; }

 private:
  win::UniqueHandle presence_;
  win::UniqueHandle ready_;  // Closed first: "ready" never outlives "present".
};

}  // namespace provider
