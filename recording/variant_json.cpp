/*
 * Converts VARIANTs to JSON entries and back, together with the type names, hex bytes, HRESULTs
 * and strings that the entries use. Both directions sort a base type into the same form, which
 * decides whether it is held as a number, hex bytes, text or not at all, so the two must change
 * together. Encoding follows references and marks what it cannot hold; decoding always yields a
 * value held directly and throws FormatError on such a mark or on damage. Arrays and VARIANTs
 * within them call each other recursively, and only decoding limits the depth.
 */
#include "recording/variant_json.h"

#include <oleauto.h>

#include <cstdio>
#include <cstring>

#include "win/owners.h"

namespace recording {
namespace {

// A number that is a whole number of at least 0, however the document holds
// it (one parsed from text holds it unsigned, one made in memory signed).
bool IsNonNegative(const Json& value) {
  return value.is_number_unsigned() || (value.is_number_integer() && value.get<int64_t>() >= 0);
}

struct Named {
  VARTYPE type;
  const char* name;
};

// Read in both directions, so these names are part of the file format: renaming one makes files
// that use it unreadable. Types without a row are written in hex by TypeName.
const Named kNames[] = {
    // clang-format off
    {VT_EMPTY, "EMPTY"},   {VT_NULL, "NULL"},     {VT_I2, "I2"},       {VT_I4, "I4"},
    {VT_R4, "R4"},         {VT_R8, "R8"},         {VT_CY, "CY"},       {VT_DATE, "DATE"},
    {VT_BSTR, "BSTR"},     {VT_DISPATCH, "DISPATCH"}, {VT_ERROR, "ERROR"}, {VT_BOOL, "BOOL"},
    {VT_VARIANT, "VARIANT"}, {VT_UNKNOWN, "UNKNOWN"}, {VT_DECIMAL, "DECIMAL"}, {VT_I1, "I1"},
    {VT_UI1, "UI1"},       {VT_UI2, "UI2"},       {VT_UI4, "UI4"},     {VT_I8, "I8"},
    {VT_UI8, "UI8"},       {VT_INT, "INT"},       {VT_UINT, "UINT"},   {VT_RECORD, "RECORD"},
    // clang-format on
};

// How a base type's value is written.
enum class Form { None, Signed, Unsigned, Bytes, Text, Unsupported };

// Expects a base type with the array, vector and reference flags masked off.
Form FormOf(VARTYPE base) {
  // clang-format off
  switch (base) {
    case VT_EMPTY:
    case VT_NULL:
      return Form::None;
    // BOOL is signed because VARIANT_TRUE is a 16-bit -1, and it is written as that number.
    case VT_I1: case VT_I2: case VT_I4: case VT_INT: case VT_I8: case VT_BOOL: case VT_ERROR:
      return Form::Signed;
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_UINT: case VT_UI8:
      return Form::Unsigned;
    // Raw bytes keep the exact bit pattern, which a decimal number could round and which JSON
    // cannot express for NaN.
    case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_DECIMAL:
      return Form::Bytes;
    case VT_BSTR:
      return Form::Text;
    default:
      // Interfaces and records land here because their pointers mean nothing in a file. VARIANT
      // lands here too, so callers handle it before they ask for a form.
      return Form::Unsupported;
  }
  // clang-format on
}

// Each width is read through its own signed type so that the sign is extended: the two bytes FF FF
// give -1, not 65535. Any size but 1, 2 or 4 reads 8 bytes.
int64_t SignedAt(const void* data, size_t size) {
  // clang-format off
  switch (size) {
    case 1: { int8_t v; std::memcpy(&v, data, 1); return v; }
    case 2: { int16_t v; std::memcpy(&v, data, 2); return v; }
    case 4: { int32_t v; std::memcpy(&v, data, 4); return v; }
    default: { int64_t v; std::memcpy(&v, data, 8); return v; }
  }
  // clang-format on
}

uint64_t UnsignedAt(const void* data, size_t size) {
  // Starts at 0 because only the low `size` bytes are filled; `size` must be at most 8.
  uint64_t v = 0;
  std::memcpy(&v, data, size);  // Little-endian: the low bytes.
  return v;
}

Json TextEntry(BSTR text) {
  // A null BSTR is JSON null and an empty one is "", so the difference survives the round trip.
  if (!text) return nullptr;
  std::string utf8;
  // The length comes from the BSTR's own prefix, so NULs inside or at the end of the text are
  // kept.
  if (Utf8Of(text, ::SysStringLen(text), &utf8)) return utf8;
  // Text that is not valid UTF-16 is kept unit by unit: a lone 0xD800 becomes {"units": [55296]}.
  Json units = Json::array();
  for (UINT i = 0; i < ::SysStringLen(text); ++i) units.push_back(static_cast<unsigned>(text[i]));
  return Json{{"units", units}};
}

// The caller owns the BSTR returned. Null comes back only for JSON null, never for an empty
// string.
BSTR TextOfEntry(const Json& value) {
  std::wstring wide;
  if (value.is_null()) return nullptr;
  if (value.is_string()) {
    wide = WideOf(value.get<std::string>());
  } else if (value.is_object() && value.contains("units") && value["units"].is_array()) {
    for (const Json& unit : value["units"]) {
      if (!IsNonNegative(unit) || unit.get<uint64_t>() > 0xFFFF) {
        throw FormatError("a BSTR's units are numbers from 0 to 65535");
      }
      wide.push_back(static_cast<wchar_t>(unit.get<unsigned>()));
    }
  } else {
    throw FormatError("a BSTR's value is a string, null or {\"units\": [...]}");
  }
  // Takes an explicit length, so NULs are kept and an empty text gives an empty BSTR, not a null
  // one.
  BSTR made = ::SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  if (!made) throw std::bad_alloc();
  return made;
}

// The value fields of a base type whose value is at `data`.
void PutValue(Json& entry, VARTYPE base, const void* data) {
  switch (FormOf(base)) {
    case Form::None:
      return;
    case Form::Signed:
      entry["value"] = SignedAt(data, ValueSize(base));
      return;
    case Form::Unsigned:
      entry["value"] = UnsignedAt(data, ValueSize(base));
      return;
    case Form::Bytes:
      entry["bytes"] = HexOf(data, ValueSize(base));
      return;
    case Form::Text:
      // `data` is the address of the BSTR pointer, not of its characters.
      entry["value"] = TextEntry(*static_cast<const BSTR*>(data));
      return;
    case Form::Unsupported:
      entry["unsupported"] = true;
      return;
  }
}

// The throwing counterpart of a lookup, for members an entry cannot do without. The reference
// points into `entry`.
const Json& Member(const Json& entry, const char* key) {
  if (!entry.is_object() || !entry.contains(key)) {
    throw FormatError(std::string("\"") + key + "\" is missing");
  }
  return entry[key];
}

// Writes the value that `entry` gives for `base` to `data` (ValueSize(base) bytes).
void TakeValue(const Json& entry, VARTYPE base, void* data) {
  switch (FormOf(base)) {
    case Form::None:
      return;
    case Form::Signed: {
      const Json& value = Member(entry, "value");
      if (!value.is_number_integer()) throw FormatError("an integer value is expected");
      // The low bytes of the 64-bit number are what is stored, little-endian: -2 as an I2 writes
      // FE FF.
      const int64_t v = value.get<int64_t>();
      std::memcpy(data, &v, ValueSize(base));
      return;
    }
    case Form::Unsigned: {
      const Json& value = Member(entry, "value");
      if (!IsNonNegative(value)) throw FormatError("an unsigned value is expected");
      const uint64_t v = value.get<uint64_t>();
      std::memcpy(data, &v, ValueSize(base));
      return;
    }
    case Form::Bytes: {
      const Json& hex = Member(entry, "bytes");
      if (!hex.is_string()) throw FormatError("\"bytes\" is a hex string");
      const std::vector<uint8_t> bytes = BytesOfHex(hex.get<std::string>());
      // The copy below writes as many bytes as the text gave, so the size must match exactly; an
      // R8 needs 16 hex digits.
      if (bytes.size() != ValueSize(base)) throw FormatError("\"bytes\" has the wrong size");
      std::memcpy(data, bytes.data(), bytes.size());
      return;
    }
    case Form::Text:
      *static_cast<BSTR*>(data) = TextOfEntry(Member(entry, "value"));
      return;
    case Form::Unsupported:
      throw FormatError("a value of type " + TypeName(base) + " cannot be made from a recording");
  }
}

// Describes a borrowed array and leaves it unlocked and otherwise as it was. A null array becomes
// JSON null, apart from an array with no elements.
Json ArrayEntry(SAFEARRAY* array, VARTYPE base) {
  if (!array) return nullptr;
  Json entry = Json::object();
  VARTYPE elementType = VT_EMPTY;
  if (SUCCEEDED(::SafeArrayGetVartype(array, &elementType))) {
    entry["elementType"] = TypeName(elementType);
  }
  entry["elementSize"] = array->cbElements;
  Json bounds = Json::array();
  // The product starts at 1, but an array without dimensions has no elements at all.
  uint64_t elements = array->cDims ? 1 : 0;
  for (UINT dimension = 1; dimension <= array->cDims; ++dimension) {
    // These defaults count as 0 elements, so a bound that cannot be read makes the array empty and
    // not random.
    LONG lower = 0, upper = -1;
    ::SafeArrayGetLBound(array, dimension, &lower);
    ::SafeArrayGetUBound(array, dimension, &upper);
    // Widened before subtracting, because bounds at the ends of LONG would overflow it. Bounds 0
    // and 80 give 81.
    const int64_t count = static_cast<int64_t>(upper) - lower + 1;
    bounds.push_back({{"lower", lower}, {"count", count}});
    elements *= static_cast<uint64_t>(count > 0 ? count : 0);
  }
  entry["bounds"] = bounds;
  void* data = nullptr;
  // Success locks the array, so the early return on failure has nothing to unlock.
  if (FAILED(::SafeArrayAccessData(array, &data))) {
    entry["unreadable"] = true;
    return entry;
  }
  // These elements hold pointers, so their memory would be useless in a file; each one is encoded
  // by itself.
  if (base == VT_VARIANT || base == VT_BSTR) {
    Json list = Json::array();
    for (uint64_t i = 0; i < elements; ++i) {
      if (base == VT_VARIANT) {
        list.push_back(EncodeVariant(static_cast<const VARIANT*>(data)[i]));
      } else {
        list.push_back(TextEntry(static_cast<const BSTR*>(data)[i]));
      }
    }
    entry["elements"] = list;
  } else if (FormOf(base) != Form::Unsupported && FormOf(base) != Form::None) {
    entry["bytes"] = HexOf(data, static_cast<size_t>(elements * array->cbElements));
  } else {
    entry["unsupported"] = true;
  }
  // Every locked path must reach this, since an array left locked cannot be destroyed by its
  // owner.
  win::NoteRelease(::SafeArrayUnaccessData(array));
  return entry;
}

// VARIANTs inside arrays of VARIANTs nest no deeper than this in a file that
// a recorder wrote; a deeper one is damage, refused before it takes the stack.
constexpr int kMaxNesting = 8;

// Declared ahead because it and ArrayOfEntry call each other for VARIANTs inside arrays.
void DecodeAt(const Json& entry, VARIANT* out, int depth);

// The caller owns the array returned, and gets null for a JSON null. `depth` is the nesting level
// of the VARIANT that holds the array.
SAFEARRAY* ArrayOfEntry(const Json& entry, VARTYPE base, int depth) {
  if (entry.is_null()) return nullptr;
  const Json& bounds = Member(entry, "bounds");
  if (!bounds.is_array() || bounds.empty() || bounds.size() > 8) {
    throw FormatError("an array has 1 to 8 bounds");
  }
  std::vector<SAFEARRAYBOUND> dimensions;
  uint64_t elements = 1;
  // SafeArrayCreate takes the bounds leftmost dimension first.
  for (const Json& bound : bounds) {
    const Json& lower = Member(bound, "lower");
    const Json& count = Member(bound, "count");
    // A lower bound may be negative. A number held unsigned is compared as unsigned, so one above
    // INT64_MAX is not mistaken for a negative.
    const bool lowerFits = lower.is_number_integer() &&
                           (lower.is_number_unsigned() ? lower.get<uint64_t>() <= 0x7FFFFFFF
                                                       : lower.get<int64_t>() >= INT32_MIN &&
                                                             lower.get<int64_t>() <= INT32_MAX);
    if (!lowerFits || !IsNonNegative(count) || count.get<uint64_t>() > 0x7FFFFFFF) {
      throw FormatError("an array bound is {\"lower\": integer, \"count\": 0 to 2^31-1}");
    }
    dimensions.push_back({count.get<ULONG>(), lower.get<LONG>()});
    elements *= count.get<uint64_t>();
  }
  if (elements > (1u << 28)) throw FormatError("an array of more than 2^28 elements");
  if (FormOf(base) == Form::Unsupported && base != VT_VARIANT) {
    throw FormatError("an array of " + TypeName(base) + " cannot be made from a recording");
  }
  // What fills the array is checked against its bounds before the array is
  // made, so that a damaged count never allocates what the file cannot fill.
  const bool elementWise = base == VT_VARIANT || base == VT_BSTR;
  const Json& filling = Member(entry, elementWise ? "elements" : "bytes");
  if (elementWise) {
    if (!filling.is_array() || filling.size() != elements) {
      throw FormatError("an array's elements do not fit its bounds");
    }
  } else {
    if (!filling.is_string()) throw FormatError("an array's \"bytes\" is a hex string");
    // Compares lengths without decoding: 81 elements of UI1 need 162 digits, and 3 of I4 need 24.
    if (filling.get_ref<const std::string&>().size() != 2 * elements * ValueSize(base)) {
      throw FormatError("an array's bytes do not fit its bounds");
    }
  }
  // Owned from the start, so any exception below destroys the array with the elements made so far.
  win::UniqueSafeArray array(
      ::SafeArrayCreate(base, static_cast<UINT>(dimensions.size()), dimensions.data()));
  if (!array) throw FormatError("the array cannot be created");
  void* data = nullptr;
  if (FAILED(::SafeArrayAccessData(array.get(), &data)))
    throw FormatError("the array cannot be filled");
  // Declared after `array`, so it runs first when an exception unwinds and the array is unlocked
  // before it is destroyed. It keeps its own pointer because array.release() has emptied the owner
  // by the time the normal return unlocks.
  struct Unlock {
    SAFEARRAY* array;
    ~Unlock() { win::NoteRelease(::SafeArrayUnaccessData(array)); }
  } unlock{array.get()};
  if (elementWise) {
    // SafeArrayCreate zeroes the elements, so each is a valid empty VARIANT or null BSTR until it
    // is filled, and stopping halfway leaves nothing unsafe to free.
    for (size_t i = 0; i < filling.size(); ++i) {
      if (base == VT_VARIANT) {
        DecodeAt(filling[i], &static_cast<VARIANT*>(data)[i], depth + 1);
      } else {
        static_cast<BSTR*>(data)[i] = TextOfEntry(filling[i]);
      }
    }
  } else {
    const std::vector<uint8_t> bytes = BytesOfHex(filling.get<std::string>());
    // The earlier check used ValueSize; this one uses the element size the created array really
    // has, which is what bounds the copy.
    if (bytes.size() != elements * array.get()->cbElements) {
      throw FormatError("an array's bytes do not fit its bounds");
    }
    // An empty vector may have a null data pointer, which memcpy must not be given even for 0
    // bytes.
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  }
  return array.release();
}

// The address of the value that a VARIANT of base type `base` holds.
const void* ValueAddress(const VARIANT& value) {
  // A DECIMAL overlays the whole VARIANT, its type field included, and does not start at the union
  // as other values do.
  if ((value.vt & VT_TYPEMASK) == VT_DECIMAL) return &value.decVal;
  return &value.llVal;  // Every other value starts at the union.
}

}  // namespace

// Takes a base type without flags. The 0 for anything else, BSTR included, means "no fixed-size
// value", so such types must not reach the raw copies.
size_t ValueSize(VARTYPE base) {
  // clang-format off
  switch (base) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR: case VT_R4: return 4;
    case VT_I8: case VT_UI8: case VT_R8: case VT_CY: case VT_DATE: return 8;
    case VT_DECIMAL: return sizeof(DECIMAL);
    default: return 0;
  }
  // clang-format on
}

