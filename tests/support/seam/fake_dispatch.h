// A recording in-process automation object. It hands out a DISPID for every
// name it is asked about, records each lookup and invocation as text, and
// answers through `respond`. Its reference count shows a missing Release.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct Invocation {
  std::string method;
  DISPID dispid = 0;
  LCID lcid = 0;
  WORD flags = 0;
  UINT argumentCount = 0;
  bool nullArgumentArray = false;
  UINT namedArguments = 0;
  std::string arguments;  // DescribeArguments at entry.
  // Live only during `respond`: the arguments, slot 1 first.
  std::vector<VARIANT*> slots;
};

class FakeDispatch final : public IDispatch {
 public:
  FakeDispatch() = default;
  FakeDispatch(const FakeDispatch&) = delete;
  FakeDispatch& operator=(const FakeDispatch&) = delete;

  // --- Script ---
  HRESULT lookupResult = S_OK;
  std::function<HRESULT(Invocation& call, VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr)>
      respond;

  // --- Record ---
  std::vector<std::string> lookups;
  std::vector<Invocation> invocations;
  // References held by others than the test that owns this object.
  LONG outstandingReferences() const { return references_ - 1; }

  DISPID dispidOf(const std::string& method);

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // IDispatch
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid,
                                          DISPID* dispids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispid, REFIID iid, LCID lcid, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                                   UINT* argErr) override;

 private:
  LONG references_ = 1;  // The owning test's.
  std::map<std::string, DISPID> dispids_;
};

}  // namespace testing_support
