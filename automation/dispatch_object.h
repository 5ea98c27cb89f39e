// An automation object whose methods are looked up by name in a table of
// handlers, and the table. Whatever answers the calls (the simulated board,
// the tests' recording fake) is a table; the object, its class factory and
// the serve loop stay the same.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "automation/method_call.h"

namespace automation {

using MethodHandler = std::function<void(MethodCall&)>;

// Method name -> handler. DISPIDs are the table's order, from 1.
class MethodTable {
 public:
  // For a method that takes any number of arguments (the recording fake's).
  static constexpr UINT kAnyArgumentCount = ~UINT{0};

  // `handler` answers only calls with exactly `argumentCount` arguments; any
  // other call fails with DISP_E_BADPARAMCOUNT before it runs.
  void add(const std::string& name, UINT argumentCount, MethodHandler handler);
  // A name whose lookup fails with `hr` (a service that lacks the method and
  // says so in its own way); it names no method of the table.
  void refuse(const std::string& name, HRESULT hr);
  // DISPID_UNKNOWN when the name is not in the table (case matters).
  DISPID find(const std::wstring& name) const;
  // What GetIDsOfNames answers for `name`: S_OK with its DISPID, the HRESULT
  // it was refused with, or DISP_E_UNKNOWNNAME.
  HRESULT lookup(const std::wstring& name, DISPID* dispid) const;
  bool contains(DISPID dispid) const {
    return dispid >= 1 && static_cast<size_t>(dispid) <= methods_.size();
  }

  struct Method {
    std::string name;
    UINT argumentCount;
    MethodHandler handler;
  };
  // The method of a DISPID that the table contains.
  const Method& at(DISPID dispid) const { return methods_.at(dispid - 1); }

 private:
  std::vector<Method> methods_;
  std::vector<std::pair<std::string, HRESULT>> refused_;
};

// The live objects of all classes of this module (a leak shows here).
std::atomic<long>& LiveObjects();

// An automation object answering from a shared method table. A handler's
// MethodFailure becomes the call's HRESULT (and, for DISP_E_EXCEPTION, the
// caller's EXCEPINFO); any other exception E_UNEXPECTED.
class DispatchObject final : public IDispatch {
 public:
  explicit DispatchObject(std::shared_ptr<const MethodTable> methods);
  DispatchObject(const DispatchObject&) = delete;
  DispatchObject& operator=(const DispatchObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* dispids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispid, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception,
                                   UINT* argumentError) override;

 private:
  ~DispatchObject();
  std::atomic<ULONG> references_{1};
  std::shared_ptr<const MethodTable> methods_;
};

}  // namespace automation