std::string TypeName(VARTYPE type) {
  const VARTYPE base = type & VT_TYPEMASK;
  std::string name;
  for (const Named& named : kNames) {
    if (named.type == base) name = named.name;
  }
  if (name.empty()) {
    char hex[8];
    // VT_TYPEMASK leaves at most 0x0FFF, so the text is 6 characters and fits with its NUL.
    std::snprintf(hex, sizeof hex, "0x%04X", base);
    name = hex;
  }
  // ParseTypeName strips the suffixes in the reverse of this order. VT_BYREF | VT_ARRAY | VT_UI1
  // is "UI1[]&".
  if (type & VT_VECTOR) name += "<>";
  if (type & VT_ARRAY) name += "[]";
  if (type & VT_BYREF) name += "&";
  return name;
}

VARTYPE ParseTypeName(const std::string& text) {
  std::string rest = text;
  VARTYPE flags = 0;
  auto strip = [&](const char* suffix, VARTYPE flag) {
    const size_t length = std::strlen(suffix);
    // The name must be longer than the suffix, so a bare "&" stays as it is and is refused below.
    if (rest.size() > length && rest.compare(rest.size() - length, length, suffix) == 0) {
      rest.resize(rest.size() - length);
      flags |= flag;
    }
  };
  // Outermost suffix first: "UI1[]&" loses "&", then "[]", and leaves UI1. "UI1&[]" leaves "UI1&",
  // which names nothing.
  strip("&", VT_BYREF);
  strip("[]", VT_ARRAY);
  strip("<>", VT_VECTOR);
  for (const Named& named : kNames) {
    if (rest == named.name) return static_cast<VARTYPE>(named.type | flags);
  }
  // Accepts just the spelling TypeName writes: four upper-case digits after 0x.
  if (rest.size() == 6 && rest.compare(0, 2, "0x") == 0 &&
      rest.find_first_not_of("0123456789ABCDEF", 2) == std::string::npos) {
    const unsigned long base = std::strtoul(rest.c_str() + 2, nullptr, 16);
    // Flags must come from suffixes, so a number such as 0x2003 with a flag bit inside is refused.
    if (base <= VT_TYPEMASK) return static_cast<VARTYPE>(base | flags);
  }
  throw FormatError("\"" + text + "\" names no VARIANT type");
}

