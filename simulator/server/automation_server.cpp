/*
 * Lets COM clients call C++ handlers by name. RegisterClass writes the registry entries,
 * ServeLocal offers a ClassFactory to COM, and the factory makes DispatchObjects that share one
 * const MethodTable, which therefore has to be filled before it is handed over. A client's name
 * becomes a DISPID in GetIDsOfNames, and Invoke uses that DISPID to pick the handler and gives it
 * a MethodCall wrapped around the raw arguments and result. Accessors and handlers report errors
 * by throwing MethodFailure, which Invoke turns into the HRESULT the client sees.
 */
#include "simulator/server/automation_server.h"

#include <oleauto.h>

#include <cstring>
#include <new>

namespace server {
namespace {

// Accepts a by-value argument of `vt` or a by-reference one, also a
// reference to a VARIANT (as VBScript passes a variable).
const VARIANT& Referenced(const VARIANT& argument) {
  // The pointers of a VARIANT share one union, so testing byref covers a reference of whatever
  // type.
  if ((argument.vt & VT_BYREF) && !argument.byref) throw MethodFailure{E_POINTER};
  if (argument.vt == (VT_BYREF | VT_VARIANT)) return *argument.pvarVal;
  return argument;
}

// Converts into a temporary, so the caller's argument keeps its type and value. `field` must be
// the member that belongs to `vt`, and a plain scalar: the temporary is cleared before the value
// is returned, which would free a string or array. A value that cannot be converted, or does not
// fit, ends as DISP_E_TYPEMISMATCH.
template <typename T>
T Converted(const VARIANT& argument, VARTYPE vt, T VARIANT::*field) {
  VARIANT converted;
  ::VariantInit(&converted);
  HRESULT hr = ::VariantChangeType(&converted, const_cast<VARIANT*>(&Referenced(argument)), 0, vt);
  if (FAILED(hr)) throw MethodFailure{DISP_E_TYPEMISMATCH};
  T value = converted.*field;
  ::VariantClear(&converted);
  return value;
}

// Creates the key when it is missing. A null `name` writes the key's default value, and `view` can
// add a WOW64 flag to choose the registry view.
LSTATUS SetString(HKEY root, const std::wstring& key, const wchar_t* name,
                  const std::wstring& value, REGSAM view = 0) {
  HKEY opened = nullptr;
  LSTATUS status = ::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view,
                                     nullptr, &opened, nullptr);
  if (status != ERROR_SUCCESS) return status;
  // The size is in bytes and includes the terminator: three characters take 8 bytes.
  status = ::RegSetValueExW(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(opened);
  return status;
}

std::wstring GuidText(const CLSID& clsid) {
  // A GUID in braces takes 38 characters plus the terminator, so 40 is enough.
  wchar_t text[40] = {};
  ::StringFromGUID2(clsid, text, 40);
  return text;
}

}  // namespace

std::atomic<long>& LiveObjects() {
  // A function-local static is initialised on first use, so objects created during static
  // initialisation can count themselves too.
  static std::atomic<long> live{0};
  return live;
}

// --- MethodCall ---------------------------------------------------------------

VARIANT& MethodCall::argument(UINT slot) const {
  if (slot < 1 || slot > params_->cArgs || !params_->rgvarg) {
    throw MethodFailure{DISP_E_BADPARAMCOUNT};
  }
  // DISPPARAMS holds the arguments last first: of three, slot 1 is rgvarg[2] and slot 3 is
  // rgvarg[0].
  return params_->rgvarg[params_->cArgs - slot];
}

int32_t MethodCall::int32(UINT slot) const {
  return Converted<LONG>(argument(slot), VT_I4, &VARIANT::lVal);
}

uint32_t MethodCall::uint32(UINT slot) const {
  const VARIANT& value = Referenced(argument(slot));
  // A signed argument is taken bit for bit, so -1 gives 0xFFFFFFFF. The conversion at the end
  // would refuse a negative number as out of range.
  if (value.vt == VT_I4) return static_cast<uint32_t>(value.lVal);
  if (value.vt == (VT_BYREF | VT_I4)) return static_cast<uint32_t>(*value.plVal);
  return Converted<ULONG>(value, VT_UI4, &VARIANT::ulVal);
}

bool MethodCall::boolean(UINT slot) const {
  return Converted<VARIANT_BOOL>(argument(slot), VT_BOOL, &VARIANT::boolVal) != VARIANT_FALSE;
}

// Strings are not converted from other types: a number here is a type mismatch, whereas int32
// would accept the string "12" as 12.
std::string MethodCall::text(UINT slot) const {
  const VARIANT& value = Referenced(argument(slot));
  if (value.vt != VT_BSTR) throw MethodFailure{DISP_E_TYPEMISMATCH};
  std::string text;
  UINT length = ::SysStringLen(value.bstrVal);
  // Stops at an embedded null even when the BSTR goes on. A null BSTR has length 0 and gives an
  // empty string.
  for (UINT i = 0; i < length && value.bstrVal[i]; ++i) {
    text.push_back(static_cast<char>(value.bstrVal[i]));
  }
  return text;
}

std::vector<uint8_t> MethodCall::bytes(UINT slot) const {
  const VARIANT& value = Referenced(argument(slot));
  if (!(value.vt & VT_ARRAY)) throw MethodFailure{DISP_E_TYPEMISMATCH};
  SAFEARRAY* array = (value.vt & VT_BYREF) ? *value.pparray : value.parray;
  // The test is on element size, not element type, so signed byte arrays pass as well.
  if (!array || array->cDims != 1 || array->cbElements != 1) throw MethodFailure{DISP_E_TYPEMISMATCH};
  void* data = nullptr;
  // Locks the array, which keeps `data` valid until the matching SafeArrayUnaccessData.
  if (FAILED(::SafeArrayAccessData(array, &data))) throw MethodFailure{DISP_E_TYPEMISMATCH};
  const uint8_t* first = static_cast<const uint8_t*>(data);
  // Counts elements from the start of the data, so the array's lower bound does not matter.
  std::vector<uint8_t> copy(first, first + array->rgsabound[0].cElements);
  ::SafeArrayUnaccessData(array);
  return copy;
}

VARIANT& MethodCall::target(UINT slot) const {
  VARIANT& value = argument(slot);
  if ((value.vt & VT_BYREF) && !value.byref) throw MethodFailure{E_POINTER};
  if (value.vt == (VT_BYREF | VT_VARIANT)) return *value.pvarVal;
  return value;
}

void MethodCall::setInt32(UINT slot, int32_t value) const {
  VARIANT& variable = argument(slot);
  if ((variable.vt & VT_BYREF) && !variable.byref) throw MethodFailure{E_POINTER};
  if (variable.vt == (VT_BYREF | VT_I4)) {
    *variable.plVal = value;
  } else if (variable.vt == (VT_BYREF | VT_UI4)) {
    *variable.pulVal = static_cast<ULONG>(value);
  } else if (variable.vt == (VT_BYREF | VT_VARIANT)) {
    // A client's variable, whatever it held: it takes the value, as VT_UI4
    // when it held one and as VT_I4 otherwise.
    VARIANT& held = *variable.pvarVal;
    // Must be read before VariantClear, which resets the type to VT_EMPTY.
    const bool unsignedHeld = held.vt == VT_UI4;
    ::VariantClear(&held);
    held.vt = unsignedHeld ? VT_UI4 : VT_I4;
    // lVal and ulVal share storage, so this one assignment serves both types: -1 held as VT_UI4
    // reads as 4294967295.
    held.lVal = value;
  } else {
    // A by-value argument ends here too, since a write to it would not reach the caller.
    throw MethodFailure{DISP_E_TYPEMISMATCH};
  }
}

void MethodCall::setUInt32(UINT slot, uint32_t value) const {
  setInt32(slot, static_cast<int32_t>(value));
}

void MethodCall::reply(UINT slot, const std::vector<uint8_t>& data) const {
  VARIANT& variable = argument(slot);
  if (variable.vt != (VT_BYREF | VT_VARIANT)) throw MethodFailure{DISP_E_TYPEMISMATCH};
  if (!variable.pvarVal) throw MethodFailure{E_POINTER};
  SAFEARRAYBOUND bound{static_cast<ULONG>(data.size()), 0};
  // The new array is made before the old content is cleared, so running out of memory leaves the
  // client's variable as it was. Empty data still gives an array, with zero elements.
  SAFEARRAY* array = ::SafeArrayCreate(VT_UI1, 1, &bound);
  if (!array) throw MethodFailure{E_OUTOFMEMORY};
  if (!data.empty()) std::memcpy(array->pvData, data.data(), data.size());
  ::VariantClear(variable.pvarVal);
  variable.pvarVal->vt = VT_ARRAY | VT_UI1;
  // The variable now owns the array, and clearing the variable frees it.
  variable.pvarVal->parray = array;
}

void MethodCall::returnInt32(int32_t value) const {
  // A caller that does not want the result passes null.
  if (!result_) return;
  ::VariantClear(result_);
  result_->vt = VT_I4;
  result_->lVal = value;
}

void MethodCall::returnUInt32(uint32_t value) const {
  if (!result_) return;
  ::VariantClear(result_);
  result_->vt = VT_UI4;
  result_->ulVal = value;
}

void MethodCall::returnBool(bool value) const {
  if (!result_) return;
  ::VariantClear(result_);
  result_->vt = VT_BOOL;
  // VARIANT_TRUE is -1, not 1, so the bool cannot be stored directly.
  result_->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

// --- MethodTable ----------------------------------------------------------------

void MethodTable::add(const std::string& name, UINT argumentCount, MethodHandler handler) {
  // The three vectors run in parallel: entry i belongs to DISPID i + 1. Names are not checked for
  // duplicates, and find returns the first match.
  names_.push_back(name);
  handlers_.push_back(std::move(handler));
  argumentCounts_.push_back(argumentCount);
}

DISPID MethodTable::find(const std::wstring& name) const {
  for (size_t i = 0; i < names_.size(); ++i) {
    const std::string& known = names_[i];
    if (known.size() != name.size()) continue;
    bool same = true;
    for (size_t c = 0; c < known.size() && same; ++c) {
      same = static_cast<wchar_t>(known[c]) == name[c];
    }
    // Counting from 1 keeps clear of 0, which is DISPID_VALUE, the default member.
    if (same) return static_cast<DISPID>(i + 1);
  }
  return DISPID_UNKNOWN;
}

// --- DispatchObject -------------------------------------------------------------

DispatchObject::DispatchObject(std::shared_ptr<const MethodTable> methods)
    : methods_(std::move(methods)) {
  ++LiveObjects();
}

DispatchObject::~DispatchObject() { --LiveObjects(); }

HRESULT DispatchObject::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
    *object = static_cast<IDispatch*>(this);
    // The pointer handed out carries its own reference, which the client must release.
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG DispatchObject::AddRef() { return ++references_; }

ULONG DispatchObject::Release() {
  // Kept in a local because the members are gone after the delete.
  ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT DispatchObject::GetTypeInfoCount(UINT* count) {
  *count = 0;
  return S_OK;
}

HRESULT DispatchObject::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  *info = nullptr;
  return DISP_E_BADINDEX;
}

HRESULT DispatchObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                      DISPID* dispids) {
  // Names after the first would be argument names, which this object does not support.
  if (count != 1) return E_INVALIDARG;
  dispids[0] = methods_->find(names[0]);
  return dispids[0] == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK;
}

HRESULT DispatchObject::Invoke(DISPID dispid, REFIID, LCID, WORD flags, DISPPARAMS* params,
                               VARIANT* result, EXCEPINFO*, UINT*) {
  if (!methods_->contains(dispid)) return DISP_E_MEMBERNOTFOUND;
  // A bit test, since script engines may combine DISPATCH_METHOD with DISPATCH_PROPERTYGET. A pure
  // property access is refused.
  if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
  DISPPARAMS none{};
  MethodCall call(methods_->nameOf(dispid), params ? params : &none, result);
  const UINT expected = methods_->argumentCountOf(dispid);
  if (expected != MethodTable::kAnyArgumentCount && call.argumentCount() != expected) {
    return DISP_E_BADPARAMCOUNT;
  }
  try {
    methods_->handlerOf(dispid)(call);
  } catch (const MethodFailure& failure) {
    return failure.hr;
  } catch (...) {
    // C++ exceptions must not cross the COM boundary, so other types end here as a plain failure.
    return E_UNEXPECTED;
  }
  return S_OK;
}

// --- ClassFactory ---------------------------------------------------------------

HRESULT ClassFactory::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
    *object = static_cast<IClassFactory*>(this);
    // No AddRef here: the factory's reference counts are fixed numbers and do not control its
    // lifetime.
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  DispatchObject* created = new (std::nothrow) DispatchObject(methods_);
  if (!created) return E_OUTOFMEMORY;
  HRESULT hr = created->QueryInterface(iid, object);
  // Drops the reference the object was born with. After a successful QueryInterface the client
  // holds the remaining one; after a failure the count reaches 0 and the object deletes itself.
  created->Release();
  return hr;
}

