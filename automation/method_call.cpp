/*
 * Gives handlers typed access to a DISPPARAMS: readers convert arguments to C++ values, variable()
 * and reply() reach the caller's own variables, and the return functions fill the result VARIANT.
 * Access by slot goes through argument(), which maps the slot to the reversed array. Problems are
 * thrown as MethodFailure with the call's HRESULT, so a handler need not test each access. reply()
 * and returnText() build the new value completely before they clear the old one, so a failed
 * allocation leaves the target as it was.
 */
#include "automation/method_call.h"

#include <oleauto.h>

#include <cstring>

#include "win/owners.h"

namespace automation {
namespace {

// The value behind an argument: itself, or the VARIANT a by-reference
// VARIANT refers to (as VBScript passes a variable).
const VARIANT& Referenced(const VARIANT& argument) {
  // byref shares a union with the typed pointers, so this one test covers pvarVal here and plVal
  // or pparray in the callers.
  if ((argument.vt & VT_BYREF) && !argument.byref) throw MethodFailure{E_POINTER};
  if (argument.vt == (VT_BYREF | VT_VARIANT)) return *argument.pvarVal;
  return argument;
}

template <typename T>
T Converted(const VARIANT& argument, VARTYPE vt, T VARIANT::*field) {
  win::UniqueVariant converted;
  // Converts into a temporary, so the caller's argument keeps its type and value; the text "12"
  // read as VT_I4 gives 12. The cast only satisfies the API's signature.
  if (FAILED(::VariantChangeType(converted.addr(), const_cast<VARIANT*>(&Referenced(argument)), 0,
                                 vt))) {
    throw MethodFailure{DISP_E_TYPEMISMATCH};
  }
  return converted.get().*field;
}

// The result VARIANT emptied for a new value; null when the caller wants none.
VARIANT* Emptied(VARIANT* result) {
  if (result) ::VariantClear(result);
  return result;
}

}  // namespace

VARIANT& MethodCall::argument(UINT slot) const {
  // Also keeps the index below in range: with cArgs 3, slot 1 is rgvarg[2] and slot 3 is
  // rgvarg[0], while slot 4 would wrap around.
  if (slot < 1 || slot > params_->cArgs || !params_->rgvarg) {
    throw MethodFailure{DISP_E_BADPARAMCOUNT};
  }
  return params_->rgvarg[params_->cArgs - slot];
}

void MethodCall::requireReferences() const {
  // Tested before the loop because argument() would report a missing array as
  // DISP_E_BADPARAMCOUNT.
  if (params_->cArgs > 0 && !params_->rgvarg) throw MethodFailure{E_INVALIDARG};
  for (UINT slot = 1; slot <= params_->cArgs; ++slot) {
    const VARIANT& given = argument(slot);
    if ((given.vt & VT_BYREF) && !given.byref) throw MethodFailure{E_POINTER};
  }
}

void MethodCall::requireReply(UINT slot) const {
  if (argument(slot).vt != (VT_BYREF | VT_VARIANT)) throw MethodFailure{DISP_E_TYPEMISMATCH};
}

int32_t MethodCall::int32(UINT slot) const {
  return Converted<LONG>(argument(slot), VT_I4, &VARIANT::lVal);
}

uint32_t MethodCall::uint32(UINT slot) const {
  const VARIANT& value = Referenced(argument(slot));
  // A signed integer's bits as they are: the library sends unsigned words so.
  if (value.vt == VT_I4) return static_cast<uint32_t>(value.lVal);
  if (value.vt == (VT_BYREF | VT_I4)) return static_cast<uint32_t>(*value.plVal);
  return Converted<ULONG>(value, VT_UI4, &VARIANT::ulVal);
}

bool MethodCall::boolean(UINT slot) const {
  // VARIANT_TRUE is -1, so the test is against VARIANT_FALSE.
  return Converted<VARIANT_BOOL>(argument(slot), VT_BOOL, &VARIANT::boolVal) != VARIANT_FALSE;
}

std::string MethodCall::text(UINT slot) const {
  const VARIANT& value = Referenced(argument(slot));
  if (value.vt != VT_BSTR) throw MethodFailure{DISP_E_TYPEMISMATCH};
  std::string text;
  // SysStringLen is 0 for a null BSTR, which therefore reads as an empty text without being
  // dereferenced.
  const UINT length = ::SysStringLen(value.bstrVal);
  for (UINT i = 0; i < length && value.bstrVal[i]; ++i) {
    text.push_back(static_cast<char>(value.bstrVal[i]));
  }
  return text;
}

std::vector<uint8_t> MethodCall::bytes(UINT slot) const {
  const VARIANT& value = Referenced(argument(slot));
  if (!(value.vt & VT_ARRAY)) throw MethodFailure{DISP_E_TYPEMISMATCH};
  // With VT_BYREF the VARIANT holds the address of the array pointer, not the pointer itself.
  SAFEARRAY* array = (value.vt & VT_BYREF) ? *value.pparray : value.parray;
  // The element width is tested, not the element type, so signed and unsigned byte arrays both
  // pass.
  if (!array || array->cDims != 1 || array->cbElements != 1)
    throw MethodFailure{DISP_E_TYPEMISMATCH};
  const win::ArrayDataLock lock(array);
  if (!lock.ok()) throw MethodFailure{DISP_E_TYPEMISMATCH};
  const auto* first = static_cast<const uint8_t*>(lock.data());
  return std::vector<uint8_t>(first, first + array->rgsabound[0].cElements);
}

std::vector<uint8_t> MethodCall::bytes(UINT slot, std::size_t size) const {
  std::vector<uint8_t> all = bytes(slot);
  if (all.size() < size) throw MethodFailure{E_INVALIDARG};
  // A longer array is cut, not refused: size 4 on 6 bytes keeps the first 4.
  all.resize(size);
  return all;
}

// The reference points into the caller's memory, so it must not be kept beyond the call.
ULONG& MethodCall::variable(UINT slot) const {
  VARIANT& given = argument(slot);
  if ((given.vt & VT_BYREF) && !given.byref) throw MethodFailure{E_POINTER};
  if (given.vt == (VT_BYREF | VT_UI4)) return *given.pulVal;
  // A signed variable of the same width serves as well.
  if (given.vt == (VT_BYREF | VT_I4)) return *reinterpret_cast<ULONG*>(given.plVal);
  if (given.vt == (VT_BYREF | VT_VARIANT)) {
    VARIANT& held = *given.pvarVal;
    if (held.vt == VT_UI4) return held.ulVal;
    // Source and destination are the same VARIANT, so the client's variable itself changes type,
    // even when the handler only reads it: the text "12" becomes VT_I4 12.
    if (held.vt != VT_I4 && FAILED(::VariantChangeType(&held, &held, 0, VT_I4))) {
      throw MethodFailure{DISP_E_TYPEMISMATCH};
    }
    return *reinterpret_cast<ULONG*>(&held.lVal);
  }
  throw MethodFailure{DISP_E_TYPEMISMATCH};
}

void MethodCall::reply(UINT slot, const std::vector<uint8_t>& data) const {
  const VARIANT& given = argument(slot);
  if (given.vt != (VT_BYREF | VT_VARIANT)) throw MethodFailure{DISP_E_TYPEMISMATCH};
  if (!given.pvarVal) throw MethodFailure{E_POINTER};
  SAFEARRAYBOUND bound{static_cast<ULONG>(data.size()), 0};
  win::UniqueSafeArray array(::SafeArrayCreate(VT_UI1, 1, &bound));
  if (!array) throw MethodFailure{E_OUTOFMEMORY};
  // Empty data still gives the client an array, one with no elements; there is just nothing to
  // copy.
  if (!data.empty()) {
    // The block ends the lock's lifetime before the array is handed over, as SafeArrayDestroy
    // refuses a locked array.
    const win::ArrayDataLock lock(array.get());
    if (!lock.ok()) throw MethodFailure{E_OUTOFMEMORY};
    std::memcpy(lock.data(), data.data(), data.size());
  }
  ::VariantClear(given.pvarVal);
  // From here the client's VARIANT owns the array, so release() must give it up on the next line.
  given.pvarVal->vt = VT_ARRAY | VT_UI1;
  given.pvarVal->parray = array.release();
}

void MethodCall::returnInt32(int32_t value) const {
  if (VARIANT* result = Emptied(result_)) {
    result->vt = VT_I4;
    result->lVal = value;
  }
}

void MethodCall::returnUInt32(uint32_t value) const {
  if (VARIANT* result = Emptied(result_)) {
    result->vt = VT_UI4;
    result->ulVal = value;
  }
}

void MethodCall::returnBool(bool value) const {
  if (VARIANT* result = Emptied(result_)) {
    result->vt = VT_BOOL;
    result->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  }
}

void MethodCall::returnText(const std::string& text) const {
  // Leaves early so that no string is made that nobody would take.
  if (!result_) return;
  const std::wstring wide(text.begin(), text.end());
  win::UniqueBstr made(::SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size())));
  if (!made) throw MethodFailure{E_OUTOFMEMORY};
  Emptied(result_)->vt = VT_BSTR;
  result_->bstrVal = made.release();
}

void MethodCall::returnCopy(const VARIANT& value) const {
  // VariantCopy clears its destination first and never writes its source.
  if (result_ && FAILED(::VariantCopy(result_, const_cast<VARIANT*>(&value)))) {
    throw MethodFailure{E_OUTOFMEMORY};
  }
}

}  // namespace automation
