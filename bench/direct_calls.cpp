/*
 * Calls one Automation method per Direct function: each packs its arguments into VARIANTs, passes
 * them to DirectInvoke, then reads the result and frees what it allocated. DirectInvoke caches
 * nothing, so every call pays for the probes, the object and the name lookup again. COM must
 * already be initialised on the calling thread. Failures end the process through Check or Fail, so
 * callers get only the method's own answer.
 */
#include "bench/direct_calls.h"

#include <oleauto.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "provider/presence.h"
#include "pylix.h"

namespace bench {

void Check(HRESULT hr, const char* what) {
  if (FAILED(hr)) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    Fail(std::string(what) + " failed with " + code);
  }
}

namespace {

// ---- The direct sequence ------------------------------------------------------

void ProbeNamedObjects() {
  if (!provider::PresenceEventExists()) Fail("the service provider does not run");
  if (!provider::DataReadyMutexExists()) Fail("the service provider is not ready");
}

// One direct call: the probes, the object, the lookup, Invoke with `arguments`
// (last first), the trace line; `result` holds the method's result.
void DirectInvoke(const wchar_t* method, std::vector<VARIANT>& arguments, VARIANT& result) {
  ProbeNamedObjects();
  CLSID clsid;
  Check(::CLSIDFromProgID(provider::kServiceProgId, &clsid), "CLSIDFromProgID");
  IDispatch* object = nullptr;
  Check(::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                           IID_IDispatch, reinterpret_cast<void**>(&object)),
        "CoCreateInstance");
  LPOLESTR names[] = {const_cast<LPOLESTR>(method)};
  DISPID dispid = DISPID_UNKNOWN;
  Check(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &dispid), "lookup");
  // Borrows the caller's VARIANTs without copying them, and the closing 0 says that none of them
  // is a named argument.
  DISPPARAMS params{arguments.empty() ? nullptr : arguments.data(), nullptr,
                    static_cast<UINT>(arguments.size()), 0};
  EXCEPINFO info{};
  UINT argErr = 0;
  // The trace line reads result.vt even when this fails, so callers must pass an initialised
  // VARIANT.
  const HRESULT hr = object->Invoke(dispid, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD,
                                    &params, &result, &info, &argErr);
  char line[520];
  std::snprintf(line, sizeof line, "Inv(%d) %s, 0x%lX, retVT(0x%X), ErrArg(%d)\n",
                static_cast<int>(dispid), FAILED(hr) ? "FL" : "OK", static_cast<unsigned long>(hr),
                static_cast<unsigned>(result.vt), static_cast<int>(argErr));
  ::OutputDebugStringA(line);
  object->Release();
  // Checked only now so that a failed Invoke is still traced and the object released.
  Check(hr, "Invoke");
}

// The union's members share storage, so a VT_UI4 value keeps its 32 bits through lVal: 0xFFFFFFFF
// goes in as -1 and reads back unchanged through ulVal.
VARIANT ByValue(VARTYPE type, LONG value) {
  VARIANT variant;
  variant.vt = type;
  variant.lVal = value;
  return variant;
}

// Holds only the address, so `variable` must outlive the Invoke that writes to it.
VARIANT ByReference(VARTYPE type, void* variable) {
  VARIANT variant;
  variant.vt = static_cast<VARTYPE>(VT_BYREF | type);
  variant.byref = variable;
  return variant;
}

}  // namespace

int32_t DirectChimeInit() {
  std::vector<VARIANT> none;
  VARIANT result;
  ::VariantInit(&result);
  DirectInvoke(L"iChime_Init", none, result);
  // VARIANT_TRUE is -1; the comparison turns it into 1, and a result of another type into 0.
  const int32_t answer = result.vt == VT_BOOL && result.boolVal != VARIANT_FALSE;
  ::VariantClear(&result);
  return answer;
}

int32_t DirectItemValue(UINT32 item, INT32* value) {
  std::vector<VARIANT> arguments = {ByReference(VT_I4, value), ByValue(VT_UI4, item)};
  VARIANT result;
  ::VariantInit(&result);
  DirectInvoke(L"iGetItemData", arguments, result);
  const int32_t answer = result.lVal;
  ::VariantClear(&result);
  return answer;
}

int32_t DirectSensorRead(const char* name, void* records, INT32* count) {
  // Passing -1 counts the terminating null too, so "ab" gives 3, and the BSTR's own length becomes
  // 3 as well.
  const int length = ::MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, name, -1, nullptr, 0);
  BSTR text = ::SysAllocStringLen(nullptr, static_cast<UINT>(length));
  ::MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, name, -1, text, length);
  VARIANT reply;
  ::VariantInit(&reply);
  VARIANT textArgument;
  // Borrows `text` and is never cleared, which leaves SysFreeString as its only release.
  textArgument.vt = VT_BSTR;
  textArgument.bstrVal = text;
  std::vector<VARIANT> arguments = {ByReference(VT_I4, count), ByReference(VT_VARIANT, &reply),
                                    textArgument};
  VARIANT result;
  ::VariantInit(&result);
  DirectInvoke(L"iSENSOR_GetData", arguments, result);
  void* data = nullptr;
  Check(::SafeArrayAccessData(reply.parray, &data), "SafeArrayAccessData");
  // The count written by the service sets the size, so the caller's buffer must have room for it:
  // 14 records are 14 x 136 = 1904 bytes.
  std::memcpy(records, data, static_cast<std::size_t>(*count) * PYLIX_SENSOR_RECORD_SIZE);
  ::SafeArrayUnaccessData(reply.parray);
  const int32_t answer = result.lVal;
  ::VariantClear(&result);
  ::VariantClear(&reply);
  ::SysFreeString(text);
  return answer;
}

int32_t DirectSensorWrite(const void* records, INT32 count) {
  const std::size_t bytes = static_cast<std::size_t>(count) * PYLIX_SENSOR_RECORD_SIZE;
  // 14 records give 1905 elements; SafeArrayCreate zeroes them, so the extra last byte stays 0
  // without being written.
  SAFEARRAYBOUND bound{static_cast<ULONG>(bytes + 1), 0};
  SAFEARRAY* array = ::SafeArrayCreate(VT_UI1, 1, &bound);
  void* data = nullptr;
  Check(::SafeArrayAccessData(array, &data), "SafeArrayAccessData");
  std::memcpy(data, records, bytes);
  ::SafeArrayUnaccessData(array);
  // Lends the array to the call; SafeArrayDestroy frees it afterwards, so this VARIANT must not be
  // cleared as well.
  VARIANT block;
  block.vt = VT_ARRAY | VT_UI1;
  block.parray = array;
  std::vector<VARIANT> arguments = {ByValue(VT_I4, count), block};
  VARIANT result;
  ::VariantInit(&result);
  DirectInvoke(L"iSENSOR_SetData", arguments, result);
  const int32_t answer = result.lVal;
  ::VariantClear(&result);
  ::SafeArrayDestroy(array);
  return answer;
}

}  // namespace bench
