// The few owners that the fake and its test-side client need. They call
// Windows directly: the fake and the end-to-end tests live outside the library
// and never go through its seam.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>
#include <utility>

namespace fake {

class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    reset(std::exchange(other.handle_, nullptr));
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void reset(HANDLE handle = nullptr) {
    if (handle_) ::CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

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

// The one reference to an automation object.
class DispatchRef {
 public:
  DispatchRef() = default;
  DispatchRef(DispatchRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  DispatchRef& operator=(DispatchRef&& other) noexcept {
    reset();
    object_ = std::exchange(other.object_, nullptr);
    return *this;
  }
  DispatchRef(const DispatchRef&) = delete;
  DispatchRef& operator=(const DispatchRef&) = delete;
  ~DispatchRef() { reset(); }

  IDispatch* get() const { return object_; }
  IDispatch* operator->() const { return object_; }
  void** putVoid() {
    reset();
    return reinterpret_cast<void**>(&object_);
  }
  void reset() {
    if (object_) std::exchange(object_, nullptr)->Release();
  }

 private:
  IDispatch* object_ = nullptr;
};

}  // namespace fake
