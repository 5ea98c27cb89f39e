// Chime: status, information block, play status and time setting.
#include "core/call.h"
#include "pylix.h"

using namespace core;

namespace {

// The two record reads answer 1 for any nonzero result.
int32_t OneIfNonzero(int32_t result) { return result != 0 ? 1 : 0; }

}  // namespace

INT32 WINAPI ChimeInit() {
  return Export([](Call& call) { return call.invoke("iChime_Init").asBool(); });
}

INT32 WINAPI ChimeIsSupport(UINT32* value) {
  return Export(
      [&](Call& call) { return call.invoke("iChime_IsSupport", RefUI4{value}).asBool(); });
}

INT32 WINAPI ChimeGetStatus(UINT32* status) {
  return Export(
      [&](Call& call) { return call.invoke("iChime_GetStatus", RefUI4{status}).asBool(); });
}

// Unlike the two record reads below, this returns the service's integer unchanged: a result of 5
// comes back as 5, not 1.
INT32 WINAPI ChimeGetInfo(UINT32 selector, void* buffer, UINT32 bufferSize, UINT32* value1,
                          UINT32* value2, UINT32* value3) {
  return Export([&](Call& call) {
    // Reply{} takes the buffer's place in the argument list; the caller's buffer itself is not
    // passed to the service, only its size is.
    const int32_t result = call.invoke("iChime_GetInfo", UI4{selector}, Reply{}, UI4{bufferSize},
                                       RefUI4{value1}, RefUI4{value2}, RefUI4{value3})
                               .asInt();
    // Must follow the invoke, which is what produces the reply; the result is kept in a local so
    // that it can be returned afterwards.
    call.readReply(buffer, bufferSize);
    return result;
  });
}

INT32 WINAPI ChimeSetStatus(UINT32 status) {
  return Export([&](Call& call) { return call.invoke("iChime_SetStatus", UI4{status}).asBool(); });
}

// The caller's block must have room for PYLIX_CHIME_PLAY_STATUS_SIZE bytes, as no size is passed
// in.
INT32 WINAPI ChimeGetPlayStatus(void* playStatus) {
  return Export([&](Call& call) {
    const int32_t result = call.invoke("iChime_GetPlayStatus", Reply{}).asInt();
    call.readReply(playStatus, PYLIX_CHIME_PLAY_STATUS_SIZE);
    // Results of 1, 7 and -1 all become 1; only 0 stays 0.
    return OneIfNonzero(result);
  });
}

// The block goes in as bytes of the same fixed size that ChimeGetPlayStatus reads, so a block read
// there can be changed and written back.
INT32 WINAPI ChimeSetPlayStatus(const void* playStatus) {
  return Export([&](Call& call) {
    return call.invoke("iChime_SetPlayStatus", Bytes{playStatus, PYLIX_CHIME_PLAY_STATUS_SIZE})
        .asBool();
  });
}

INT32 WINAPI ChimeGetTimeSetting(void* timeSetting) {
  return Export([&](Call& call) {
    const int32_t result = call.invoke("iChime_GetTimeSetting", Reply{}).asInt();
    // The size is the one ChimeSetTimeSetting sends, so the two must change together.
    call.readReply(timeSetting, PYLIX_CHIME_TIME_SETTING_SIZE);
    return OneIfNonzero(result);
  });
}

INT32 WINAPI ChimeSetTimeSetting(const void* timeSetting) {
  return Export([&](Call& call) {
    return call.invoke("iChime_SetTimeSetting", Bytes{timeSetting, PYLIX_CHIME_TIME_SETTING_SIZE})
        .asBool();
  });
}
