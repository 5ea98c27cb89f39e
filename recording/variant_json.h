// VARIANTs as a recording holds them: an object with the type's name and its
// value, exact enough that reading it back gives the same type and bits.
//   {"type": "I4", "value": -5}          integers of every width, BOOL and ERROR
//   {"type": "BSTR", "value": "ab\u0000"} the whole length, NULs included;
//                                         null for a null string; "units" (UTF-16
//                                         code units) when the text is not valid UTF-16
//   {"type": "R8", "bytes": "..."}        R4, R8, CY, DATE, DECIMAL: their bytes in hex
//   {"type": "UI1[]", "array": {...}}     element type, element size, bounds, and the
//                                         bytes (plain data) or elements (VARIANT, BSTR)
//   {"type": "I4&", "value": 7}           by reference: what the reference points at
//   {"type": "VARIANT&", "value": {...}}  a VARIANT by reference holds one VARIANT
//   {"type": "DISPATCH", "unsupported": true}  what a recording cannot carry
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace recording {

using Json = nlohmann::ordered_json;

// A recording that does not hold what its format says.
struct FormatError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

Json EncodeVariant(const VARIANT& value);

// Makes `out` (cleared first) the VARIANT that `entry` describes. A
// by-reference entry gives the value it refers to, by value (VARIANT& gives
// the VARIANT it holds). Throws FormatError for an entry it cannot make.
void DecodeVariant(const Json& entry, VARIANT* out);

// The size of a plain value of base type `base` (integers, BOOL, ERROR, R4,
// R8, CY, DATE, DECIMAL); 0 for every other type.
size_t ValueSize(VARTYPE base);

// "I4", "UI4&", "UI1[]", "VARIANT&"; a base type without a name as "0x0024".
std::string TypeName(VARTYPE type);
// The inverse; FormatError for a text that names no type.
VARTYPE ParseTypeName(const std::string& text);

// Bytes as lower-case hex pairs, without separators, and back (FormatError for
// an odd length or a character that is not a hex digit).
std::string HexOf(const void* bytes, size_t size);
std::vector<uint8_t> BytesOfHex(const std::string& hex);

// "0x8002000A": an HRESULT as the recording writes it, and back.
std::string HresultText(HRESULT hr);
HRESULT ParseHresult(const Json& entry);

// UTF-16 as UTF-8 and back (the recording's strings are UTF-8). False when
// the text is not valid UTF-16 (a lone surrogate).
bool Utf8Of(const wchar_t* text, size_t length, std::string* utf8);
std::wstring WideOf(const std::string& utf8);

}  // namespace recording
