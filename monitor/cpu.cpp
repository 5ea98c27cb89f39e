// CPU information: one fixed-size record per call.
#include "core/call.h"
#include "pylix.h"

using namespace core;

INT32 WINAPI SPAPI_CPU_GetCpuStaticInfo(void* staticInfo) {
  return Export([&](Call& call) {
    // Convert the result before copying: if asInt fails, staticInfo must still be untouched.
    const int32_t result = call.invoke("iCPU_GetCpuStaticInfo", Reply{}).asInt();
    call.readReply(staticInfo, PYLIX_CPU_STATIC_INFO_SIZE);
    return result;
  });
}

INT32 WINAPI SPAPI_CPU_GetCpuDynamicInfo(void* dynamicInfo, UINT32 cpuSelector) {
  return Export([&](Call& call) {
    const int32_t result = call.invoke("iCPU_GetCpuDynamicInfo", Reply{}, UI4{cpuSelector}).asInt();
    // Not conditional on result: the 152 bytes are copied for any converted value, so result waits
    // in a local until after the copy.
    call.readReply(dynamicInfo, PYLIX_CPU_DYNAMIC_INFO_SIZE);
    return result;
  });
}
