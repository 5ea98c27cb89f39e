// The class object that makes a DispatchObject on a method table for each
// client, in process (DllGetClassObject) or out of process (ServeLocal).
#pragma once

#include <windows.h>
#include <objbase.h>

#include <memory>

#include "automation/dispatch_object.h"

namespace automation {

// A static object: COM's references do not own it.
class ClassFactory final : public IClassFactory {
 public:
  explicit ClassFactory(std::shared_ptr<const MethodTable> methods)
      : methods_(std::move(methods)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  std::shared_ptr<const MethodTable> methods_;
};

}  // namespace automation