Json EncodeVariant(const VARIANT& value) {
  Json entry = Json::object();
  // Carries the flags as well, so the entry says that the value came by reference even though the
  // reference is followed below.
  entry["type"] = TypeName(value.vt);
  const VARTYPE base = value.vt & VT_TYPEMASK;
  // Tested first: a vector's value is not laid out as the branches below expect.
  if (value.vt & VT_VECTOR) {
    entry["unsupported"] = true;
  } else if (value.vt & VT_ARRAY) {
    // Two kinds of null are kept apart: a missing SAFEARRAY* variable is a "nullReference", while
    // a variable holding null is an "array" of null.
    SAFEARRAY* array =
        (value.vt & VT_BYREF) ? (value.pparray ? *value.pparray : nullptr) : value.parray;
    if ((value.vt & VT_BYREF) && !value.pparray) {
      entry["nullReference"] = true;
    } else {
      entry["array"] = ArrayEntry(array, base);
    }
  } else if (value.vt & VT_BYREF) {
    if (!value.byref) {
      entry["nullReference"] = true;
    } else if (base == VT_VARIANT) {
      // The inner VARIANT becomes a complete entry of its own, with its own type.
      entry["value"] = EncodeVariant(*value.pvarVal);
    } else {
      PutValue(entry, base, value.byref);
    }
  } else {
    PutValue(entry, base, ValueAddress(value));
  }
  return entry;
}

