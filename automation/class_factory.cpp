/*
 * Gives out the class object's interfaces and, in CreateInstance, builds a new DispatchObject on
 * the shared method table, so clients get separate objects that answer from the same handlers.
 */
#include "automation/class_factory.h"

#include <new>

namespace automation {

HRESULT ClassFactory::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
    *object = static_cast<IClassFactory*>(this);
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
  const HRESULT hr = created->QueryInterface(iid, object);
  // Drops the creation reference: the client's own remains, or the object is destroyed here when
  // QueryInterface refused the interface.
  created->Release();
  return hr;
}

}  // namespace automation
