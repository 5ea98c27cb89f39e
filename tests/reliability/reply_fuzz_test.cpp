// The exports against a service that answers at random: every VARIANT type as
// the result, byte arrays of every shape in the reply, any count left in the
// caller's variables, failing lookups and invocations. The caller's memory
// ends at guard pages. Whatever comes back, an export either returns what its
// conversion gives or raises the library's exception; it never faults, never
// writes outside the caller's blocks, changes none of them when it fails and
// leaves no object, handle, string or array behind.
//
// The suite runs a fixed seed; a long run takes --fuzz-calls=N --seed=S, and
// --fuzz-verbose prints every case.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "pylix.h"
#include "tests/support/caller/export_table.h"
#include "tests/support/caller/structured_exception.h"
#include "tests/support/memory/guarded_memory.h"
#include "tests/support/memory/sentinels.h"
#include "tests/support/memory/task_allocations.h"
#include "tests/support/process/run_size.h"
#include "tests/support/seam/fake_dispatch.h"
#include "tests/support/seam/fake_win.h"
#include "tests/support/variants/variant_text.h"

namespace {

using testing_support::CatchStructured;
using testing_support::DescribeVariant;
using testing_support::FakeDispatch;
using testing_support::FakeWin;
using testing_support::GuardedBlock;
using testing_support::Invocation;
using testing_support::Raised;

constexpr uint64_t kSuiteCalls = 20000;
constexpr uint64_t kSuiteSeed = 20261222;
// Caller's blocks are filled with this; no reply byte ever equals it, so an
// unchanged block is told apart from a copied one.
using testing_support::kUntouched;
constexpr int32_t kMaxSaneRecords = 400;
constexpr uint32_t kMaxReplyBytes = 64 * 1024;

class Random {
 public:
  explicit Random(uint64_t seed) : engine_(static_cast<std::mt19937::result_type>(seed)) {}
  uint32_t below(uint32_t bound) { return bound ? engine_() % bound : 0; }
  bool chance(unsigned percent) { return below(100) < percent; }
  uint32_t bits() { return engine_(); }
  template <typename T>
  T pick(std::initializer_list<T> choices) {
    return *(choices.begin() + below(static_cast<uint32_t>(choices.size())));
  }
  // Values where conversions and size computations turn: zero, one, signs,
  // the ends of each width.
  int32_t edgyInt() {
    return pick<int32_t>({0, 1, -1, 2, 7, 30, 255, 256, 65535, 65536, INT32_MAX, INT32_MIN,
                          INT32_MAX - 1, static_cast<int32_t>(bits()),
                          static_cast<int32_t>(below(64))});
  }
  uint8_t replyByte() { return static_cast<uint8_t>(below(kUntouched)); }

 private:
  std::mt19937 engine_;
};

// ---- The service's answer ---------------------------------------------------

// What the service leaves in the by-reference VARIANT.
enum class ReplyKind {
  Untouched,
  Array,
  ArrayInGuardedMemory,
  ArrayByReference,
  NullArray,
  NullArrayReference,
  Scalar,
  VariantReference,
  Count
};
const char* const kReplyKindNames[] = {"untouched",     "array",
                                       "guarded array", "array by reference",
                                       "null array",    "null array reference",
                                       "scalar",        "variant by reference"};

struct ReplyShape {
  ReplyKind kind = ReplyKind::Untouched;
  VARTYPE elementType = VT_UI1;
  std::vector<SAFEARRAYBOUND> bounds;
  std::vector<uint8_t> bytes;  // The array's data in memory order.
};

// Automation strings that the deferred fill-in gives the EXCEPINFO.
int g_fillIns = 0;
HRESULT STDMETHODCALLTYPE FillInLate(EXCEPINFO* info) {
  ++g_fillIns;
  info->bstrSource = ::SysAllocString(L"fuzzed service");
  info->bstrDescription = ::SysAllocString(L"filled in late");
  return S_OK;
}

enum class ExceptionInfo { None, Strings, Deferred };

struct ServiceScript {
  HRESULT progIdResult = S_OK;
  HRESULT createResult = S_OK;
  HRESULT lookupResult = S_OK;
  HRESULT invokeResult = S_OK;
  ExceptionInfo exceptionInfo = ExceptionInfo::None;
  UINT argErr = 0;
  VARIANT result;
  ReplyShape reply;
  // Values left in the by-reference integer arguments, in slot order.
  std::vector<std::optional<int32_t>> leaves;
};

// Everything of one case that must outlive the call: the scripted result, the
// reply's memory and whatever a by-reference VARIANT points at.
class CaseStorage {
 public:
  CaseStorage() = default;
  CaseStorage(const CaseStorage&) = delete;
  CaseStorage& operator=(const CaseStorage&) = delete;
  ~CaseStorage() {
    if (arrayVariable_) ::SafeArrayDestroy(arrayVariable_);
    for (VARIANT& variant : variants_) ::VariantClear(&variant);
  }
  SAFEARRAY*& arrayVariable() { return arrayVariable_; }
  // Deques: what they hand out stays where it is while more is added.
  VARIANT& variant() {
    VARIANT& made = variants_.emplace_back();
    ::VariantInit(&made);
    return made;
  }
  GuardedBlock& guarded(std::size_t size) {
    return *blocks_.emplace_back(std::make_unique<GuardedBlock>(size));
  }
  LONG& integer() { return integers_.emplace_back(0); }

