/*
 * A small COM service with fixed answers to measure against: one object is both class factory and
 * IDispatch, and a name list with a switch takes the place of handlers and argument conversion.
 * read() gives out copies of a table filled once in the constructor, while write() stores nothing
 * and only notes in writesWhole_ whether the blocks were well formed. InProcessRegistration makes
 * the object reachable through COM within this process for as long as it lives.
 */
#include "bench/bare_service.h"

#include <oleauto.h>

#include <cstring>

#include "bench/bench_support.h"
#include "provider/service_names.h"
#include "pylix.h"
#include "tests/support/fake_provider/control.h"
#include "tests/support/fake_provider/identity.h"

namespace bench {
namespace {

// These tie the names in kMethods to the cases in Invoke, so a new method needs an entry in both.
constexpr DISPID kSensorRead = 1;
constexpr DISPID kSensorWrite = 2;
constexpr DISPID kChimeInit = 3;
constexpr DISPID kItemValue = 4;

constexpr struct {
  const wchar_t* name;
  DISPID dispid;
} kMethods[] = {{L"iSENSOR_GetData", kSensorRead},
                {L"iSENSOR_SetData", kSensorWrite},
                {L"iChime_Init", kChimeInit},
                {L"iGetItemData", kItemValue}};

}  // namespace

BareService::BareService(int32_t records)
    : records_(records), table_(static_cast<std::size_t>(records) * PYLIX_SENSOR_RECORD_SIZE) {
  // A repeatable pattern cut to a byte: index 0 gives 3, index 1 gives 10, index 36 gives 255 and
  // index 37 wraps from 262 to 6.
  for (std::size_t i = 0; i < table_.size(); ++i) table_[i] = static_cast<uint8_t>(i * 7 + 3);
}

HRESULT BareService::QueryInterface(REFIID iid, void** object) {
  // IUnknown is answered through the IDispatch base each time, since COM compares IUnknown
  // pointers to tell whether two interfaces belong to one object.
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
    *object = static_cast<IDispatch*>(this);
  } else if (IsEqualIID(iid, IID_IClassFactory)) {
    *object = static_cast<IClassFactory*>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

HRESULT BareService::GetTypeInfoCount(UINT* count) {
  *count = 0;
  return S_OK;
}

HRESULT BareService::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  *info = nullptr;
  return E_NOTIMPL;
}

HRESULT BareService::GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* dispids) {
  for (const auto& method : kMethods) {
    // Only the first name is looked up, with case respected.
    if (std::wcscmp(names[0], method.name) == 0) {
      dispids[0] = method.dispid;
      return S_OK;
    }
  }
  return DISP_E_UNKNOWNNAME;
}

HRESULT BareService::Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                            EXCEPINFO*, UINT*) {
  HRESULT hr = DISP_E_MEMBERNOTFOUND;
  // The answer is VT_I4 1 unless a case replaces it, as the one for kChimeInit does with a
  // boolean.
  VARIANT answer;
  answer.vt = VT_I4;
  answer.lVal = 1;
  switch (dispid) {
    case kSensorRead:
      hr = read(*params);
      break;
    case kSensorWrite:
      hr = write(*params);
      break;
    case kChimeInit:
      hr = params->cArgs == 0 ? S_OK : DISP_E_BADPARAMCOUNT;
      answer.vt = VT_BOOL;
      answer.boolVal = VARIANT_TRUE;
      break;
    case kItemValue:
      hr = itemValue(*params);
      break;
    default:
      break;
  }
  // A plain struct copy is enough because answer holds only an integer or a boolean, nothing that
  // needs duplicating. A failed call leaves the result untouched.
  if (SUCCEEDED(hr) && result) *result = answer;
  return hr;
}

