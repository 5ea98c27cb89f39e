// One invocation of an automation method as its handler sees it, and the
// failure a handler throws to answer it with an HRESULT.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace automation {

// Thrown by a handler (or by MethodCall's accessors for a malformed
// argument) to answer the invocation with `hr`. With DISP_E_EXCEPTION the
// exception's texts and codes go to the caller's EXCEPINFO; with
// DISP_E_TYPEMISMATCH or DISP_E_PARAMNOTFOUND `argumentError` goes to the
// caller's argument index.
struct MethodFailure {
  HRESULT hr;
  std::wstring source = {};
  std::wstring description = {};
  SCODE scode = 0;  // For DISP_E_EXCEPTION: the exception's own code (0 when wCode is given).
  WORD code = 0;    // For DISP_E_EXCEPTION: an error number instead of scode.
  std::wstring helpFile = {};
  DWORD helpContext = 0;
  std::optional<UINT> argumentError = std::nullopt;

  // DISP_E_EXCEPTION with `scode` and its texts.
  static MethodFailure Exception(SCODE scode, std::wstring source, std::wstring description) {
    return {DISP_E_EXCEPTION, std::move(source), std::move(description), scode, 0};
  }
};

// Arguments are numbered from 1 in the method's order (the reverse of
// DISPPARAMS). An accessor for a value reads by-value and by-reference
// arguments alike, also a by-reference VARIANT (a scripting client's
// variable); a malformed argument throws MethodFailure.
class MethodCall {
 public:
  MethodCall(const std::string& method, DISPPARAMS* params, VARIANT* result)
      : method_(method), params_(params), result_(result) {}

  const std::string& method() const { return method_; }
  UINT argumentCount() const { return params_->cArgs; }
  // Argument `slot` as it arrived; DISP_E_BADPARAMCOUNT when the caller sent
  // fewer.
  VARIANT& argument(UINT slot) const;

  // E_INVALIDARG unless the arguments arrived in an array, E_POINTER when a
  // by-reference one refers to nothing: for a handler that must refuse a
  // malformed call before it changes any state.
  void requireReferences() const;
  // DISP_E_TYPEMISMATCH unless argument `slot` is the by-reference VARIANT in
  // which a block goes back.
  void requireReply(UINT slot) const;

  int32_t int32(UINT slot) const;
  uint32_t uint32(UINT slot) const;
  bool boolean(UINT slot) const;
  // An automation string up to its first NUL, one byte per character.
  std::string text(UINT slot) const;
  // The elements of a one-dimensional byte array.
  std::vector<uint8_t> bytes(UINT slot) const;
  // Its first `size` bytes; E_INVALIDARG when the array holds fewer.
  std::vector<uint8_t> bytes(UINT slot, std::size_t size) const;

  // The 32-bit variable behind a by-reference integer argument, read and
  // written in place. A client's VARIANT variable is coerced to an integer
  // first, as an automation server coerces it: VT_UI4 and VT_I4 are kept,
  // anything else (empty included) becomes VT_I4, and a value that cannot
  // (a text that is no number) fails with DISP_E_TYPEMISMATCH.
  ULONG& variable(UINT slot) const;
  void setInt32(UINT slot, int32_t value) const { variable(slot) = static_cast<ULONG>(value); }
  void setUInt32(UINT slot, uint32_t value) const { variable(slot) = value; }
  // Stores a byte array of `data` in the by-reference VARIANT argument `slot`.
  void reply(UINT slot, const std::vector<uint8_t>& data) const;

  // The result, when the caller wants one.
  void returnInt32(int32_t value) const;
  void returnUInt32(uint32_t value) const;
  void returnBool(bool value) const;
  void returnText(const std::string& text) const;
  // A copy of `value`, whatever its type.
  void returnCopy(const VARIANT& value) const;
  VARIANT* result() const { return result_; }

 private:
  std::string method_;
  DISPPARAMS* params_;
  VARIANT* result_;
};

}  // namespace automation