 private:
  SAFEARRAY* arrayVariable_ = nullptr;
  std::deque<VARIANT> variants_;
  std::vector<std::unique_ptr<GuardedBlock>> blocks_;
  std::deque<LONG> integers_;
};

// The array of a reply shape; its data lies in guarded memory when asked, so
// that reading past its end faults.
SAFEARRAY* MakeArray(const ReplyShape& shape, CaseStorage& storage, bool guarded) {
  SAFEARRAY* array = nullptr;
  const UINT dims = static_cast<UINT>(shape.bounds.size());
  if (!guarded) {
    std::vector<SAFEARRAYBOUND> bounds(shape.bounds);
    array = ::SafeArrayCreate(shape.elementType, dims, bounds.data());
    if (array && !shape.bytes.empty())
      std::memcpy(array->pvData, shape.bytes.data(), shape.bytes.size());
    return array;
  }
  if (FAILED(::SafeArrayAllocDescriptorEx(shape.elementType, dims, &array))) return nullptr;
  for (UINT d = 0; d < dims; ++d) array->rgsabound[d] = shape.bounds[dims - 1 - d];
  GuardedBlock& data = storage.guarded(shape.bytes.size());
  data.assign(shape.bytes);
  array->pvData = data.data();
  // Static data: destroying the array leaves the memory to its owner.
  array->fFeatures |= FADF_STATIC;
  return array;
}

void StoreReply(VARIANT& target, const ReplyShape& shape, CaseStorage& storage) {
  switch (shape.kind) {
    case ReplyKind::Untouched:
      return;
    case ReplyKind::Array:
    case ReplyKind::ArrayInGuardedMemory:
      target.parray = MakeArray(shape, storage, shape.kind == ReplyKind::ArrayInGuardedMemory);
      target.vt = static_cast<VARTYPE>(VT_ARRAY | shape.elementType);
      return;
    case ReplyKind::ArrayByReference:
      storage.arrayVariable() = MakeArray(shape, storage, false);
      target.vt = static_cast<VARTYPE>(VT_BYREF | VT_ARRAY | shape.elementType);
      target.pparray = &storage.arrayVariable();
      return;
    case ReplyKind::NullArray:
      target.vt = VT_ARRAY | VT_UI1;
      target.parray = nullptr;
      return;
    case ReplyKind::NullArrayReference:
      target.vt = VT_BYREF | VT_ARRAY | VT_UI1;
      target.pparray = nullptr;
      return;
    case ReplyKind::Scalar:
      target.vt = VT_BSTR;
      target.bstrVal = ::SysAllocString(L"not an array");
      return;
    case ReplyKind::VariantReference: {
      VARIANT& referenced = storage.variant();
      referenced.parray = MakeArray(shape, storage, false);
      referenced.vt = static_cast<VARTYPE>(VT_ARRAY | shape.elementType);
      target.vt = VT_BYREF | VT_VARIANT;
      target.pvarVal = &referenced;
      return;
    }
    case ReplyKind::Count:
      break;
  }
}

// The bytes that a block read of the reply finds at the array's start, or
// nothing when the library must refuse to read it.
std::optional<std::vector<uint8_t>> ReadableReply(const ReplyShape& shape) {
  switch (shape.kind) {
    case ReplyKind::Array:
    case ReplyKind::ArrayInGuardedMemory:
    case ReplyKind::ArrayByReference:
      return shape.bytes;
    default:
      return std::nullopt;
  }
}

// ---- Results of every VARIANT type -------------------------------------------

// A VARIANT of a random type and value. Objects are `valueObject`, whose
// default value the conversions ask for.
void MakeResult(Random& random, VARIANT& result, IDispatch* valueObject, CaseStorage& storage) {
  ::VariantInit(&result);
  const VARTYPE types[] = {VT_EMPTY, VT_NULL, VT_I2, VT_I4, VT_R4, VT_R8, VT_CY, VT_DATE, VT_BSTR,
                           VT_DISPATCH, VT_ERROR, VT_BOOL, VT_UNKNOWN, VT_DECIMAL, VT_I1, VT_UI1,
                           VT_UI2, VT_UI4, VT_I8, VT_UI8, VT_INT, VT_UINT,
                           // Types that no VARIANT may hold.
                           VT_VOID, VT_HRESULT, VT_PTR, VT_LPSTR, VT_FILETIME, VT_CLSID, 0x0F, 0x7F,
                           // By reference and arrays.
                           VT_BYREF | VT_I4, VT_BYREF | VT_VARIANT, VT_ARRAY | VT_UI1};
  // Half of the cases a plain small integer, so that many calls get as far
  // as their copies.
  const bool plain = random.chance(50);
  const VARTYPE type = plain ? VARTYPE{VT_I4} : types[random.below(sizeof types / sizeof types[0])];
  const int32_t value = plain ? static_cast<int32_t>(random.below(6)) : random.edgyInt();
  result.vt = type;
  switch (type) {
    case VT_R4:
      result.fltVal = random.pick<float>(
          {0.0f, 0.5f, -1.5f, 3e9f, -3e9f, NAN, INFINITY, static_cast<float>(value)});
      break;
    case VT_R8:
    case VT_DATE:
      result.dblVal = random.pick<double>({0.0, 0.49, 0.5, 2.5, -0.5, 4294967295.0, 4294967296.0,
                                           1e300, NAN, -INFINITY, static_cast<double>(value)});
      break;
    case VT_CY:
      result.cyVal.int64 = static_cast<LONGLONG>(value) * random.pick<LONGLONG>({1, 10000, 100000});
      break;
    case VT_BSTR: {
      const wchar_t* texts[] = {L"",    L"12",   L"-7",  L"0x10", L"4294967295",
                                L"1e3", L"true", L"abc", L" 5 ",  L"99999999999"};
      result.bstrVal = ::SysAllocString(texts[random.below(sizeof texts / sizeof texts[0])]);
      break;
    }
    case VT_DISPATCH:
      result.pdispVal = random.chance(70) ? valueObject : nullptr;
      if (result.pdispVal) result.pdispVal->AddRef();
      break;
    case VT_UNKNOWN:
      result.punkVal = random.chance(70) ? valueObject : nullptr;
      if (result.punkVal) result.punkVal->AddRef();
      break;
    case VT_ERROR:
      result.scode = value;
      break;
    case VT_BOOL:
      result.boolVal =
          static_cast<VARIANT_BOOL>(random.pick<int>({VARIANT_TRUE, VARIANT_FALSE, 1, 0x7FFF}));
      break;
    case VT_DECIMAL:
      result.decVal.Lo64 = static_cast<ULONGLONG>(random.bits()) << random.below(40);
      result.decVal.Hi32 = random.chance(20) ? random.bits() : 0;
      result.decVal.scale = static_cast<BYTE>(random.below(31));  // Above 28 is invalid.
      result.decVal.sign = random.chance(30) ? DECIMAL_NEG : 0;
      result.vt = VT_DECIMAL;  // Set after decVal, whose first member overlaps vt.
      break;
    case VT_I8:
    case VT_UI8:
      result.llVal = static_cast<LONGLONG>(value) * random.pick<LONGLONG>({1, 3, 1LL << 32});
      break;
    case VT_BYREF | VT_I4: {
      LONG& variable = storage.integer();
      variable = value;
      result.plVal = &variable;
      break;
    }
    case VT_BYREF | VT_VARIANT: {
      VARIANT& referenced = storage.variant();
      referenced.vt = VT_I4;
      referenced.lVal = value;
      result.pvarVal = &referenced;
      break;
    }
    case VT_ARRAY | VT_UI1: {
      SAFEARRAYBOUND bound{random.below(8), 0};
      result.parray = ::SafeArrayCreate(VT_UI1, 1, &bound);
      break;
    }
    default:
      // The other integer types, and invalid types with nothing to free.
      if (type < VT_VOID || type == VT_INT || type == VT_UINT) result.lVal = value;
      break;
  }
}

// What the platform makes of `result` converted to `type`, the oracle for the
// library's own conversion.
std::optional<VARIANT> PlatformConversion(const VARIANT& result, VARTYPE type) {
  VARIANT converted;
  ::VariantInit(&converted);
  if (FAILED(::VariantChangeTypeEx(&converted, const_cast<VARIANT*>(&result), LOCALE_USER_DEFAULT,
                                   0, type))) {
    return std::nullopt;
  }
  return converted;  // Of an integer type: nothing to free.
}

// ---- The caller ----------------------------------------------------------------

// How an export turns the result into its return value. Zero: it returns 0
// unread; Fold: 1 when the integer result is nonzero.
enum class Conversion { None, Zero, Int, UInt, Bool, Fold };

// One call as a careful caller makes it: every pointer into guarded memory,
// blocks sized as the export's contract says, a few contracts broken on
// purpose. Records what the checks need.
class Caller {
 public:
  Caller(Random& random, const ServiceScript& script) : random_(random), script_(script) {}