// --- Registration -----------------------------------------------------------------

HRESULT RegisterClass(const CLSID& clsid, const wchar_t* progId, ServerKind kind,
                      const std::wstring& modulePath) {
  // The writes below form a chain: the first failure skips the rest and becomes the result, while
  // entries already written stay.
  const std::wstring clsidKey = L"CLSID\\" + GuidText(clsid);
  const wchar_t* serverKey = kind == ServerKind::LocalServer ? L"\\LocalServer32" : L"\\InprocServer32";
  LSTATUS status = SetString(HKEY_CLASSES_ROOT, clsidKey, nullptr, progId);
  if (status == ERROR_SUCCESS) status = SetString(HKEY_CLASSES_ROOT, clsidKey + L"\\ProgID", nullptr, progId);
  if (status == ERROR_SUCCESS) {
    status = SetString(HKEY_CLASSES_ROOT, clsidKey + serverKey, nullptr, modulePath);
  }
  if (status == ERROR_SUCCESS && kind == ServerKind::InprocServer) {
    // ThreadingModel applies to in-process servers. "Both" lets COM create the object directly in
    // either kind of apartment.
    status = SetString(HKEY_CLASSES_ROOT, clsidKey + serverKey, L"ThreadingModel", L"Both");
  }
  if (status == ERROR_SUCCESS) {
    status = SetString(HKEY_CLASSES_ROOT, std::wstring(progId) + L"\\CLSID", nullptr, GuidText(clsid));
  }
  return HRESULT_FROM_WIN32(status);
}

