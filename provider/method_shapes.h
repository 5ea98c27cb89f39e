// The shape of every call that an export makes: the service method it invokes
// and the kinds of its argument slots, in the method's order (slot 1 first),
// and whether the call only reads, initialises a feature, or changes the
// board. One row per export of core/export_table.h; the unit tests check each
// export against its row, and the recorder builds its calls from the rows, so
// both send the same shapes.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace provider {

// What one argument slot holds as sent.
enum class Slot : uint8_t {
  I4,      // VT_I4 by value
  UI4,     // VT_UI4 by value
  Bool,    // VT_BOOL by value
  Text,    // VT_BSTR, its length counting the terminating NUL
  RefI4,   // VT_BYREF | VT_I4, the caller's variable
  RefUI4,  // VT_BYREF | VT_UI4, the caller's variable
  Reply,   // VT_BYREF | VT_VARIANT, an empty VARIANT that a block comes back in
  Bytes,   // VT_ARRAY | VT_UI1 by value, the block and one 0 element more
};

constexpr VARTYPE SlotType(Slot slot) {
  // clang-format off
  switch (slot) {
    case Slot::I4: return VT_I4;
    case Slot::UI4: return VT_UI4;
    case Slot::Bool: return VT_BOOL;
    case Slot::Text: return VT_BSTR;
    case Slot::RefI4: return VT_BYREF | VT_I4;
    case Slot::RefUI4: return VT_BYREF | VT_UI4;
    case Slot::Reply: return VT_BYREF | VT_VARIANT;
    case Slot::Bytes: return VT_ARRAY | VT_UI1;
  }
  // clang-format on
  return VT_EMPTY;
}

// What a call does to the board.
enum class Access : uint8_t {
  None,    // The export invokes no service method.
  Read,    // Reads only.
  Init,    // Initialises a feature, which its other calls may need first.
  Change,  // Changes a setting, a mode or the polling.
};

inline constexpr std::size_t kMaxSlots = 6;

struct MethodShape {
  const char* exportName;
  const char* method;  // Null when access is None.
  Access access;
  std::size_t slotCount;
  Slot slots[kMaxSlots];
};

template <Slot... Slots>
constexpr MethodShape Shape(const char* exportName, const char* method, Access access) {
  static_assert(sizeof...(Slots) <= kMaxSlots, "more slots than a call holds");
  return {exportName, method, access, sizeof...(Slots), {Slots...}};
}

using S = Slot;
using A = Access;