  // A caller's 32-bit variable, sent by reference; sometimes null.
  template <typename T>
  T* reference() {
    const std::size_t index = references_.size();
    if (random_.chance(3)) {
      references_.push_back({nullptr, 0, 0});
      nullReference_ = true;
      return nullptr;
    }
    GuardedBlock& cell = block(sizeof(T));
    const int32_t initial = random_.edgyInt();
    std::memcpy(cell.data(), &initial, 4);
    const std::optional<int32_t>& left =
        index < script_.leaves.size() ? script_.leaves[index] : std::nullopt;
    references_.push_back({&cell, initial, left.value_or(initial)});
    return cell.as<T>();
  }
  // The value the service leaves in reference `index` (its initial one when
  // it leaves none); nullopt when the reference is null.
  std::optional<int32_t> finalValue(std::size_t index) const {
    const Reference& reference = references_.at(index);
    if (!reference.cell) return std::nullopt;
    return reference.final;
  }

  // An 8-bit text in guarded memory, its NUL the last byte; sometimes null.
  const char* text() {
    if (random_.chance(10)) return nullptr;
    std::string text;
    const uint32_t length = random_.pick<uint32_t>({0, 1, 3, 31, 32, 200});
    for (uint32_t i = 0; i < length; ++i) text.push_back(static_cast<char>(1 + random_.below(255)));
    GuardedBlock& stored = input(text.size() + 1);
    std::memcpy(stored.data(), text.c_str(), text.size() + 1);
    inputs_.back().expected = stored.bytes();
    return stored.as<const char>();
  }

  // Records to send: `count` x `recordSize` readable bytes, or a count the
  // library must refuse (negative, too large) with a small block.
  const void* records(int32_t* count, uint32_t recordSize, bool mayBeNull) {
    *count =
        random_.pick<int32_t>({0, 1, 2, 5, static_cast<int32_t>(random_.below(64)), -1, INT32_MIN,
                               static_cast<int32_t>(0x7FFFFFFEu / recordSize + 1), INT32_MAX});
    if (mayBeNull && random_.chance(8)) return nullptr;
    const bool sane = *count >= 0 && *count <= kMaxSaneRecords;
    const uint32_t bytes = sane ? static_cast<uint32_t>(*count) * recordSize : random_.below(256);
    return randomInput(bytes);
  }
  // One record of exactly `recordSize` bytes; sometimes null.
  const void* record(uint32_t recordSize) {
    if (random_.chance(8)) return nullptr;
    return randomInput(recordSize);
  }

  // The block a read fills with `bytes`, sized exactly; sometimes null. A
  // size that no caller could provide gets a small block the library must
  // not write.
  void* output(std::optional<uint64_t> bytes, bool mayBeNull = true) {
    if (mayBeNull && random_.chance(8)) return nullptr;
    const bool sane = bytes && *bytes <= kMaxReplyBytes;
    GuardedBlock& destination = block(sane ? static_cast<std::size_t>(*bytes) : random_.below(64));
    destination.fill(kUntouched);
    outputs_.push_back({&destination, sane ? bytes : std::nullopt});
    return destination.data();
  }

  // The name table variable of a name-list read: sometimes null, sometimes
  // holding null (the count only), else a guarded array of as many pointers
  // as the result converts to, each to a guarded 30-byte buffer. A count no
  // caller could provide for gets one entry.
  char*** nameTable() {
    if (random_.chance(5)) return nullptr;
    GuardedBlock& cell = block(sizeof(char**));
    char*** tableVariable = reinterpret_cast<char***>(cell.data());
    *tableVariable = nullptr;
    if (random_.chance(20)) return tableVariable;
    const std::optional<VARIANT> count = PlatformConversion(script_.result, VT_I4);
    const int64_t most = kMaxReplyBytes / PYLIX_NAME_ENTRY_SIZE;
    const int64_t entries = count && count->lVal >= 0 && count->lVal <= most ? count->lVal : 1;
    GuardedBlock& table = block(static_cast<std::size_t>(entries) * sizeof(char*));
    char** pointers = table.as<char*>();
    names_.clear();
    for (int64_t i = 0; i < entries; ++i) {
      GuardedBlock& name = block(PYLIX_NAME_ENTRY_SIZE);
      name.fill(kUntouched);
      pointers[i] = name.as<char>();
      names_.push_back(&name);
    }
    *tableVariable = pointers;
    return tableVariable;
  }

  uint32_t anyWord() { return static_cast<uint32_t>(random_.edgyInt()); }
  uint8_t anyFlag() { return static_cast<uint8_t>(random_.pick<uint32_t>({0, 1, 2, 0x80, 0xFF})); }
  bool nullReference() const { return nullReference_; }

  struct Output {
    GuardedBlock* block;
    std::optional<uint64_t> bytes;  // What a successful read copies.
  };
  struct Input {
    GuardedBlock* block;
    std::vector<uint8_t> expected;
  };
  struct Reference {
    GuardedBlock* cell;
    int32_t initial;
    int32_t final;
  };

  const std::vector<Output>& outputs() const { return outputs_; }
  const std::vector<Input>& inputs() const { return inputs_; }
  const std::vector<Reference>& references() const { return references_; }
  const std::vector<GuardedBlock*>& names() const { return names_; }
  // The records handed to a block write, if the export was given any.
  const std::optional<std::vector<uint8_t>>& sentRecords() const { return records_; }
  const std::vector<std::unique_ptr<GuardedBlock>>& blocks() const { return blocks_; }

