/*
 * Answers IDispatch calls from a method table: GetIDsOfNames turns a name into a position in the
 * table, and Invoke uses that position to find the handler, checks the argument count and runs it
 * on a MethodCall. Whatever a handler throws is turned into an HRESULT in Invoke, so it does not
 * cross the COM boundary. Objects share one const table, but each keeps its own reference count
 * and adds itself to the module-wide LiveObjects.
 */
#include "automation/dispatch_object.h"

#include <oleauto.h>

#include <algorithm>

namespace automation {
namespace {

// The texts and codes of a DISP_E_EXCEPTION failure in the caller's EXCEPINFO.
void Describe(const MethodFailure& failure, EXCEPINFO& exception) {
  exception = EXCEPINFO{};
  exception.wCode = failure.code;
  // EXCEPINFO carries either wCode or scode, so a nonzero code wins: code 1004 with scode E_FAIL
  // gives wCode 1004 and scode 0.
  exception.scode = failure.code ? 0 : failure.scode;
  if (!failure.source.empty()) exception.bstrSource = ::SysAllocString(failure.source.c_str());
  if (!failure.description.empty()) {
    exception.bstrDescription = ::SysAllocString(failure.description.c_str());
  }
  if (!failure.helpFile.empty())
    exception.bstrHelpFile = ::SysAllocString(failure.helpFile.c_str());
  exception.dwHelpContext = failure.helpContext;
}

bool SameName(const std::string& known, const std::wstring& name) {
  // The four-iterator form compares lengths too, so "Read" does not match "ReadAll".
  return std::equal(known.begin(), known.end(), name.begin(), name.end(),
                    [](char k, wchar_t n) { return static_cast<wchar_t>(k) == n; });
}

}  // namespace

std::atomic<long>& LiveObjects() {
  static std::atomic<long> live{0};
  return live;
}

// --- MethodTable ----------------------------------------------------------------

void MethodTable::add(const std::string& name, UINT argumentCount, MethodHandler handler) {
  methods_.push_back({name, argumentCount, std::move(handler)});
}

void MethodTable::refuse(const std::string& name, HRESULT hr) { refused_.emplace_back(name, hr); }

DISPID MethodTable::find(const std::wstring& name) const {
  for (size_t i = 0; i < methods_.size(); ++i) {
    // The first match wins, so a name added twice answers with its earlier entry. Index 0 becomes
    // DISPID 1, which at() turns back into index 0.
    if (SameName(methods_[i].name, name)) return static_cast<DISPID>(i + 1);
  }
  return DISPID_UNKNOWN;
}

HRESULT MethodTable::lookup(const std::wstring& name, DISPID* dispid) const {
  *dispid = find(name);
  if (*dispid != DISPID_UNKNOWN) return S_OK;
  // Refusals are searched last, so a method in the table beats a refusal of the same name.
  for (const auto& [refusedName, hr] : refused_) {
    if (SameName(refusedName, name)) return hr;
  }
  return DISP_E_UNKNOWNNAME;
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
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG DispatchObject::AddRef() { return ++references_; }

ULONG DispatchObject::Release() {
  // The count is kept in a local because the object, and references_ with it, may be gone before
  // the return.
  const ULONG left = --references_;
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

HRESULT DispatchObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* dispids) {
  // Further names would be those of arguments, which the table does not hold.
  if (count != 1) return E_INVALIDARG;
  return methods_->lookup(names[0], &dispids[0]);
}

HRESULT DispatchObject::Invoke(DISPID dispid, REFIID, LCID, WORD flags, DISPPARAMS* params,
                               VARIANT* result, EXCEPINFO* exception, UINT* argumentError) {
  // This check must come before at(), which subtracts 1 from the DISPID to get its index.
  if (!methods_->contains(dispid)) return DISP_E_MEMBERNOTFOUND;
  if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
  const MethodTable::Method& method = methods_->at(dispid);
  // Stands in for null params, so that MethodCall can read cArgs; such a call counts as having no
  // arguments.
  DISPPARAMS none{};
  MethodCall call(method.name, params ? params : &none, result);
  if (method.argumentCount != MethodTable::kAnyArgumentCount &&
      call.argumentCount() != method.argumentCount) {
    return DISP_E_BADPARAMCOUNT;
  }
  try {
    method.handler(call);
  } catch (const MethodFailure& failure) {
    // The caller may pass null for the exception or the argument index; it then gets the HRESULT
    // alone.
    if (failure.hr == DISP_E_EXCEPTION && exception) Describe(failure, *exception);
    if ((failure.hr == DISP_E_TYPEMISMATCH || failure.hr == DISP_E_PARAMNOTFOUND) &&
        argumentError && failure.argumentError) {
      *argumentError = *failure.argumentError;
    }
    return failure.hr;
  } catch (...) {
    return E_UNEXPECTED;
  }
  return S_OK;
}

}  // namespace automation
