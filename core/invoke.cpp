/*
 * Calls a method of an automation object by name and hands back its result. The name is resolved
 * to a DISPID, the argument list is passed to Invoke, and the result VARIANT moves from the list
 * into a Result, whose conversions read it afterwards. The list must be filled before the call,
 * because Invoke reads its slots in place. Failed lookups, invocations and conversions leave as
 * exceptions.
 */
#include "core/invoke.h"

#include <cstdio>
#include <string>

#include "core/failure.h"
#include "core/win_api.h"

namespace core {
namespace {

constexpr LCID kInvokeLocale = LOCALE_SYSTEM_DEFAULT;
constexpr LCID kConversionLocale = LOCALE_USER_DEFAULT;

UniqueVariant Converted(const VARIANT& value, VARTYPE type) {
  UniqueVariant converted;
  HRESULT hr = ::VariantChangeTypeEx(converted.addr(), const_cast<VARIANT*>(&value),
                                     kConversionLocale, 0, type);
  if (FAILED(hr)) ThrowVariantError(hr, kInvalidConversion);
  return converted;
}

std::wstring Widened(const char* ascii) {
  std::wstring wide;
  // The cast keeps bytes from 0x80 up from being sign-extended: 0xE9 becomes 0x00E9, not 0xFFE9.
  for (const char* c = ascii; *c; ++c) wide.push_back(static_cast<unsigned char>(*c));
  return wide;
}

}  // namespace

int32_t Result::asInt() const { return Converted(value_.get(), VT_I4).get().lVal; }

uint32_t Result::asUInt() const { return Converted(value_.get(), VT_UI4).get().ulVal; }

int32_t Result::asBool() const {
  // VARIANT_TRUE is -1, so the flag is mapped to 1 rather than returned as it is.
  return Converted(value_.get(), VT_BOOL).get().boolVal != VARIANT_FALSE ? 1 : 0;
}

std::string TraceLine(DISPID dispid, HRESULT hr, VARTYPE resultType, UINT argErr) {
  char line[520];
  std::snprintf(line, sizeof line, "Inv(%d) %s, 0x%lX, retVT(0x%X), ErrArg(%d)\n",
                static_cast<int>(dispid), FAILED(hr) ? "FL" : "OK", static_cast<unsigned long>(hr),
                static_cast<unsigned>(resultType), static_cast<int>(argErr));
  return line;
}

Result InvokeServiceMethod(IDispatch* object, const char* method, ServiceArgs& list) {
  std::wstring name = Widened(method);
  LPOLESTR names[] = {&name[0]};
  DISPID dispid = DISPID_UNKNOWN;
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, kInvokeLocale, &dispid);
  if (FAILED(hr)) ThrowAutomationError(hr);

  DISPPARAMS params = list.dispParams();
  UniqueExcepInfo excepInfo;
  UINT argErr = 0;
  hr = object->Invoke(dispid, IID_NULL, kInvokeLocale, DISPATCH_METHOD, &params, &list.result(),
                      excepInfo.addr(), &argErr);
  if (hr == DISP_E_EXCEPTION && excepInfo.addr()->pfnDeferredFillIn) {
    excepInfo.addr()->pfnDeferredFillIn(excepInfo.addr());
  }
  // Traced before the failure check, so a failed invocation leaves a line too; a failed lookup has
  // thrown earlier and leaves none.
  Win().OutputDebugStringA(TraceLine(dispid, hr, list.result().vt, argErr).c_str());
  if (FAILED(hr)) ThrowAutomationError(hr);
  // The list is destroyed right after this; its result moves out rather than
  // being copied.
  return Result(UniqueVariant::TakeFrom(list.result()));
}

}  // namespace core
