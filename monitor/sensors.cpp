// Sensors: record blocks chosen by a sensor name, and the status word.
#include "core/call.h"
#include "pylix.h"

using namespace core;

namespace {

// The answer of a sensor write that has nothing to send.
constexpr INT32 kNothingToWrite = 3;

}  // namespace

INT32 WINAPI SPAPI_SENSOR_GetData(const char* sensorName, void* records, INT32* count) {
  return Export([&](Call& call) {
    const int32_t result =
        call.invoke("iSENSOR_GetData", Text{sensorName}, Reply{}, RefI4{count}).asInt();
    call.readRecords(records, count, PYLIX_SENSOR_RECORD_SIZE);
    return result;
  });
}

INT32 WINAPI SPAPI_SENSOR_SetData(const void* records, INT32 count) {
  return Export([&](Call& call) {
    if (!records || count == 0) return kNothingToWrite;
    return call
        .invoke("iSENSOR_SetData", RecordBlock(records, count, PYLIX_SENSOR_RECORD_SIZE), I4{count})
        .asInt();
  });
}

UINT32 WINAPI SPAPI_SENSOR_GetStatus() {
  return Export([](Call& call) { return call.invoke("iSENSOR_GetStatus").asUInt(); });
}
