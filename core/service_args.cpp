/*
 * Builds the VARIANT array that IDispatch::Invoke reads from a call's arguments. A FillSlot
 * overload writes type and value into a slot that fill has cleared; strings and byte arrays then
 * belong to the slot and are freed with the list. By-reference kinds store only the caller's
 * pointer, which must stay valid through the invocation.
 */
#include "core/service_args.h"

#include <cstring>
#include <string>

#include "core/failure.h"
#include "core/guarded_copy.h"
#include "core/owners.h"

namespace core {

ServiceArgs::ServiceArgs(std::size_t argumentCount) : count_(argumentCount) {
  // Every slot is initialised, even those beyond count_, because the destructor clears them all.
  for (VARIANT& variant : variants_) ::VariantInit(&variant);
}

ServiceArgs::~ServiceArgs() {
  for (VARIANT& variant : variants_) win::NoteRelease(::VariantClear(&variant));
}

VARIANT& ServiceArgs::fill(std::size_t slotNumber) {
  VARIANT& target = slot(slotNumber);
  ::VariantClear(&target);
  return target;
}

DISPPARAMS ServiceArgs::dispParams() {
  DISPPARAMS params{};
  // With three arguments, rgvarg[0] is slot 3 and rgvarg[2] is slot 1. The pointer leads into this
  // list, which must outlive the invocation.
  params.rgvarg = count_ ? &variants_[1] : nullptr;
  params.cArgs = static_cast<UINT>(count_);
  return params;
}

BSTR MakeServiceString(const char* text) {
  if (!text) return ::SysAllocStringLen(nullptr, 0);
  // The -1 counts the terminating NUL as well: "abc" gives 4 and empty text 1, so 0 can only mean
  // failure.
  int length = ::MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, -1, nullptr, 0);
  if (length <= 0) ThrowVariantError(HRESULT_FROM_WIN32(::GetLastError()), kInvalidConversion);
  UniqueBstr converted(::SysAllocStringLen(nullptr, static_cast<UINT>(length)));
  if (!converted) throw Failure{FailureKind::Resource, E_OUTOFMEMORY, "Out of memory"};
  ::MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, -1, converted.get(), length);
  return converted.release();
}

SAFEARRAY* MakeBlockArray(const void* data, uint32_t size) {
  if (size > 0) RequirePointer(data, "record block");
  // The copy leaves the extra element untouched, so it keeps the zero of a new array; a size of 0
  // still gives one element.
  SAFEARRAYBOUND bound{size + 1, 0};
  UniqueSafeArray array(::SafeArrayCreate(VT_UI1, 1, &bound));
  if (!array) ThrowVariantError(E_OUTOFMEMORY, kErrorCreatingArray);
  if (!GuardedCopy(array.get()->pvData, data, size))
    ThrowFaultingCallerMemory("record block", size);
  return array.release();
}

uint32_t BlockSize(int32_t count, uint32_t recordSize) {
  // Leaves room for the byte array's extra element in a signed 32-bit bound.
  constexpr uint64_t kMaxBlockBytes = 0x7FFFFFFEu;
  if (count < 0) ThrowContractError(E_INVALIDARG, "negative record count " + std::to_string(count));
  // Multiplied in 64 bits: 65536 records of 65536 bytes make 2^32, which would wrap to 0 in 32
  // bits and pass the check.
  uint64_t bytes = static_cast<uint64_t>(count) * recordSize;
  if (bytes > kMaxBlockBytes) {
    ThrowContractError(E_INVALIDARG, "record count " + std::to_string(count) + " is too large");
  }
  return static_cast<uint32_t>(bytes);
}

void ThrowFaultingCallerMemory(const char* what, uint32_t bytes) {
  ThrowContractError(E_POINTER, std::string(what) + " is shorter than the " +
                                    std::to_string(bytes) + " bytes the call copies");
}

void RequirePointer(const void* pointer, const char* what) {
  if (!pointer) ThrowContractError(E_POINTER, std::string("null pointer: ") + what);
}

void FillSlot(VARIANT& slot, I4 value) {
  slot.vt = VT_I4;
  slot.lVal = value.value;
}

void FillSlot(VARIANT& slot, UI4 value) {
  slot.vt = VT_UI4;
  slot.ulVal = value.value;
}

void FillSlot(VARIANT& slot, Bool value) {
  slot.vt = VT_BOOL;
  slot.boolVal = value.flag ? VARIANT_TRUE : VARIANT_FALSE;
}

void FillSlot(VARIANT& slot, Text value) {
  // Converted before the slot is tagged: if this throws, the slot is still VT_EMPTY and the
  // destructor frees no stray pointer.
  BSTR text = MakeServiceString(value.text);
  slot.vt = VT_BSTR;
  slot.bstrVal = text;
}

void FillSlot(VARIANT& slot, RefI4 value) {
  RequirePointer(value.variable, "by-reference variable");
  slot.vt = VT_BYREF | VT_I4;
  slot.plVal = reinterpret_cast<LONG*>(value.variable);
}

void FillSlot(VARIANT& slot, RefUI4 value) {
  RequirePointer(value.variable, "by-reference variable");
  slot.vt = VT_BYREF | VT_UI4;
  slot.pulVal = reinterpret_cast<ULONG*>(value.variable);
}

void FillSlot(VARIANT& slot, Bytes value) {
  // The array goes to the slot itself: the caller's bytes are copied once.
  SAFEARRAY* array = MakeBlockArray(value.data, value.size);
  slot.vt = VT_ARRAY | VT_UI1;
  slot.parray = array;
}

void FillSlot(VARIANT& slot, VARIANT* reply) {
  // The slot only borrows the reply: clearing the slot frees nothing there, so the reply's owner
  // must clear what the method returned.
  slot.vt = VT_BYREF | VT_VARIANT;
  slot.pvarVal = reply;
}

}  // namespace core
