// An in-process service that costs next to nothing, for the benchmarks:
// a sensor read makes an array of its table, a sensor write only checks the
// array's size and last byte, "iChime_Init" answers true and "iGetItemData"
// leaves 1234 in its variable. It times itself, so that what an export spends
// beyond the time inside Invoke is the library's work.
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
  // How many records a read answers with (at most the table's).
  void answerWith(int32_t records) { records_ = records; }
  // Microseconds spent inside Invoke since the last take.
  double takeServiceMicroseconds();
  // Whether every write so far arrived whole: count x 136 bytes plus one 0.
  bool writesWhole() const { return writesWhole_; }
  LONG references() const { return references_; }
  // The most private bytes seen inside Invoke, when the call's arrays exist;
  // sampled only once asked for, since sampling costs a system call.
  void sampleMemory() { sampleMemory_ = true; }
  std::size_t privateBytesInCalls() const { return privateBytesInCalls_; }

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
  double serviceMicroseconds_ = 0;
  bool sampleMemory_ = false;
  std::size_t privateBytesInCalls_ = 0;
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