// ("iGetItemData", item, value).
HRESULT BareService::itemValue(DISPPARAMS& params) {
  // rgvarg[0] is the value, the last argument; the item in rgvarg[1] is not looked at, so each
  // item gives the same number.
  if (params.cArgs != 2 || params.rgvarg[0].vt != (VT_BYREF | VT_I4)) return DISP_E_TYPEMISMATCH;
  *params.rgvarg[0].plVal = 1234;
  return S_OK;
}

// ("iSENSOR_GetData", name, reply, count): the arguments arrive last first.
HRESULT BareService::read(DISPPARAMS& params) {
  // With three arguments the name is rgvarg[2], the reply rgvarg[1] and the count rgvarg[0]. The
  // name is not examined.
  if (params.cArgs != 3 || params.rgvarg[1].vt != (VT_BYREF | VT_VARIANT) ||
      params.rgvarg[0].vt != (VT_BYREF | VT_I4)) {
    return DISP_E_TYPEMISMATCH;
  }
  // A new array each time: the library destroys what it gets. (An array over
  // the table itself would not do: destroying a FADF_STATIC array zero-fills
  // its data, any other frees it.)
  const std::size_t bytes = static_cast<std::size_t>(records_) * PYLIX_SENSOR_RECORD_SIZE;
  SAFEARRAYBOUND bound{static_cast<ULONG>(bytes), 0};
  SAFEARRAY* array = ::SafeArrayCreate(VT_UI1, 1, &bound);
  if (!array) return E_OUTOFMEMORY;
  // Written without a lock, since nothing else knows the new array yet.
  std::memcpy(array->pvData, table_.data(), bytes);
  VARIANT* reply = params.rgvarg[1].pvarVal;
  ::VariantClear(reply);
  // The caller's VARIANT owns the array from here, so it is not destroyed in this method.
  reply->vt = VT_ARRAY | VT_UI1;
  reply->parray = array;
  *params.rgvarg[0].plVal = records_;
  return S_OK;
}

// ("iSENSOR_SetData", block, count).
HRESULT BareService::write(DISPPARAMS& params) {
  if (params.cArgs != 2 || params.rgvarg[1].vt != (VT_ARRAY | VT_UI1) ||
      params.rgvarg[0].vt != VT_I4) {
    return DISP_E_TYPEMISMATCH;
  }
  const SAFEARRAY* array = params.rgvarg[1].parray;
  // A whole block is the records and one closing zero byte: for a count of 2, twice the record
  // size plus 1.
  const uint64_t expected = uint64_t{PYLIX_SENSOR_RECORD_SIZE} * params.rgvarg[0].lVal + 1;
  // The length is compared first, so the closing byte is read only when the array reaches that
  // far.
  const bool whole = array->rgsabound[0].cElements == expected &&
                     static_cast<const uint8_t*>(array->pvData)[expected - 1] == 0;
  // Once false it stays false, so one bad block shows after any number of good ones. The call
  // still succeeds, leaving the client's path unchanged.
  writesWhole_ = writesWhole_ && whole;
  return S_OK;
}

HRESULT BareService::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
  if (outer) return CLASS_E_NOAGGREGATION;
  // Clients get a further reference to this one object, not a new one, so they share its table and
  // writesWhole_.
  return QueryInterface(iid, object);
}

InProcessRegistration::InProcessRegistration(BareService& service) {
  // The ProgID names the fake's in-process class; a class object registered
  // by this process takes precedence over its DLL.
  if (FAILED(testing_support::RegisterFakeProvider(
          testing_support::FakeVariant::InProcess,
          testing_support::BesideThisProgram(testing_support::kInProcessFileName))) ||
      FAILED(::CoRegisterClassObject(testing_support::kInProcessClsid,
                                     static_cast<IClassFactory*>(&service), CLSCTX_INPROC_SERVER,
                                     REGCLS_MULTIPLEUSE, &cookie_))) {
    Fail("registering the block service");
  }
}

// Revokes the class object only; what RegisterFakeProvider set up is not undone here.
InProcessRegistration::~InProcessRegistration() { ::CoRevokeClassObject(cookie_); }

}  // namespace bench