 private:
  GuardedBlock& block(std::size_t size) {
    return *blocks_.emplace_back(std::make_unique<GuardedBlock>(size));
  }
  GuardedBlock& input(std::size_t size) {
    GuardedBlock& stored = block(size);
    inputs_.push_back({&stored, {}});
    return stored;
  }
  const void* randomInput(uint32_t bytes) {
    GuardedBlock& stored = input(bytes);
    for (uint32_t i = 0; i < bytes; ++i) stored.data()[i] = static_cast<uint8_t>(random_.bits());
    inputs_.back().expected = stored.bytes();
    records_ = stored.bytes();
    return stored.data();
  }

  Random& random_;
  const ServiceScript& script_;
  std::vector<std::unique_ptr<GuardedBlock>> blocks_;
  std::vector<Output> outputs_;
  std::vector<Input> inputs_;
  std::vector<Reference> references_;
  std::vector<GuardedBlock*> names_;
  std::optional<std::vector<uint8_t>> records_;
  bool nullReference_ = false;
};

// The bytes a count-sized read copies: count x size, when the count is sane.
std::optional<uint64_t> RecordBytes(std::optional<int32_t> count, uint32_t recordSize) {
  if (!count || *count < 0) return std::nullopt;
  return static_cast<uint64_t>(*count) * recordSize;
}

// One export as the fuzzer drives it: `call` makes the call through `caller`
// and returns what the export returned.
// What an export copies out of the reply: count x size bytes for the count it
// leaves in its first by-reference variable, a fixed size (0: the caller's
// own), or names of `size` bytes for the count its result gives.
struct Read {
  enum Kind { Nothing, Counted, Fixed, Names } kind = Nothing;
  uint32_t size = 0;
};

struct ExportDriver {
  const char* name;
  Conversion conversion;
  Read read;
  std::function<int64_t(Caller&)> call;
  // What it returns without invoking (null block or count 0), if it can.
  std::optional<int64_t> earlyAnswer = std::nullopt;
};

// Every export, with its arguments made by the caller in slot order.
const std::vector<ExportDriver>& Exports() {
  static const std::vector<ExportDriver> exports = {
      {"SPAPI_BREEZE_GetData",
       Conversion::Zero,
       {Read::Counted, PYLIX_FAN_RECORD_SIZE},
       [](Caller& c) {
         INT32* count = c.reference<INT32>();
         void* records = c.output(RecordBytes(c.finalValue(0), PYLIX_FAN_RECORD_SIZE));
         return int64_t{SPAPI_BREEZE_GetData(records, count)};
       }},
      {"SPAPI_BREEZE_SetData",
       Conversion::Int,
       {},
       [](Caller& c) {
         INT32 count = 0;
         const void* records = c.records(&count, PYLIX_FAN_RECORD_SIZE, true);
         return int64_t{SPAPI_BREEZE_SetData(records, count, c.anyWord())};
       },
       1},
      {"SPAPI_GENERAL_GetList",
       Conversion::Int,
       {Read::Names, PYLIX_NAME_ENTRY_SIZE},
       [](Caller& c) {
         return int64_t{SPAPI_GENERAL_GetList(c.anyWord(), c.nameTable(), c.anyWord())};
       }},
      {"SPAPI_GENERAL_ActivateDataPolling",
       Conversion::Int,
       {},
       [](Caller& c) {
         return int64_t{
             SPAPI_GENERAL_ActivateDataPolling(static_cast<INT32>(c.anyWord()), c.anyFlag())};
       }},
      {"SPAPI_OC_GetData",
       Conversion::Int,
       {Read::Counted, PYLIX_OC_RECORD_SIZE},
       [](Caller& c) {
         INT32* count = c.reference<INT32>();
         UINT32* option = c.reference<UINT32>();
         void* records = c.output(RecordBytes(c.finalValue(0), PYLIX_OC_RECORD_SIZE));
         return int64_t{SPAPI_OC_GetData(records, count, option)};
       }},
      {"SPAPI_OC_SetData",
       Conversion::Int,
       {},
       [](Caller& c) {
         INT32 count = 0;
         const void* records = c.records(&count, PYLIX_OC_RECORD_SIZE, true);
         return int64_t{SPAPI_OC_SetData(records, count, c.anyWord())};
       }},
      {"SPAPI_SENSOR_GetData",
       Conversion::Int,
       {Read::Counted, PYLIX_SENSOR_RECORD_SIZE},
       [](Caller& c) {
         const char* name = c.text();
         INT32* count = c.reference<INT32>();
         void* records = c.output(RecordBytes(c.finalValue(0), PYLIX_SENSOR_RECORD_SIZE));
         return int64_t{SPAPI_SENSOR_GetData(name, records, count)};
       }},
      {"SPAPI_SENSOR_SetData",
       Conversion::Int,
       {},
       [](Caller& c) {
         INT32 count = 0;
         const void* records = c.records(&count, PYLIX_SENSOR_RECORD_SIZE, true);
         return int64_t{SPAPI_SENSOR_SetData(records, count)};
       },
       3},
      {"SPAPI_SENSOR_GetStatus",
       Conversion::UInt,
       {},
       [](Caller&) { return int64_t{SPAPI_SENSOR_GetStatus()}; }},
      {"SPAPI_CPU_GetCpuStaticInfo",
       Conversion::Int,
       {Read::Fixed, PYLIX_CPU_STATIC_INFO_SIZE},
       [](Caller& c) {
         return int64_t{SPAPI_CPU_GetCpuStaticInfo(c.output(PYLIX_CPU_STATIC_INFO_SIZE))};
       }},
      {"SPAPI_CPU_GetCpuDynamicInfo",
       Conversion::Int,
       {Read::Fixed, PYLIX_CPU_DYNAMIC_INFO_SIZE},
       [](Caller& c) {
         return int64_t{
             SPAPI_CPU_GetCpuDynamicInfo(c.output(PYLIX_CPU_DYNAMIC_INFO_SIZE), c.anyWord())};
       }},
      {"SPAPI_GetItemCurrentValue",
       Conversion::Int,
       {},
       [](Caller& c) {
         INT32* value = c.reference<INT32>();
         return int64_t{SPAPI_GetItemCurrentValue(c.anyWord(), value)};
       }},
      {"SPAPI_CheckItemSupport",
       Conversion::Bool,
       {},
       [](Caller& c) { return int64_t{SPAPI_CheckItemSupport(c.anyWord())}; }},
      {"ChimeInit", Conversion::Bool, {}, [](Caller&) { return int64_t{ChimeInit()}; }},
      {"ChimeIsSupport",
       Conversion::Bool,
       {},
       [](Caller& c) { return int64_t{ChimeIsSupport(c.reference<UINT32>())}; }},
      {"ChimeGetStatus",
       Conversion::Bool,
       {},
       [](Caller& c) { return int64_t{ChimeGetStatus(c.reference<UINT32>())}; }},
      {"ChimeGetInfo",
       Conversion::Int,
       {Read::Fixed, 0},
       [](Caller& c) {
         UINT32* value1 = c.reference<UINT32>();
         UINT32* value2 = c.reference<UINT32>();
         UINT32* value3 = c.reference<UINT32>();
         const UINT32 size = c.anyFlag() & 1 ? c.anyWord() & 0x1FF : 0;
         void* buffer = c.output(uint64_t{size});
         return int64_t{ChimeGetInfo(c.anyWord(), buffer, size, value1, value2, value3)};
       }},
      {"ChimeSetStatus",
       Conversion::Bool,
       {},
       [](Caller& c) { return int64_t{ChimeSetStatus(c.anyWord())}; }},
      {"ChimeGetPlayStatus",
       Conversion::Fold,
       {Read::Fixed, PYLIX_CHIME_PLAY_STATUS_SIZE},
       [](Caller& c) {
         return int64_t{ChimeGetPlayStatus(c.output(PYLIX_CHIME_PLAY_STATUS_SIZE))};
       }},
      {"ChimeSetPlayStatus",
       Conversion::Bool,
       {},
       [](Caller& c) {
         return int64_t{ChimeSetPlayStatus(c.record(PYLIX_CHIME_PLAY_STATUS_SIZE))};
       }},
      {"ChimeGetTimeSetting",
       Conversion::Fold,
       {Read::Fixed, PYLIX_CHIME_TIME_SETTING_SIZE},
       [](Caller& c) {
         return int64_t{ChimeGetTimeSetting(c.output(PYLIX_CHIME_TIME_SETTING_SIZE))};
       }},
      {"ChimeSetTimeSetting",
       Conversion::Bool,
       {},
       [](Caller& c) {
         return int64_t{ChimeSetTimeSetting(c.record(PYLIX_CHIME_TIME_SETTING_SIZE))};
       }},
      {"TorqueInit", Conversion::Bool, {}, [](Caller&) { return int64_t{TorqueInit()}; }},
      {"TorqueGetLevel",
       Conversion::Bool,
       {},
       [](Caller& c) { return int64_t{TorqueGetLevel(c.reference<UINT32>())}; }},
      {"TorqueSetLevel",
       Conversion::Bool,
       {},
       [](Caller& c) { return int64_t{TorqueSetLevel(c.anyWord())}; }},
      {"TorqueIsSupport",
       Conversion::Bool,
       {},
       [](Caller& c) { return int64_t{TorqueIsSupport(c.reference<UINT32>())}; }},
      {"TorqueCheckOC",
       Conversion::Bool,
       {},
       [](Caller& c) { return int64_t{TorqueCheckOC(c.reference<UINT32>())}; }},
      {"TorqueCheckReboot",
       Conversion::Bool,
       {},
       [](Caller& c) {
         const UINT32 selector = c.anyWord();
         return int64_t{TorqueCheckReboot(selector, c.reference<UINT32>())};
       }},
      {"SPAPI_KICK_GetData",
       Conversion::Int,
       {Read::Counted, PYLIX_KICK_RECORD_SIZE},
       [](Caller& c) {
         INT32* count = c.reference<INT32>();
         UINT32* option = c.reference<UINT32>();
         void* records = c.output(RecordBytes(c.finalValue(0), PYLIX_KICK_RECORD_SIZE));
         return int64_t{SPAPI_KICK_GetData(records, count, option)};
       }},
      {"SPAPI_KICK_SetData",
       Conversion::Int,
       {},
       [](Caller& c) {
         INT32 count = 0;
         const void* records = c.records(&count, PYLIX_KICK_RECORD_SIZE, true);
         return int64_t{SPAPI_KICK_SetData(records, count, c.anyWord())};
       }},
      {"DozeInit", Conversion::Bool, {}, [](Caller&) { return int64_t{DozeInit()}; }},
      {"DozeIsSupport",
       Conversion::Bool,
       {},
       [](Caller& c) { return int64_t{DozeIsSupport(c.reference<UINT32>())}; }},
      {"DozeEnable", Conversion::None, {}, [](Caller&) { return DozeEnable(), int64_t{0}; }},
      {"DozeDisable", Conversion::None, {}, [](Caller&) { return DozeDisable(), int64_t{0}; }},
      {"DozeWake", Conversion::None, {}, [](Caller&) { return DozeWake(), int64_t{0}; }},
      {"DozeSleep", Conversion::None, {}, [](Caller&) { return DozeSleep(), int64_t{0}; }},
      {"DozeSound",
       Conversion::None,
       {},
       [](Caller& c) { return DozeSound(c.anyFlag()), int64_t{0}; }},
      {"DozeScreen",
       Conversion::None,
       {},
       [](Caller& c) { return DozeScreen(c.anyFlag()), int64_t{0}; }},
      {"DozeCheckReboot",
       Conversion::Bool,
       {},
       [](Caller& c) { return int64_t{DozeCheckReboot(c.reference<UINT32>())}; }},
      {"HushIsSupport",
       Conversion::Bool,
       {},
       [](Caller& c) { return int64_t{HushIsSupport(c.reference<UINT32>())}; }},
      {"HushWake", Conversion::None, {}, [](Caller&) { return HushWake(), int64_t{0}; }},
      {"HushSleep",
       Conversion::None,
       {},
       [](Caller& c) { return HushSleep(c.anyWord()), int64_t{0}; }},
      {"HushCheckReboot",
       Conversion::Bool,
       {},
       [](Caller& c) {
         const UINT32 selector = c.anyWord();
         return int64_t{HushCheckReboot(selector, c.reference<UINT32>())};
       }},
  };
  return exports;
}

// ---- The fuzzer ------------------------------------------------------------------

ReplyShape RandomReply(Random& random, std::optional<uint64_t> wanted) {
  ReplyShape shape;
  // Half of the cases an array that a read can use, the rest any shape.
  shape.kind = random.chance(50)
                   ? random.pick<ReplyKind>({ReplyKind::Array, ReplyKind::ArrayInGuardedMemory,
                                             ReplyKind::ArrayByReference})
                   : static_cast<ReplyKind>(random.below(static_cast<uint32_t>(ReplyKind::Count)));
  if (shape.kind == ReplyKind::Untouched || shape.kind == ReplyKind::NullArray ||
      shape.kind == ReplyKind::NullArrayReference || shape.kind == ReplyKind::Scalar) {
    return shape;
  }
  // Mostly byte arrays around the wanted length; sometimes wider elements,
  // more dimensions, a lower bound other than 0.
  shape.elementType = random.chance(80)
                          ? VARTYPE{VT_UI1}
                          : random.pick<VARTYPE>({VT_I2, VT_I4, VT_R8, VT_BSTR, VT_VARIANT});
  const uint64_t around = wanted ? *wanted : random.below(512);
  uint64_t length = random.pick<uint64_t>(
      {around, around, around + 1, around ? around - 1 : 0, 0, random.below(2048)});
  length = std::min<uint64_t>(length, kMaxReplyBytes);
  const LONG lowerBound = random.chance(80) ? 0 : random.pick<LONG>({1, -3, 1000});
  if (random.chance(85)) {
    shape.bounds = {{static_cast<ULONG>(length), lowerBound}};
  } else {
    const ULONG rows = 1 + random.below(4);
    shape.bounds = {{rows, lowerBound}, {static_cast<ULONG>(length / rows), 0}};
  }
  uint64_t elements = 1;
  for (const SAFEARRAYBOUND& bound : shape.bounds) elements *= bound.cElements;
  // Arrays of strings and VARIANTs hold empty elements (nulls, VT_EMPTY): the
  // library may copy their bytes, and destroying them frees nothing.
  const bool plainData = shape.elementType != VT_BSTR && shape.elementType != VT_VARIANT;
  const uint64_t elementSize = shape.elementType == VT_UI1    ? 1
                               : shape.elementType == VT_I2   ? 2
                               : shape.elementType == VT_I4   ? 4
                               : shape.elementType == VT_R8   ? 8
                               : shape.elementType == VT_BSTR ? sizeof(BSTR)
                                                              : sizeof(VARIANT);
  shape.bytes.resize(static_cast<std::size_t>(elements * elementSize));
  if (plainData) {
    for (uint8_t& byte : shape.bytes) byte = random.replyByte();
  }
  if (!plainData && shape.kind == ReplyKind::ArrayInGuardedMemory) shape.kind = ReplyKind::Array;
  return shape;
}

HRESULT RandomFailure(Random& random) {
  return random.pick<HRESULT>({E_FAIL, E_OUTOFMEMORY, E_INVALIDARG, DISP_E_MEMBERNOTFOUND,
                               DISP_E_TYPEMISMATCH, DISP_E_BADPARAMCOUNT, DISP_E_EXCEPTION,
                               static_cast<HRESULT>(0x800706BE), static_cast<HRESULT>(0x800706BA),
                               RPC_E_DISCONNECTED, static_cast<HRESULT>(0x80041234)});
}

// Tallies of what the run tried and what came back.
struct Tally {
  std::map<std::string, uint64_t> exports, results, replies, outcomes;
  uint64_t calls = 0, injectedFailures = 0, brokenContracts = 0, copiesCompared = 0;

