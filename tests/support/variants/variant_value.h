// A VARIANT as a value that tables of cases and the fake's scripted answers
// hold: copyable, unlike the owners of win/owners.h.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>
#include <utility>

namespace testing_support {

// VariantCopy never writes its source; mingw's prototype just lacks the const.
inline HRESULT CopyVariant(VARIANT* to, const VARIANT& from) {
  return ::VariantCopy(to, const_cast<VARIANT*>(&from));
}

// A VARIANT owned by value; copies are deep (VariantCopy), so cases in a table
// can hold one.
class Variant {
 public:
  Variant() { ::VariantInit(&value_); }
  Variant(const Variant& other) : Variant() { CopyVariant(&value_, other.value_); }
  Variant& operator=(const Variant& other) {
    if (this != &other) CopyVariant(&value_, other.value_);
    return *this;
  }
  ~Variant() { ::VariantClear(&value_); }

  static Variant Int(LONG value) {
    Variant made;
    made.value_.vt = VT_I4;
    made.value_.lVal = value;
    return made;
  }
  static Variant Bool(bool value) {
    Variant made;
    made.value_.vt = VT_BOOL;
    made.value_.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return made;
  }
  static Variant Text(const std::wstring& text) {
    Variant made;
    made.value_.vt = VT_BSTR;
    made.value_.bstrVal = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return made;
  }
  // Takes over `array`.
  static Variant Array(VARTYPE elementType, SAFEARRAY* array) {
    Variant made;
    made.value_.vt = static_cast<VARTYPE>(VT_ARRAY | elementType);
    made.value_.parray = array;
    return made;
  }

  const VARIANT& get() const { return value_; }
  VARIANT* addr() { return &value_; }

 private:
  VARIANT value_;
};

}  // namespace testing_support
