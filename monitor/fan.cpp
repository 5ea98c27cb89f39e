// Fan control: the fan records, read and written as whole blocks.
#include "core/call.h"
#include "pylix.h"

using namespace core;

namespace {

// The answer of a fan write that has nothing to send.
constexpr INT32 kNothingToWrite = 1;

}  // namespace

INT32 WINAPI SPAPI_BREEZE_GetData(void* records, INT32* count) {
  return Export([&](Call& call) {
    call.invoke("iBREEZE_GetData", Reply{}, RefI4{count});  // Result freed unread.
    call.readRecords(records, count, PYLIX_FAN_RECORD_SIZE);
    return 0;
  });
}

INT32 WINAPI SPAPI_BREEZE_SetData(const void* records, INT32 count, UINT32 option) {
  return Export([&](Call& call) {
    if (!records || count == 0) return kNothingToWrite;
    return call
        .invoke("iBREEZE_SetData", RecordBlock(records, count, PYLIX_FAN_RECORD_SIZE), I4{count},
                UI4{option})
        .asInt();
  });
}
