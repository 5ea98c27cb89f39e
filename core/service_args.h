// The argument list of one invocation and the kinds of argument it carries.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace core {

inline constexpr std::size_t kMaxServiceArguments = 6;

// N + 1 VARIANT slots: slot 0 receives the result, slot i holds the method's
// i-th argument. They are stored last-first, so positions 1..N are exactly the
// argument array that IDispatch::Invoke expects.
class ServiceArgs {
 public:
  explicit ServiceArgs(std::size_t argumentCount);
  ServiceArgs(const ServiceArgs&) = delete;
  ServiceArgs& operator=(const ServiceArgs&) = delete;
  ~ServiceArgs();

  // The slot, cleared, ready to be filled.
  VARIANT& fill(std::size_t slot);
  VARIANT& slot(std::size_t slot) { return variants_[position(slot)]; }
  VARIANT& result() { return variants_[0]; }
  // Positional arguments only; the argument array is null when N = 0.
  DISPPARAMS dispParams();

 private:
  std::size_t position(std::size_t slot) const { return slot == 0 ? 0 : count_ - slot + 1; }

  std::size_t count_;
  std::array<VARIANT, kMaxServiceArguments + 1> variants_;
};

// Slot kinds. Each is a small description that ServiceArgs::fill turns into a
// VARIANT when the invocation is prepared.
// clang-format off
struct I4 { int32_t value; };
struct UI4 { uint32_t value; };
// VARIANT_TRUE when the flag byte is nonzero.
struct Bool { uint8_t flag; };
// The caller's zero-terminated 8-bit text, sent as an automation string.
struct Text { const char* text; };
// The caller's variable, passed by reference; it must not be null.
struct RefI4 { int32_t* variable; };
struct RefUI4 { uint32_t* variable; };
// The call's reply VARIANT, passed by reference, in which a block comes back.
struct Reply {};
// A block write: `size` bytes from `data`, sent as a byte array of size + 1
// elements whose last one is 0. `data` may be null only when `size` is 0.
struct Bytes { const void* data; uint32_t size; };
// clang-format on

// The automation string that the text conversion makes of `text`: its length
// counts the terminating NUL; a null text gives a string of length 0.
BSTR MakeServiceString(const char* text);

// The byte array of a block write (see Bytes). Throws the variant error when
// the array cannot be created, the contract error when the caller's block is
// shorter than `size` (the array is then destroyed).
SAFEARRAY* MakeBlockArray(const void* data, uint32_t size);

// The byte size of `count` records: throws the contract error for a negative
// count or a size beyond 2^31 - 2 bytes.
uint32_t BlockSize(int32_t count, uint32_t recordSize);

// A block write of `count` records of `recordSize` bytes.
inline Bytes RecordBlock(const void* records, int32_t count, uint32_t recordSize) {
  return Bytes{records, BlockSize(count, recordSize)};
}

// The contract error for a caller's block that faulted while `bytes` of it
// were copied.
[[noreturn]] void ThrowFaultingCallerMemory(const char* what, uint32_t bytes);

// Throws the contract error when `pointer` is null.
void RequirePointer(const void* pointer, const char* what);

void FillSlot(VARIANT& slot, I4 value);
void FillSlot(VARIANT& slot, UI4 value);
void FillSlot(VARIANT& slot, Bool value);
void FillSlot(VARIANT& slot, Text value);
void FillSlot(VARIANT& slot, RefI4 value);
void FillSlot(VARIANT& slot, RefUI4 value);
void FillSlot(VARIANT& slot, Bytes value);
void FillSlot(VARIANT& slot, VARIANT* reply);

}  // namespace core
