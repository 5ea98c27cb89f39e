// Hush: sleep and wake requests and a reboot check. The requests return
// nothing and take any result.
#include "core/call.h"
#include "pylix.h"

using namespace core;

INT32 WINAPI HushIsSupport(UINT32* value) {
  return Export([&](Call& call) { return call.invoke("iHS_IsSupport", RefUI4{value}).asBool(); });
}

INT32 WINAPI HushCheckReboot(UINT32 selector, UINT32* value) {
  return Export([&](Call& call) {
    return call.invoke("iHS_CheckReboot", UI4{selector}, RefUI4{value}).asBool();
  });
}

void WINAPI HushWake() {
  Export([](Call& call) { call.invoke("iHS_Wake"); });
}

void WINAPI HushSleep(UINT32 /*reserved*/) {
  Export([](Call& call) { call.invoke("iHS_Sleep"); });
}