// `out` must be an initialised VARIANT, because what it holds is cleared first. References come
// back as the plain value: "I4&" gives VT_I4.
void DecodeVariant(const Json& entry, VARIANT* out) { DecodeAt(entry, out, 0); }

namespace {

void DecodeAt(const Json& entry, VARIANT* out, int depth) {
  // Releases the old value and leaves VT_EMPTY, so an exception at any later point leaves nothing
  // stale for the owner to free.
  win::NoteRelease(::VariantClear(out));
  if (depth > kMaxNesting) throw FormatError("VARIANTs nested deeper than a recording holds them");
  if (!entry.is_object()) throw FormatError("a VARIANT is an object");
  const Json& typeText = Member(entry, "type");
  if (!typeText.is_string()) throw FormatError("\"type\" is a string");
  const VARTYPE type = ParseTypeName(typeText.get<std::string>());
  const VARTYPE base = type & VT_TYPEMASK;
  // The marks that EncodeVariant sets are refused whatever the type is, as there is no value
  // behind them.
  if ((type & VT_VECTOR) || entry.contains("unsupported") || entry.contains("nullReference")) {
    throw FormatError("a value of type " + typeText.get<std::string>() +
                      " cannot be made from a recording");
  }
  if (type & VT_ARRAY) {
    // The type is set only after the array exists. If building it throws, `out` is still empty and
    // its owner frees no array.
    out->parray = ArrayOfEntry(Member(entry, "array"), base, depth);
    out->vt = static_cast<VARTYPE>(VT_ARRAY | base);
    return;
  }
  if ((type & VT_BYREF) && base == VT_VARIANT) {
    // Fills the same `out` with the inner value, and counts a level so that chained references
    // also meet the nesting limit.
    DecodeAt(Member(entry, "value"), out, depth + 1);
    return;
  }
  // The reference form was handled above, and a VARIANT has no by-value form for another VARIANT.
  if (base == VT_VARIANT) throw FormatError("a VARIANT holds a VARIANT only by reference");
  VARIANT made;
  ::VariantInit(&made);
  TakeValue(entry, base, const_cast<void*>(ValueAddress(made)));
  // Must follow TakeValue: a DECIMAL's 16 bytes cover the type field and would overwrite a type
  // set earlier. Working in a local also keeps `out` empty if TakeValue throws.
  made.vt = base;
  *out = made;
}

}  // namespace