  void print(uint64_t seed) const {
    std::printf(
        "reply fuzzer: seed %llu, %llu calls, %llu with an injected COM failure, "
        "%llu with a null by-reference pointer, %llu copies compared byte for byte\n",
        static_cast<unsigned long long>(seed), static_cast<unsigned long long>(calls),
        static_cast<unsigned long long>(injectedFailures),
        static_cast<unsigned long long>(brokenContracts),
        static_cast<unsigned long long>(copiesCompared));
    auto list = [](const char* title, const std::map<std::string, uint64_t>& counts) {
      std::printf("  %s (%zu kinds):", title, counts.size());
      for (const auto& [name, count] : counts)
        std::printf(" %s %llu;", name.c_str(), static_cast<unsigned long long>(count));
      std::printf("\n");
    };
    list("outcomes", outcomes);
    list("result types", results);
    list("reply shapes", replies);
    std::printf("  exports: %zu of %zu driven\n", exports.size(),
                testing_support::ExportTable().size());
  }
};

const char* OutcomeName(const Raised& raised) {
  if (!raised.raised) return "returned";
  if (raised.code != PYLIX_EXCEPTION_CODE) return "FOREIGN EXCEPTION";
  switch (raised.kind) {
    case PYLIX_FAILURE_AUTOMATION:
      return "automation error";
    case PYLIX_FAILURE_VARIANT:
      return "variant error";
    case PYLIX_FAILURE_CONTRACT:
      return "contract error";
    case PYLIX_FAILURE_RESOURCE:
      return "resource error";
    default:
      return "OTHER FAILURE KIND";
  }
}

std::string ResultTypeName(const VARIANT& result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(result.vt));
  return text;
}