HRESULT UnregisterClass(const CLSID& clsid, const wchar_t* progId) {
  ::RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"CLSID\\" + GuidText(clsid)).c_str());
  ::RegDeleteTreeW(HKEY_CLASSES_ROOT, progId);
  // The result does not depend on the deletions, so a class that was not registered also gives
  // S_OK.
  return S_OK;
}

HRESULT WriteMachineString(const wchar_t* key, const wchar_t* name, const std::wstring& value) {
  // Names the 32-bit view explicitly, whatever the bitness of this process. DeleteMachineStringIf
  // must use the same view to find the value.
  return HRESULT_FROM_WIN32(SetString(HKEY_LOCAL_MACHINE, key, name, value, KEY_WOW64_32KEY));
}

HRESULT DeleteMachineStringIf(const wchar_t* key, const wchar_t* name, const std::wstring& value) {
  HKEY opened = nullptr;
  LSTATUS status = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0,
                                   KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_32KEY, &opened);
  if (status == ERROR_FILE_NOT_FOUND) return S_FALSE;
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  wchar_t stored[MAX_PATH + 1] = {};
  // One character is held back from the zeroed buffer, so the text stays terminated even if the
  // stored data has no terminator. A longer value fails the query and counts as not ours.
  DWORD size = sizeof stored - sizeof(wchar_t);
  DWORD type = 0;
  status = ::RegQueryValueExW(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(stored), &size);
  const bool ours = status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ) &&
                    ::lstrcmpiW(stored, value.c_str()) == 0;
  if (ours) status = ::RegDeleteValueW(opened, name);
  DWORD subkeys = 0, values = 0;
  // Counted after the deletion, so the value just removed is not included. If the deletion failed,
  // the value still counts and the key stays.
  const bool empty = ::RegQueryInfoKeyW(opened, nullptr, nullptr, nullptr, &subkeys, nullptr,
                                        nullptr, &values, nullptr, nullptr, nullptr,
                                        nullptr) == ERROR_SUCCESS &&
                     subkeys == 0 && values == 0;
  ::RegCloseKey(opened);
  // Tested before `status`, which may still hold a failed query: a missing value is S_FALSE, not
  // an error.
  if (!ours) return S_FALSE;
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  // The key too, when nothing else is left in it.
  if (empty) ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key, KEY_WOW64_32KEY, 0);
  return S_OK;
}

std::wstring ModulePath(HMODULE module) {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(module, path, MAX_PATH);
  return path;
}

HRESULT ServeLocal(const CLSID& clsid, IClassFactory* factory, HANDLE stop) {
  return ServeLocal(clsid, factory, stop, [] {});
}

HRESULT ServeLocal(const CLSID& clsid, IClassFactory* factory, HANDLE stop,
                   const std::function<void()>& onRegistered) {
  DWORD cookie = 0;
  // REGCLS_MULTIPLEUSE lets one registration serve many clients. The factory must outlive the
  // revocation below, because COM's references do not keep it alive.
  HRESULT hr = ::CoRegisterClassObject(clsid, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                       &cookie);
  if (FAILED(hr)) return hr;
  // Runs before the wait, so a slow callback delays the reaction to `stop`. In a multithreaded
  // apartment calls arrive on other threads, so blocking here without a message loop does not hold
  // them up.
  onRegistered();
  ::WaitForSingleObject(stop, INFINITE);
  ::CoRevokeClassObject(cookie);
  return S_OK;
}

}  // namespace server
