/*
 * Plays an automation object whose lookups and invocations are kept for the test to compare.
 * GetIDsOfNames gives each new name the next DISPID, and Invoke turns the DISPID back into the
 * name, describes the arguments and lets `respond` answer. The test owns the object, so counting
 * references never deletes it.
 */
#include "tests/support/seam/fake_dispatch.h"

#include "tests/support/variants/variant_text.h"

namespace testing_support {

DISPID FakeDispatch::dispidOf(const std::string& method) {
  auto found = dispids_.find(method);
  if (found != dispids_.end()) return found->second;
  // Numbers start at 1 and are stable: the first name gets 1, the second 2, a repeated one its old
  // number.
  DISPID dispid = static_cast<DISPID>(dispids_.size() + 1);
  dispids_[method] = dispid;
  return dispid;
}

HRESULT FakeDispatch::QueryInterface(REFIID iid, void** object) {
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
    *object = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG FakeDispatch::AddRef() { return static_cast<ULONG>(++references_); }

ULONG FakeDispatch::Release() { return static_cast<ULONG>(--references_); }

HRESULT FakeDispatch::GetTypeInfoCount(UINT* count) {
  *count = 0;
  return S_OK;
}

HRESULT FakeDispatch::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  *info = nullptr;
  return E_NOTIMPL;
}

HRESULT FakeDispatch::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID lcid,
                                    DISPID* dispids) {
  std::string name;
  for (LPOLESTR c = names[0]; *c; ++c) name.push_back(static_cast<char>(*c));
  lookups.push_back(name + " count " + std::to_string(count) + " lcid " + std::to_string(lcid));
  if (FAILED(lookupResult)) return lookupResult;
  dispids[0] = dispidOf(name);
  return S_OK;
}

HRESULT FakeDispatch::Invoke(DISPID dispid, REFIID, LCID lcid, WORD flags, DISPPARAMS* params,
                             VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) {
  Invocation call;
  // A DISPID never handed out leaves `method` empty.
  for (const auto& [name, known] : dispids_) {
    if (known == dispid) call.method = name;
  }
  call.dispid = dispid;
  call.lcid = lcid;
  call.flags = flags;
  call.argumentCount = params->cArgs;
  call.nullArgumentArray = params->rgvarg == nullptr;
  call.namedArguments = params->cNamedArgs;
  call.arguments = DescribeArguments(*params);
  for (UINT slot = 1; slot <= params->cArgs; ++slot) {
    // COM passes arguments last first: of three, slot 1 is rgvarg[2].
    call.slots.push_back(&params->rgvarg[params->cArgs - slot]);
  }
  HRESULT hr = respond ? respond(call, result, excepInfo, argErr) : S_OK;
  // The pointers belong to the caller's arguments, so they must not reach the stored copy.
  call.slots.clear();
  invocations.push_back(call);
  return hr;
}

}  // namespace testing_support
