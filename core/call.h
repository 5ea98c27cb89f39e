// The call frame every export runs in. Export() owns the order of the steps
// and the clean-up; an export's body only says which method it invokes with
// which slots, which conversion it applies and what it copies.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstdint>
#include <new>
#include <vector>

#include "core/failure.h"
#include "core/invoke.h"
#include "core/owners.h"
#include "core/service_args.h"

namespace core {

// One export call: the service is running and ready and the automation object
// exists from construction on; the object and the reply VARIANT are released
// on destruction.
class Call {
 public:
  Call();
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  // Invokes `method` with the slots in the method's order (slot 1 first); a
  // method without slots gets an empty list (no argument array).
  template <typename... Slots>
  Result invoke(const char* method, const Slots&... slots) {
    static_assert(sizeof...(Slots) <= kMaxServiceArguments, "more slots than ServiceArgs holds");
    ServiceArgs args(sizeof...(Slots));
    [[maybe_unused]] std::size_t slot = 0;
    (fill(args.fill(++slot), slots), ...);
    return InvokeServiceMethod(object_.get(), method, args);
  }

  // Block read: copies `bytes` from the start of the array in the reply VARIANT.
  // The array is locked even for 0 bytes; a reply without an array is the
  // variant error, an array shorter than `bytes` or a null `destination` the
  // contract error, both before anything is copied. A `destination` shorter
  // than `bytes` is the contract error too, after part of the copy.
  void readReply(void* destination, uint32_t bytes);

  // A block read into a new block of `bytes`, allocated only once the reply
  // is known to hold them (the same failures as readReply).
  std::vector<char> readReplyBlock(uint32_t bytes);

  // A record block read sized by the count the service left: nothing when
  // `records` is null, else count x recordSize bytes.
  void readRecords(void* records, const int32_t* count, uint32_t recordSize) {
    if (!records) return;
    RequirePointer(count, "record count");
    readReply(records, BlockSize(*count, recordSize));
  }

 private:
  template <typename Slot>
  void fill(VARIANT& slot, const Slot& kind) {
    FillSlot(slot, kind);
  }
  void fill(VARIANT& slot, Reply) { FillSlot(slot, reply_.addr()); }

  ComPtr<IDispatch> object_;
  UniqueVariant reply_;
};

// The bytes of the array that `holder` holds (by value or by reference),
// accessible while the lock lives.
class ArrayLock {
 public:
  explicit ArrayLock(const VARIANT& holder);
  ArrayLock(const ArrayLock&) = delete;
  ArrayLock& operator=(const ArrayLock&) = delete;
  ~ArrayLock();

  const void* data() const { return data_; }
  uint64_t byteSize() const;

 private:
  SAFEARRAY* array_ = nullptr;
  void* data_ = nullptr;
};

// Runs one export: the call frame, then `body`, then clean-up. Any failure
// leaves as PYLIX_EXCEPTION_CODE once every object of the call is gone.
template <typename Body>
auto Export(Body&& body) noexcept {
  FailureReport report;
  try {
    Call call;
    return body(call);
  } catch (const Failure& failure) {
    report = ReportFailure(failure);
  } catch (const std::bad_alloc&) {
    report = ReportFailure(FailureKind::Resource, E_OUTOFMEMORY, "Out of memory");
  } catch (...) {
    report = ReportFailure(FailureKind::Resource, E_UNEXPECTED, "Unexpected failure");
  }
  RaiseFailure(report);
}

}  // namespace core