inline constexpr MethodShape kMethodShapes[] = {
    Shape<S::Reply, S::RefI4>("SPAPI_BREEZE_GetData", "iBREEZE_GetData", A::Read),
    Shape<S::Bytes, S::I4, S::UI4>("SPAPI_BREEZE_SetData", "iBREEZE_SetData", A::Change),
    Shape<S::UI4, S::Reply, S::I4>("SPAPI_GENERAL_GetList", "iGetList", A::Read),
    Shape<S::I4, S::Bool>("SPAPI_GENERAL_ActivateDataPolling", "iActivateDataPolling", A::Change),
    Shape<S::Reply, S::RefI4, S::RefUI4>("SPAPI_OC_GetData", "iOC_GetData", A::Read),
    Shape<S::Bytes, S::I4, S::UI4>("SPAPI_OC_SetData", "iOC_SetData", A::Change),
    Shape<S::Text, S::Reply, S::RefI4>("SPAPI_SENSOR_GetData", "iSENSOR_GetData", A::Read),
    Shape<S::Bytes, S::I4>("SPAPI_SENSOR_SetData", "iSENSOR_SetData", A::Change),
    Shape<>("SPAPI_SENSOR_GetStatus", "iSENSOR_GetStatus", A::Read),
    Shape<S::Reply>("SPAPI_CPU_GetCpuStaticInfo", "iCPU_GetCpuStaticInfo", A::Read),
    Shape<S::Reply, S::UI4>("SPAPI_CPU_GetCpuDynamicInfo", "iCPU_GetCpuDynamicInfo", A::Read),
    Shape<S::UI4, S::RefI4>("SPAPI_GetItemCurrentValue", "iGetItemData", A::Read),
    Shape<S::UI4>("SPAPI_CheckItemSupport", "iCheckItemSupport", A::Read),
    Shape<>("ChimeInit", "iChime_Init", A::Init),
    Shape<S::RefUI4>("ChimeIsSupport", "iChime_IsSupport", A::Read),
    Shape<S::RefUI4>("ChimeGetStatus", "iChime_GetStatus", A::Read),
    Shape<S::UI4, S::Reply, S::UI4, S::RefUI4, S::RefUI4, S::RefUI4>("ChimeGetInfo",
                                                                     "iChime_GetInfo", A::Read),
    Shape<S::UI4>("ChimeSetStatus", "iChime_SetStatus", A::Change),
    Shape<S::Reply>("ChimeGetPlayStatus", "iChime_GetPlayStatus", A::Read),
    Shape<S::Bytes>("ChimeSetPlayStatus", "iChime_SetPlayStatus", A::Change),
    Shape<S::Reply>("ChimeGetTimeSetting", "iChime_GetTimeSetting", A::Read),
    Shape<S::Bytes>("ChimeSetTimeSetting", "iChime_SetTimeSetting", A::Change),
    Shape<>("TorqueInit", "iTQ_Init", A::Init),
    Shape<S::RefUI4>("TorqueGetLevel", "iTQ_GetLevel", A::Read),
    Shape<S::UI4>("TorqueSetLevel", "iTQ_SetLevel", A::Change),
    Shape<S::RefUI4>("TorqueIsSupport", "iTQ_IsSupport", A::Read),
    Shape<S::RefUI4>("TorqueCheckOC", "iTQ_CheckOC", A::Read),
    Shape<S::UI4, S::RefUI4>("TorqueCheckReboot", "iTQ_CheckReboot", A::Read),
    Shape<S::Reply, S::RefI4, S::RefUI4>("SPAPI_KICK_GetData", "iKICK_GetData", A::Read),
    Shape<S::Bytes, S::I4, S::UI4>("SPAPI_KICK_SetData", "iKICK_SetData", A::Change),
    Shape<>("DozeInit", "iDZ_Init", A::Init),
    Shape<S::RefUI4>("DozeIsSupport", "iDZ_IsSupport", A::Read),
    Shape<>("DozeEnable", "iDZ_Enable", A::Change),
    Shape<>("DozeDisable", "iDZ_Disable", A::Change),
    Shape<>("DozeWake", "iDZ_Wake", A::Change),
    Shape<>("DozeSleep", "iDZ_Sleep", A::Change),
    Shape<S::Bool>("DozeSound", "iDZ_Sound", A::Change),
    Shape<S::Bool>("DozeScreen", "iDZ_Screen", A::Change),
    Shape<S::RefUI4>("DozeCheckReboot", "iDZ_CheckReboot", A::Read),
    Shape<S::RefUI4>("HushIsSupport", "iHS_IsSupport", A::Read),
    Shape<>("HushWake", "iHS_Wake", A::Change),
    Shape<>("HushSleep", "iHS_Sleep", A::Change),
    Shape<S::UI4, S::RefUI4>("HushCheckReboot", "iHS_CheckReboot", A::Read),
    Shape<>("PylixGetLastFailure", nullptr, A::None),
};

// The row of `exportName`, or null.
inline const MethodShape* ShapeOfExport(const char* exportName) {
  for (const MethodShape& shape : kMethodShapes) {
    if (std::strcmp(shape.exportName, exportName) == 0) return &shape;
  }
  return nullptr;
}

// The row whose call invokes `method`, or null.
inline const MethodShape* ShapeOfMethod(const char* method) {
  for (const MethodShape& shape : kMethodShapes) {
    if (shape.method && std::strcmp(shape.method, method) == 0) return &shape;
  }
  return nullptr;
}

}  // namespace provider
