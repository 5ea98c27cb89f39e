// A small automation-server kit: an IDispatch object whose methods are looked
// up by name in a table of handlers, its class factory, the registry entries
// that make COM find it, and the loop of an out-of-process server. Used by the
// simulated service provider and by the tests' recording fake.
#pragma once

#include <windows.h>
#include <oaidl.h>
#include <objbase.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "win/owners.h"

namespace server {

// One invocation as a handler sees it: arguments numbered from 1 in the
// method's order (the reverse of DISPPARAMS), by-reference ones reached
// through their reference.
class MethodCall {
 public:
  MethodCall(const std::string& method, DISPPARAMS* params, VARIANT* result)
      : method_(method), params_(params), result_(result) {}

  const std::string& method() const { return method_; }
  UINT argumentCount() const { return params_->cArgs; }
  bool hasArgumentArray() const { return params_->rgvarg != nullptr; }
  // Argument `slot` (1-based) as it arrived; DISP_E_BADPARAMCOUNT when the
  // caller sent fewer.
  VARIANT& argument(UINT slot) const;

  // Values of by-value or by-reference integer, boolean and string arguments.
  int32_t int32(UINT slot) const;
  uint32_t uint32(UINT slot) const;
  bool boolean(UINT slot) const;
  std::string text(UINT slot) const;
  // The bytes of a byte-array argument (all its elements).
  std::vector<uint8_t> bytes(UINT slot) const;

  // Writes a by-reference integer argument in place.
  void setInt32(UINT slot, int32_t value) const;
  void setUInt32(UINT slot, uint32_t value) const;
  // Stores a byte array of `data` in a by-reference VARIANT argument.
  void reply(UINT slot, const std::vector<uint8_t>& data) const;

  void returnInt32(int32_t value) const;
  void returnUInt32(uint32_t value) const;
  void returnBool(bool value) const;
  VARIANT* result() const { return result_; }

 private:
  VARIANT& target(UINT slot) const;  // The variable a by-reference argument refers to.

  std::string method_;
  DISPPARAMS* params_;
  VARIANT* result_;
};

// Thrown by a handler (or by MethodCall's accessors for a wrong argument) to
// answer the invocation with a failure HRESULT.
struct MethodFailure {
  HRESULT hr;
};

using MethodHandler = std::function<void(MethodCall&)>;

// Method name -> handler. DISPIDs are the table's order, from 1.
class MethodTable {
 public:
  // For a method that takes any number of arguments (the recording fake's).
  static constexpr UINT kAnyArgumentCount = ~UINT{0};

  // `handler` answers only calls with exactly `argumentCount` arguments; any
  // other call fails with DISP_E_BADPARAMCOUNT before it runs.
  void add(const std::string& name, UINT argumentCount, MethodHandler handler);
  // DISPID_UNKNOWN when the name is not in the table.
  DISPID find(const std::wstring& name) const;
  const std::string& nameOf(DISPID dispid) const { return names_.at(dispid - 1); }
  const MethodHandler& handlerOf(DISPID dispid) const { return handlers_.at(dispid - 1); }
  UINT argumentCountOf(DISPID dispid) const { return argumentCounts_.at(dispid - 1); }
  bool contains(DISPID dispid) const {
    return dispid >= 1 && static_cast<size_t>(dispid) <= names_.size();
  }

 private:
  std::vector<std::string> names_;
  std::vector<MethodHandler> handlers_;
  std::vector<UINT> argumentCounts_;
};

// The live objects of all classes of this module (a leak shows here).
std::atomic<long>& LiveObjects();

// An automation object answering from a shared method table.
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
                                   VARIANT* result, EXCEPINFO*, UINT*) override;

 private:
  ~DispatchObject();
  std::atomic<ULONG> references_{1};
  std::shared_ptr<const MethodTable> methods_;
};

// Creates a DispatchObject per CreateInstance. A static object: COM's
// references do not own it.
class ClassFactory final : public IClassFactory {
 public:
  explicit ClassFactory(std::shared_ptr<const MethodTable> methods) : methods_(std::move(methods)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  std::shared_ptr<const MethodTable> methods_;
};

// The HKEY_CLASSES_ROOT entries that let CoCreateInstance find a class by its
// ProgID: CLSID\{...}\LocalServer32 or InprocServer32, ProgID\CLSID.
enum class ServerKind { LocalServer, InprocServer };
HRESULT RegisterClass(const CLSID& clsid, const wchar_t* progId, ServerKind kind,
                      const std::wstring& modulePath);
HRESULT UnregisterClass(const CLSID& clsid, const wchar_t* progId);

// Writes a string value under HKEY_LOCAL_MACHINE (32-bit view).
HRESULT WriteMachineString(const wchar_t* key, const wchar_t* name, const std::wstring& value);
// Deletes that value when it holds `value` (case aside), and then the key when
// nothing is left in it; S_FALSE when the value holds something else or is
// missing.
HRESULT DeleteMachineStringIf(const wchar_t* key, const wchar_t* name, const std::wstring& value);

// This module's own path.
std::wstring ModulePath(HMODULE module = nullptr);

// Serves `factory` as an out-of-process server on the calling thread (COM
// initialised multithreaded) until `stop` is signalled.
HRESULT ServeLocal(const CLSID& clsid, IClassFactory* factory, HANDLE stop);
// The same, running `onRegistered` on the calling thread once the class object
// is registered (for a readiness signal that must follow the registration).
HRESULT ServeLocal(const CLSID& clsid, IClassFactory* factory, HANDLE stop,
                   const std::function<void()>& onRegistered);

}  // namespace server
