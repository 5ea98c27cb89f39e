// Overclocking settings: a record block with its count and option word.
#include "core/call.h"
#include "pylix.h"

using namespace core;

INT32 WINAPI SPAPI_OC_GetData(void* records, INT32* count, UINT32* option) {
  return Export([&](Call& call) {
    const int32_t result =
        call.invoke("iOC_GetData", Reply{}, RefI4{count}, RefUI4{option}).asInt();
    call.readRecords(records, count, PYLIX_OC_RECORD_SIZE);
    return result;
  });
}

// No early answer: the service is called also for a count of 0.
INT32 WINAPI SPAPI_OC_SetData(const void* records, INT32 count, UINT32 option) {
  return Export([&](Call& call) {
    return call
        .invoke("iOC_SetData", RecordBlock(records, count, PYLIX_OC_RECORD_SIZE), I4{count},
                UI4{option})
        .asInt();
  });
}