std::string HexOf(const void* bytes, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  const uint8_t* at = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < size; ++i) {
    // High digit first, so the byte 0x1F becomes "1f".
    hex += kDigits[at[i] >> 4];
    hex += kDigits[at[i] & 15];
  }
  return hex;
}

std::vector<uint8_t> BytesOfHex(const std::string& hex) {
  // An odd length would leave half a byte, which the division below would silently drop.
  if (hex.size() % 2) throw FormatError("hex bytes of odd length");
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw FormatError("a character in hex bytes that is not a hex digit");
  };
  std::vector<uint8_t> bytes(hex.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // "1f" gives 1 << 4 | 15, which is 31. Upper-case digits are accepted though HexOf writes
    // lower case.
    bytes[i] = static_cast<uint8_t>(digit(hex[2 * i]) << 4 | digit(hex[2 * i + 1]));
  }
  return bytes;
}

std::string HresultText(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

HRESULT ParseHresult(const Json& entry) {
  if (!entry.is_string()) throw FormatError("an HRESULT is a string \"0x%08X\"");
  const std::string text = entry.get<std::string>();
  // Checking the exact length and digits first means that strtoul never meets a sign, a space or
  // an overflow.
  if (text.size() != 10 || text.compare(0, 2, "0x") != 0 ||
      text.find_first_not_of("0123456789ABCDEFabcdef", 2) != std::string::npos) {
    throw FormatError("an HRESULT is a string \"0x%08X\", not \"" + text + "\"");
  }
  // Parsed as unsigned because failure codes have the top bit set: 0x80020009 exceeds a signed
  // 32-bit long, and the cast turns it into the negative HRESULT.
  return static_cast<HRESULT>(std::strtoul(text.c_str() + 2, nullptr, 16));
}

// False means that the text is not valid UTF-16, such as a lone surrogate; `utf8` is then empty.
bool Utf8Of(const wchar_t* text, size_t length, std::string* utf8) {
  utf8->clear();
  // The conversion call treats a length of 0 as an error, so empty text is answered here.
  if (length == 0) return true;
  // The first call only measures. With an explicit length no terminating NUL is counted, and the
  // flag makes bad text fail instead of being replaced.
  const int size = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text,
                                         static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  if (size <= 0) return false;
  utf8->resize(size);
  ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(length), &(*utf8)[0],
                        size, nullptr, nullptr);
  return true;
}

std::wstring WideOf(const std::string& utf8) {
  // As in Utf8Of, a length of 0 would make the conversion fail and an empty string look damaged.
  if (utf8.empty()) return {};
  const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                         static_cast<int>(utf8.size()), nullptr, 0);
  if (size <= 0) throw FormatError("a string that is not UTF-8");
  std::wstring wide(size, L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                        &wide[0], size);
  return wide;
}

}  // namespace recording
