// Doze: a mode switched on and off, put to sleep and woken, with sound and
// screen switches. The switching exports return nothing and take any result.
#include "core/call.h"
#include "pylix.h"

using namespace core;

INT32 WINAPI DozeInit() {
  return Export([](Call& call) { return call.invoke("iDZ_Init").asBool(); });
}

INT32 WINAPI DozeIsSupport(UINT32* value) {
  return Export([&](Call& call) { return call.invoke("iDZ_IsSupport", RefUI4{value}).asBool(); });
}

INT32 WINAPI DozeCheckReboot(UINT32* value) {
  return Export([&](Call& call) { return call.invoke("iDZ_CheckReboot", RefUI4{value}).asBool(); });
}

void WINAPI DozeEnable() {
  Export([](Call& call) { call.invoke("iDZ_Enable"); });
}

void WINAPI DozeDisable() {
  Export([](Call& call) { call.invoke("iDZ_Disable"); });
}

void WINAPI DozeWake() {
  Export([](Call& call) { call.invoke("iDZ_Wake"); });
}

void WINAPI DozeSleep() {
  Export([](Call& call) { call.invoke("iDZ_Sleep"); });
}

void WINAPI DozeSound(PYLIX_BOOL8 on) {
  Export([&](Call& call) { call.invoke("iDZ_Sound", Bool{on}); });
}

void WINAPI DozeScreen(PYLIX_BOOL8 on) {
  Export([&](Call& call) { call.invoke("iDZ_Screen", Bool{on}); });
}
