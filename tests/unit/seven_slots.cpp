// Compiled on its own by the test call_frame_refuses_more_slots_than_it_holds,
// which expects the compiler to reject the seventh slot: ServiceArgs holds six.
#include "core/call.h"

using namespace core;

int32_t SixSlotsCompile(Call& call) {
  return call.invoke("m", I4{1}, I4{2}, I4{3}, I4{4}, I4{5}, I4{6}).asInt();
}

int32_t SevenSlotsDoNot(Call& call) {
  return call.invoke("m", I4{1}, I4{2}, I4{3}, I4{4}, I4{5}, I4{6}, I4{7}).asInt();
}
