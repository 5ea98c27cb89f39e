// A service that costs next to nothing, for the benchmarks: a sensor read
// makes an array of its table, a sensor write only checks the array's size
// and last byte, "iChime_Init" answers true and "iGetItemData" leaves 1234 in
// its variable. The benchmarks compare each export with the hand-written
// sequence against it, so what the two differ by is the library's work.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstdint>
#include <vector>

namespace bench {

class BareService final : public IDispatch, public IClassFactory {
 public:
  explicit BareService(int32_t records);

  const std::vector<uint8_t>& table() const { return table_; }
  // Whether every write so far arrived whole: count x 136 bytes plus one 0.
  bool writesWhole() const { return writesWhole_; }
  LONG references() const { return references_; }

  // IUnknown, shared by both interfaces. A static object: references are
  // counted for the leak check only.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references_); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references_); }
  // IDispatch
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* dispids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO*, UINT*) override;
  // IClassFactory
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  HRESULT read(DISPPARAMS& params);
  HRESULT write(DISPPARAMS& params);
  HRESULT itemValue(DISPPARAMS& params);

  int32_t records_;
  std::vector<uint8_t> table_;
  bool writesWhole_ = true;
  LONG references_ = 0;
};

// Makes CoCreateInstance of the service's ProgID find `service` in this
// process for the owner's lifetime.
class InProcessRegistration {
 public:
  explicit InProcessRegistration(BareService& service);
  InProcessRegistration(const InProcessRegistration&) = delete;
  InProcessRegistration& operator=(const InProcessRegistration&) = delete;
  ~InProcessRegistration();

 private:
  DWORD cookie_ = 0;
};

}  // namespace bench