class ReplyFuzzer : public ::testing::Test {
 protected:
  ReplyFuzzer() {
    win.object = &dispatch;
    // The result object's default value, which the conversions ask it for.
    valueObject.respond = [](Invocation&, VARIANT* result, EXCEPINFO*, UINT*) {
      result->vt = VT_I4;
      result->lVal = 5;
      return S_OK;
    };
  }

  // Runs one random case; false after a finding, which has been reported.
  bool runCase(Random& random, uint64_t index, bool verbose);

  FakeWin win;
  FakeDispatch dispatch;
  FakeDispatch valueObject;
  Tally tally;
};

bool ReplyFuzzer::runCase(Random& random, uint64_t index, bool verbose) {
  const ExportDriver& driver = Exports()[random.below(static_cast<uint32_t>(Exports().size()))];
  const long allocationsBefore = testing_support::LiveTaskAllocations();
  bool clean = true;
  std::string context;
  {
    CaseStorage storage;
    ServiceScript script;
    const unsigned failureChance = 4;
    if (random.chance(failureChance)) script.progIdResult = REGDB_E_CLASSNOTREG;
    if (random.chance(failureChance)) script.createResult = RandomFailure(random);
    if (random.chance(failureChance)) script.lookupResult = DISP_E_UNKNOWNNAME;
    if (random.chance(10)) script.invokeResult = RandomFailure(random);
    if (random.chance(3)) script.invokeResult = S_FALSE;  // Success, not S_OK.
    script.exceptionInfo = static_cast<ExceptionInfo>(random.below(3));
    script.argErr = random.below(4);
    MakeResult(random, script.result, &valueObject, storage);
    for (int slot = 0; slot < 3; ++slot) {
      script.leaves.push_back(
          random.chance(70)
              ? std::optional<int32_t>(random.pick<int32_t>(
                    {0, 1, 2, 3, static_cast<int32_t>(random.below(kMaxSaneRecords)), -1, INT32_MIN,
                     kMaxSaneRecords + 1, INT32_MAX, random.edgyInt()}))
              : std::nullopt);
    }

    Caller caller(random, script);
    // The reply is shaped around what the export's read would want.
    std::optional<uint64_t> wanted;
    const std::optional<int32_t>& left = script.leaves[0];
    switch (driver.read.kind) {
      case Read::Counted:
        if (left && *left >= 0 && *left <= kMaxSaneRecords)
          wanted = uint64_t{driver.read.size} * *left;
        break;
      case Read::Names:
        if (script.result.vt == VT_I4 && script.result.lVal >= 0 && script.result.lVal <= 64) {
          wanted = uint64_t{driver.read.size} * script.result.lVal;
        }
        break;
      case Read::Fixed:
        if (driver.read.size) wanted = driver.read.size;
        break;
      case Read::Nothing:
        break;
    }
    script.reply = RandomReply(random, wanted);

    win.clearRecord();
    win.progIdResult = script.progIdResult;
    win.createResult = script.createResult;
    dispatch.lookupResult = script.lookupResult;
    dispatch.lookups.clear();
    dispatch.invocations.clear();
    std::optional<std::vector<uint8_t>> sentBlock;
    dispatch.respond = [&](Invocation& call, VARIANT* result, EXCEPINFO* info, UINT* argErr) {
      std::size_t reference = 0;
      for (VARIANT* argument : call.slots) {
        if (argument->vt == (VT_ARRAY | VT_UI1) && argument->parray) {
          const uint8_t* data = static_cast<const uint8_t*>(argument->parray->pvData);
          sentBlock.emplace(data, data + argument->parray->rgsabound[0].cElements);
        }
        if (argument->vt == (VT_BYREF | VT_I4) || argument->vt == (VT_BYREF | VT_UI4)) {
          const std::optional<int32_t> leave =
              reference < script.leaves.size() ? script.leaves[reference] : std::nullopt;
          ++reference;
          if (leave) *argument->plVal = *leave;
        } else if (argument->vt == (VT_BYREF | VT_VARIANT)) {
          StoreReply(*argument->pvarVal, script.reply, storage);
        }
      }
      *argErr = script.argErr;
      if (script.exceptionInfo == ExceptionInfo::Strings) {
        info->bstrSource = ::SysAllocString(L"fuzzed service");
        info->bstrDescription = ::SysAllocString(L"failed on purpose");
        info->bstrHelpFile = ::SysAllocString(L"help.chm");
      } else if (script.exceptionInfo == ExceptionInfo::Deferred) {
        info->pfnDeferredFillIn = FillInLate;
      }
      // A type that no VARIANT may hold does not copy: it arrives as it is
      // (such results own nothing).
      if (SUCCEEDED(script.invokeResult) && FAILED(::VariantCopy(result, &script.result))) {
        *result = script.result;
      }
      return script.invokeResult;
    };

    int64_t returned = 0;
    g_fillIns = 0;
    const Raised raised = CatchStructured([&] { returned = driver.call(caller); });
    const std::string outcome = OutcomeName(raised);

    ++tally.calls;
    ++tally.exports[driver.name];
    ++tally.outcomes[outcome];
    ++tally.results[ResultTypeName(script.result)];
    ++tally.replies[kReplyKindNames[static_cast<int>(script.reply.kind)]];
    const bool injected = FAILED(script.progIdResult) || FAILED(script.createResult) ||
                          FAILED(script.lookupResult) || FAILED(script.invokeResult);
    tally.injectedFailures += injected;
    tally.brokenContracts += caller.nullReference();

    char header[160];
    std::snprintf(
        header, sizeof header, "case %llu: %s, result %s, reply %s (%zu bytes), invoke 0x%lX -> %s",
        static_cast<unsigned long long>(index), driver.name, DescribeVariant(script.result).c_str(),
        kReplyKindNames[static_cast<int>(script.reply.kind)], script.reply.bytes.size(),
        static_cast<unsigned long>(script.invokeResult), outcome.c_str());
    context = header;
    if (raised.raised) context += " (" + raised.message + ")";
    if (verbose) std::printf("%s\n", context.c_str());
    SCOPED_TRACE(context);
    auto check = [&](bool condition, const std::string& what) {
      if (condition) return;
      ADD_FAILURE() << what;
      clean = false;
    };

    // Nothing faults; every failure is the library's own.
    check(!raised.raised || raised.code == PYLIX_EXCEPTION_CODE,
          "a foreign exception left the export");
    if (raised.raised && raised.code != PYLIX_EXCEPTION_CODE)
      return false;  // State is unreliable now.
    check(!raised.raised ||
              (raised.kind >= PYLIX_FAILURE_AUTOMATION && raised.kind <= PYLIX_FAILURE_RESOURCE),
          "unknown failure kind");

    // Nothing outside the caller's blocks, nothing in its inputs, and the
    // caller's variables hold what the service left (or what they held).
    for (const auto& block : caller.blocks())
      check(block->canaryIntact(), "a write in front of a caller's block");
    for (const Caller::Input& input : caller.inputs())
      check(input.block->bytes() == input.expected, "an input block changed");
    const bool invoked = !dispatch.invocations.empty();
    for (const Caller::Reference& reference : caller.references()) {
      if (!reference.cell) continue;
      int32_t now = 0;
      std::memcpy(&now, reference.cell->data(), 4);
      check(now == (invoked ? reference.final : reference.initial),
            "a by-reference variable holds a value nobody left");
    }

    // A block write sends the caller's bytes and one 0 more.
    if (invoked && caller.sentRecords()) {
      std::vector<uint8_t> expected = *caller.sentRecords();
      expected.push_back(0);
      check(sentBlock == expected, "the block sent is not the caller's records followed by one 0");
    }
    // The deferred fill-in runs for DISP_E_EXCEPTION only, once.
    const bool fillInDue = invoked && script.invokeResult == DISP_E_EXCEPTION &&
                           script.exceptionInfo == ExceptionInfo::Deferred;
    check(g_fillIns == (fillInDue ? 1 : 0),
          "the deferred fill-in ran " + std::to_string(g_fillIns) + " times");

    // The COM failures are the automation error with their HRESULT.
    auto expectAutomation = [&](HRESULT hr, const char* what) {
      check(raised.raised && raised.kind == PYLIX_FAILURE_AUTOMATION && raised.hr == hr,
            std::string(what) + " did not end as the automation error with its HRESULT");
    };
    if (FAILED(script.progIdResult)) {
      expectAutomation(script.progIdResult, "CLSIDFromProgID's failure");
    } else if (FAILED(script.createResult)) {
      expectAutomation(script.createResult, "CoCreateInstance's failure");
    } else if (caller.nullReference()) {
      // Slots are filled before the name is looked up.
      check(
          raised.raised && raised.kind == PYLIX_FAILURE_CONTRACT && dispatch.lookups.empty(),
          "a null by-reference pointer did not fail as a contract error before anything was sent");
    } else if (!dispatch.lookups.empty() && FAILED(script.lookupResult)) {
      expectAutomation(script.lookupResult, "the failing name lookup");
      check(!invoked, "invoked after a failing lookup");
    } else if (invoked && FAILED(script.invokeResult)) {
      expectAutomation(script.invokeResult, "the failing Invoke");
    }
    if (!invoked && !raised.raised) {
      check(driver.earlyAnswer && returned == *driver.earlyAnswer,
            "returned without invoking and without an early answer");
    }
    if (driver.conversion == Conversion::Zero && !raised.raised)
      check(returned == 0, "did not return 0");

    // After a successful Invoke the result converts as the platform converts
    // it, or the export fails with the variant error.
    if (invoked && SUCCEEDED(script.invokeResult) && driver.conversion != Conversion::None &&
        driver.conversion != Conversion::Zero) {
      const VARTYPE type = driver.conversion == Conversion::UInt   ? VT_UI4
                           : driver.conversion == Conversion::Bool ? VT_BOOL
                                                                   : VT_I4;
      const std::optional<VARIANT> expected = PlatformConversion(script.result, type);
      if (!expected) {
        check(raised.raised && raised.kind == PYLIX_FAILURE_VARIANT,
              "an unconvertible result was not the variant error");
      } else if (!raised.raised) {
        int64_t wantedValue = 0;
        switch (driver.conversion) {
          case Conversion::Int:
            wantedValue = expected->lVal;
            break;
          case Conversion::UInt:
            wantedValue = expected->ulVal;
            break;
          case Conversion::Bool:
            wantedValue = expected->boolVal != VARIANT_FALSE;
            break;
          case Conversion::Fold:
            wantedValue = expected->lVal != 0;
            break;
          case Conversion::None:
          case Conversion::Zero:
            break;
        }
        check(returned == wantedValue, "returned " + std::to_string(returned) +
                                           ", the conversion gives " + std::to_string(wantedValue));
      }
    }

    // Reads: nothing copied on failure; on success exactly the reply's first
    // bytes, as many as the contract says.
    const std::optional<std::vector<uint8_t>> readable = ReadableReply(script.reply);
    for (const Caller::Output& output : caller.outputs()) {
      if (raised.raised || !output.bytes || *output.bytes == 0) {
        check(output.block->holdsOnly(kUntouched),
              "a block changed although nothing was to be copied");
        continue;
      }
      check(readable && readable->size() >= *output.bytes,
            "a read succeeded from a reply that cannot hold it");
      if (readable && readable->size() >= *output.bytes) {
        ++tally.copiesCompared;
        check(output.block->bytes() ==
                  std::vector<uint8_t>(readable->begin(), readable->begin() + *output.bytes),
              "a block holds other bytes than the reply's first");
      }
    }
    if (std::string(driver.name) == "SPAPI_GENERAL_GetList") {
      for (std::size_t i = 0; i < caller.names().size(); ++i) {
        GuardedBlock& name = *caller.names()[i];
        if (raised.raised || name.holdsOnly(kUntouched)) continue;
        check(readable && readable->size() >= (i + 1) * PYLIX_NAME_ENTRY_SIZE,
              "a name copied from beyond the reply");
        if (!readable || readable->size() < (i + 1) * PYLIX_NAME_ENTRY_SIZE) continue;
        std::vector<uint8_t> entry(readable->begin() + i * PYLIX_NAME_ENTRY_SIZE,
                                   readable->begin() + (i + 1) * PYLIX_NAME_ENTRY_SIZE);
        auto nul = std::find(entry.begin(), entry.end(), 0);
        std::fill(nul, entry.end(), 0);
        ++tally.copiesCompared;
        check(name.bytes() == entry, "a name is not the reply's entry cut at its NUL and padded");
      }
      if (raised.raised) {
        for (GuardedBlock* name : caller.names())
          check(name->holdsOnly(kUntouched), "a name written by a failing call");
      }
    }

    // Nothing of the call stays alive.
    check(dispatch.outstandingReferences() == 0, "the service object was not released");
    check(win.openHandles.empty() && win.openKeys.empty(), "a handle or key stayed open");
    ::VariantClear(&script.result);
  }
  const long allocationsAfter = testing_support::LiveTaskAllocations();
  if (allocationsAfter != allocationsBefore || valueObject.outstandingReferences() != 0) {
    ADD_FAILURE() << context << ": " << allocationsAfter - allocationsBefore
                  << " task allocations (strings, arrays) and "
                  << valueObject.outstandingReferences()
                  << " references to the result object outlived the call";
    clean = false;
  }
  return clean;
}

