/*
 * Creates the automation object of a call and copies bytes out of its reply array. Both block
 * reads lock the array in reply_, compare its size with the request and only then copy. The lock
 * is a local, so a throw after locking still gives the array back.
 */
#include "core/call.h"

#include <cstring>
#include <string>

#include "core/guarded_copy.h"
#include "core/service_names.h"
#include "core/service_start.h"
#include "core/win_api.h"

namespace core {

Call::Call() {
  EnsureServiceProvider();
  CLSID clsid;
  HRESULT hr = Win().CLSIDFromProgID(kServiceProgId, &clsid);
  if (FAILED(hr)) ThrowAutomationError(hr);
  hr = Win().CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                              IID_IDispatch, object_.putVoid());
  if (FAILED(hr)) ThrowAutomationError(hr);
  // Catches a success code that came with a null object, before invoke could use it.
  if (!object_.get()) ThrowAutomationError(E_NOINTERFACE);
}

namespace {

void RequireReplyBytes(const ArrayLock& lock, uint32_t bytes) {
  if (lock.byteSize() < bytes) {
    ThrowContractError(kOutOfBounds, "reply array holds " + std::to_string(lock.byteSize()) +
                                         " bytes, " + std::to_string(bytes) + " expected");
  }
}

}  // namespace

void Call::readReply(void* destination, uint32_t bytes) {
  ArrayLock lock(reply_.get());
  RequireReplyBytes(lock, bytes);
  if (bytes == 0) return;
  RequirePointer(destination, "record buffer");
  if (!GuardedCopy(destination, lock.data(), bytes))
    ThrowFaultingCallerMemory("record buffer", bytes);
}

std::vector<char> Call::readReplyBlock(uint32_t bytes) {
  ArrayLock lock(reply_.get());
  RequireReplyBytes(lock, bytes);
  const char* first = static_cast<const char*>(lock.data());
  return std::vector<char>(first, first + bytes);
}

ArrayLock::ArrayLock(const VARIANT& holder) {
  if (holder.vt & VT_ARRAY) {
    // By reference, the VARIANT points at an array pointer, so one more dereference is needed;
    // null at either level ends in the throw below.
    array_ = (holder.vt & VT_BYREF) ? (holder.pparray ? *holder.pparray : nullptr) : holder.parray;
  }
  if (!array_ || FAILED(::SafeArrayAccessData(array_, &data_))) {
    array_ = nullptr;
    ThrowVariantError(DISP_E_TYPEMISMATCH, kNotAnArray);
  }
}

ArrayLock::~ArrayLock() { win::NoteRelease(::SafeArrayUnaccessData(array_)); }

uint64_t ArrayLock::byteSize() const {
  uint64_t bytes = array_->cbElements;
  for (USHORT dimension = 0; dimension < array_->cDims; ++dimension) {
    bytes *= array_->rgsabound[dimension].cElements;
    // Stopping here keeps the next 32-bit factor from overflowing 64 bits: 8-byte elements times
    // 536870912 give 4294967296, returned as 4294967295.
    if (bytes > UINT32_MAX) return UINT32_MAX;
  }
  return bytes;
}

}  // namespace core
