// Torque: a selectable level with an overclocking check and a reboot check.
#include "core/call.h"
#include "pylix.h"

using namespace core;

INT32 WINAPI TorqueInit() {
  return Export([](Call& call) { return call.invoke("iTQ_Init").asBool(); });
}

INT32 WINAPI TorqueGetLevel(UINT32* level) {
  return Export([&](Call& call) { return call.invoke("iTQ_GetLevel", RefUI4{level}).asBool(); });
}

INT32 WINAPI TorqueSetLevel(UINT32 level) {
  return Export([&](Call& call) { return call.invoke("iTQ_SetLevel", UI4{level}).asBool(); });
}

// The answer has two parts: the return value says whether the service answered true, and what it
// found is in *value.
INT32 WINAPI TorqueIsSupport(UINT32* value) {
  return Export([&](Call& call) { return call.invoke("iTQ_IsSupport", RefUI4{value}).asBool(); });
}

INT32 WINAPI TorqueCheckOC(UINT32* value) {
  return Export([&](Call& call) { return call.invoke("iTQ_CheckOC", RefUI4{value}).asBool(); });
}

// The selector goes by value and comes first, the result by reference second; the service receives
// them in this order. A caller can pass the level it is about to give TorqueSetLevel.
INT32 WINAPI TorqueCheckReboot(UINT32 selector, UINT32* value) {
  return Export([&](Call& call) {
    return call.invoke("iTQ_CheckReboot", UI4{selector}, RefUI4{value}).asBool();
  });
}