TEST(ReplyFuzzerDrivers, EveryExportOfTheTableHasExactlyOneDriver) {
  // Exports that reach no service method have no reply to fuzz.
  const std::set<std::string> invokeNothing = {"PylixGetLastFailure"};
  std::map<std::string, int> drivers;
  for (const ExportDriver& driver : Exports()) ++drivers[driver.name];
  for (const testing_support::TableExport& entry : testing_support::ExportTable()) {
    EXPECT_EQ(drivers[entry.name], invokeNothing.count(entry.name) ? 0 : 1) << entry.name;
    drivers.erase(entry.name);
  }
  for (const auto& [name, count] : drivers) ADD_FAILURE() << name << " is not in the export table";
}

TEST_F(ReplyFuzzer, RandomRepliesNeverFaultLeakOrWriteOutsideTheCallersBlocks) {
  ASSERT_TRUE(testing_support::StringCacheOff())
      << "run with OANOCACHE=1 so that freed strings are not cached";
  const uint64_t calls = testing_support::RunSize("fuzz-calls", kSuiteCalls);
  const uint64_t seed = testing_support::RunSize("seed", kSuiteSeed);
  const bool verbose = testing_support::RunFlag("fuzz-verbose");
  Random random(seed);
  uint64_t findings = 0;
  for (uint64_t index = 0; index < calls && findings < 10; ++index) {
    findings += !runCase(random, index, verbose);
  }
  tally.print(seed);
  EXPECT_EQ(findings, 0u);
  EXPECT_EQ(tally.exports.size(), Exports().size()) << "some export was never driven";
}

}  // namespace
