/*
 * Turns VARIANTs into short text that tests can compare, and builds the byte arrays with which a
 * scripted service answers. The description is chosen by the type tag: scalars print directly, a
 * referenced VARIANT is described by recursion, and strings and arrays go to their own helpers.
 * Argument lists are read from the end of their array, because automation passes arguments last
 * first. The reply writer needs a VT_BYREF | VT_VARIANT argument and replaces what the referenced
 * VARIANT held.
 */
#include "tests/support/variants/variant_text.h"

#include <oleauto.h>

#include <cstdio>
#include <cstring>

#include "win/owners.h"

namespace testing_support {
namespace {

std::string Hex2(uint8_t byte) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", byte);
  return text;
}

std::string DescribeBstr(BSTR text) {
  if (!text) return "BSTR null";  // Apart from an allocated empty string, "BSTR[0] ".
  // The counted length drives the loop, so embedded and trailing zeros show up: "abc" with its NUL
  // counted becomes BSTR[4] abc\0.
  UINT length = ::SysStringLen(text);
  std::string shown;
  for (UINT i = 0; i < length; ++i) {
    wchar_t c = text[i];
    if (c == 0) {
      shown += "\\0";
    } else if (c < 0x80) {
      shown.push_back(static_cast<char>(c));
    } else {
      char escaped[12];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
      shown += escaped;
    }
  }
  return "BSTR[" + std::to_string(length) + "] " + shown;
}

std::string DescribeArray(SAFEARRAY* array, VARTYPE vt) {
  if (!array) return "ARRAY null";
  // The mask drops the VT_ARRAY and VT_BYREF bits, so both forms of a byte array pass.
  if ((vt & VT_TYPEMASK) != VT_UI1 || array->cDims != 1) return "ARRAY of another kind";
  std::string text = "UI1[" + std::to_string(array->rgsabound[0].cElements) + "]";
  if (array->rgsabound[0].lLbound != 0)
    text += " lbound " + std::to_string(array->rgsabound[0].lLbound);
  const win::ArrayDataLock lock(array);
  if (!lock.ok()) return text + " unlockable";
  const uint8_t* bytes = static_cast<const uint8_t*>(lock.data());
  for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i) text += " " + Hex2(bytes[i]);
  return text;
}

}  // namespace

std::string DescribeVariant(const VARIANT& value) {
  // clang-format off
  switch (value.vt) {
    case VT_EMPTY: return "EMPTY";
    case VT_I4: return "I4 " + std::to_string(value.lVal);
    case VT_UI4: return "UI4 " + std::to_string(value.ulVal);
    case VT_BOOL: return "BOOL " + std::to_string(value.boolVal);
    case VT_BSTR: return DescribeBstr(value.bstrVal);
    case VT_BYREF | VT_I4: return "I4& " + std::to_string(*value.plVal);
    case VT_BYREF | VT_UI4: return "UI4& " + std::to_string(*value.pulVal);
    case VT_BYREF | VT_VARIANT: return "VARIANT& " + DescribeVariant(*value.pvarVal);
    default: break;
  }
  // clang-format on
  if (value.vt & VT_ARRAY) {
    return DescribeArray((value.vt & VT_BYREF) ? *value.pparray : value.parray, value.vt);
  }
  char text[24];
  std::snprintf(text, sizeof text, "VT 0x%X", static_cast<unsigned>(value.vt));
  return text;
}

std::string DescribeArguments(const DISPPARAMS& params) {
  std::string text;
  for (UINT slot = 1; slot <= params.cArgs; ++slot) {
    if (!text.empty()) text += "; ";
    // With three arguments, slot 1 reads rgvarg[2] and slot 3 reads rgvarg[0].
    text += DescribeVariant(params.rgvarg[params.cArgs - slot]);
  }
  return text;
}

void StoreReplyBytes(const VARIANT& reply, const std::vector<uint8_t>& bytes) {
  SAFEARRAYBOUND bound{static_cast<ULONG>(bytes.size()), 0};
  SAFEARRAY* array = ::SafeArrayCreate(VT_UI1, 1, &bound);
  // An empty vector may have a null data(), which memcpy must not be given.
  if (!bytes.empty()) {
    const win::ArrayDataLock lock(array);
    std::memcpy(lock.data(), bytes.data(), bytes.size());
  }
  VARIANT* target = reply.pvarVal;
  ::VariantClear(target);
  target->vt = VT_ARRAY | VT_UI1;
  // The VARIANT owns the array from here; clearing it destroys the array.
  target->parray = array;
}

std::vector<uint8_t> PatternBytes(std::size_t count, uint8_t first) {
  std::vector<uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

}  // namespace testing_support
