// The loop of an out-of-process server: its class object registered for
// other processes while it serves.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <functional>

namespace automation {

// Serves `factory` as the class object of `clsid` (REGCLS_MULTIPLEUSE, calls
// on COM's threads) on the calling thread, whose COM the caller initialised
// multithreaded, until `stop` is signalled; then revokes it. `onRegistered`
// runs on the calling thread once the class object is registered: a
// readiness signal that a client may act on must follow the registration.
HRESULT ServeLocal(const CLSID& clsid, IClassFactory* factory, HANDLE stop,
                   const std::function<void()>& onRegistered = {});

}  // namespace automation
