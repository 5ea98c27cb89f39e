// One move-only owner per Windows resource, for every part of the tree: the
// library, the automation-server kit, the simulator, the tests' fake, the
// tests, the benchmarks and the tools. `put()` always means: release what is held, then hand out
// the address for an out-parameter.
//
// The owners call Windows' free functions directly. A caller that routes a
// kind's release through a seam of its own makes its own alias of UniqueValue
// with that release (the library does so for handles and registry keys).
#pragma once

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <atomic>
#include <utility>

namespace win {

// Releases that failed where a failure means a leak (VariantClear,
// SafeArrayDestroy, SafeArrayUnaccessData), counted in this module; tests
// expect it to stay 0.
inline std::atomic<long>& FailedReleases() {
  static std::atomic<long> failed{0};
  return failed;
}

// Counts `hr` in FailedReleases when it reports a failure.
inline void NoteRelease(HRESULT hr) {
  if (FAILED(hr)) ++FailedReleases();
}

// A value of type T released by Close unless it equals T{}.
template <typename T, void (*Close)(T)>
class UniqueValue {
 public:
  UniqueValue() = default;
  explicit UniqueValue(T value) : value_(value) {}
  UniqueValue(UniqueValue&& other) noexcept : value_(other.release()) {}
  UniqueValue& operator=(UniqueValue&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueValue(const UniqueValue&) = delete;
  UniqueValue& operator=(const UniqueValue&) = delete;
  ~UniqueValue() { reset(); }

  T get() const { return value_; }
  T* put() {
    reset();
    return &value_;
  }
  T release() { return std::exchange(value_, T{}); }
  void reset(T value = T{}) {
    if (value_ != T{}) Close(value_);
    value_ = value;
  }
  explicit operator bool() const { return value_ != T{}; }

 private:
  T value_{};
};

inline void CloseHandleDirectly(HANDLE handle) { ::CloseHandle(handle); }
inline void CloseKeyDirectly(HKEY key) { ::RegCloseKey(key); }
inline void CloseServiceHandleDirectly(SC_HANDLE handle) { ::CloseServiceHandle(handle); }
inline void DeregisterEventSourceDirectly(HANDLE source) { ::DeregisterEventSource(source); }
inline void FreeBstr(BSTR text) { ::SysFreeString(text); }
inline void DestroySafeArray(SAFEARRAY* array) { NoteRelease(::SafeArrayDestroy(array)); }

using UniqueHandle = UniqueValue<HANDLE, CloseHandleDirectly>;
// A registry key that this code opened or created (never one of the
// predefined roots such as HKEY_LOCAL_MACHINE).
using UniqueHkey = UniqueValue<HKEY, CloseKeyDirectly>;
// The service control manager or one of its services.
using UniqueServiceHandle = UniqueValue<SC_HANDLE, CloseServiceHandleDirectly>;
// An event source of the Windows Event Log (RegisterEventSource).
using UniqueEventSource = UniqueValue<HANDLE, DeregisterEventSourceDirectly>;
using UniqueBstr = UniqueValue<BSTR, FreeBstr>;
using UniqueSafeArray = UniqueValue<SAFEARRAY*, DestroySafeArray>;

// A SAFEARRAY's elements, accessible while the lock lives and unlocked when
// it dies, also when a copy taken from them throws.
class ArrayDataLock {
 public:
  explicit ArrayDataLock(SAFEARRAY* array)
      : array_(array), hr_(array ? ::SafeArrayAccessData(array, &data_) : E_POINTER) {}
  ArrayDataLock(const ArrayDataLock&) = delete;
  ArrayDataLock& operator=(const ArrayDataLock&) = delete;
  ~ArrayDataLock() {
    if (SUCCEEDED(hr_)) NoteRelease(::SafeArrayUnaccessData(array_));
  }

  // Whether the elements are accessible (the array exists and was locked).
  bool ok() const { return SUCCEEDED(hr_); }
  void* data() const { return data_; }

 private:
  SAFEARRAY* array_;
  void* data_ = nullptr;
  HRESULT hr_;
};

// The one reference to a COM object.
template <typename Interface>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    reset();
    object_ = std::exchange(other.object_, nullptr);
    return *this;
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() { reset(); }

  Interface* get() const { return object_; }
  Interface* operator->() const { return object_; }
  void** putVoid() {
    reset();
    return reinterpret_cast<void**>(&object_);
  }
  void reset() {
    if (object_) std::exchange(object_, nullptr)->Release();
  }

 private:
  Interface* object_ = nullptr;
};

// Contains a VARIANT rather than inheriting from it; cleared on destruction.
class UniqueVariant {
 public:
  UniqueVariant() { ::VariantInit(&value_); }
  UniqueVariant(UniqueVariant&& other) noexcept : value_(other.value_) {
    ::VariantInit(&other.value_);
  }
  UniqueVariant& operator=(UniqueVariant&&) = delete;
  UniqueVariant(const UniqueVariant&) = delete;
  UniqueVariant& operator=(const UniqueVariant&) = delete;
  ~UniqueVariant() { NoteRelease(::VariantClear(&value_)); }

  // Takes over whatever `source` holds and leaves it VT_EMPTY.
  static UniqueVariant TakeFrom(VARIANT& source) {
    UniqueVariant taken;
    taken.value_ = source;
    ::VariantInit(&source);
    return taken;
  }

  const VARIANT& get() const { return value_; }
  VARIANT* addr() { return &value_; }

 private:
  VARIANT value_;
};
static_assert(sizeof(UniqueVariant) == sizeof(VARIANT), "UniqueVariant adds no state");

// An EXCEPINFO whose strings are freed on destruction.
class UniqueExcepInfo {
 public:
  UniqueExcepInfo() : info_() {}
  UniqueExcepInfo(const UniqueExcepInfo&) = delete;
  UniqueExcepInfo& operator=(const UniqueExcepInfo&) = delete;
  ~UniqueExcepInfo() {
    ::SysFreeString(info_.bstrSource);
    ::SysFreeString(info_.bstrDescription);
    ::SysFreeString(info_.bstrHelpFile);
  }
  EXCEPINFO* addr() { return &info_; }

 private:
  EXCEPINFO info_;
};

// COM on the calling thread, in `model`, for the owner's lifetime; result()
// says whether initialising it succeeded.
class ComApartment {
 public:
  explicit ComApartment(DWORD model = COINIT_MULTITHREADED)
      : hr_(::CoInitializeEx(nullptr, model)) {}
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() {
    if (SUCCEEDED(hr_)) ::CoUninitialize();
  }
  HRESULT result() const { return hr_; }
  bool ok() const { return SUCCEEDED(hr_); }

 private:
  HRESULT hr_;
};

}  // namespace win
