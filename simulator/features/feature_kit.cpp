#include "simulator/features/feature_kit.h"

namespace features {

void RequireReferences(const server::MethodCall& call) {
  const UINT count = call.argumentCount();
  if (count > 0 && !call.hasArgumentArray()) throw server::MethodFailure{E_INVALIDARG};
  for (UINT slot = 1; slot <= count; ++slot) {
    const VARIANT& argument = call.argument(slot);
    if ((argument.vt & VT_BYREF) && !argument.byref) throw server::MethodFailure{E_POINTER};
  }
}

ULONG& Variable(const server::MethodCall& call, UINT slot) {
  VARIANT& argument = call.argument(slot);
  if (argument.vt == (VT_BYREF | VT_UI4)) return *argument.pulVal;
  // A signed variable of the same width serves as well.
  if (argument.vt == (VT_BYREF | VT_I4)) return *reinterpret_cast<ULONG*>(argument.plVal);
  // A client's variable (VBScript passes one by reference as a VARIANT): it
  // is coerced in place to a 32-bit integer, VT_UI4 kept, anything else
  // (empty included) made VT_I4, as an automation server coerces it.
  if (argument.vt == (VT_BYREF | VT_VARIANT)) {
    VARIANT& held = *argument.pvarVal;
    if (held.vt == VT_UI4) return held.ulVal;
    if (held.vt != VT_I4 && FAILED(::VariantChangeType(&held, &held, 0, VT_I4))) {
      throw server::MethodFailure{DISP_E_TYPEMISMATCH};
    }
    return *reinterpret_cast<ULONG*>(&held.lVal);
  }
  throw server::MethodFailure{DISP_E_TYPEMISMATCH};
}

void RequireReply(const server::MethodCall& call, UINT slot) {
  if (call.argument(slot).vt != (VT_BYREF | VT_VARIANT)) {
    throw server::MethodFailure{DISP_E_TYPEMISMATCH};
  }
}

std::vector<uint8_t> Block(const server::MethodCall& call, UINT slot, std::size_t size) {
  std::vector<uint8_t> bytes = call.bytes(slot);
  if (bytes.size() < size) throw server::MethodFailure{E_INVALIDARG};
  bytes.resize(size);
  return bytes;
}

std::vector<uint8_t> Sized(std::vector<uint8_t> bytes, std::size_t size) {
  bytes.resize(size, 0);
  return bytes;
}

}  // namespace features
