// Calls of an automation kit's method table in process, through its
// DispatchObject, with argument lists laid out as the library lays them out:
// the last argument first, by-reference variables and the reply VARIANT
// owned by the caller, byte blocks one element longer than the data.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automation/dispatch_object.h"
#include "tests/support/memory/sentinels.h"

namespace testing_support {

using Bytes = std::vector<uint8_t>;

// A record's bytes, and a text NUL-padded to `size`: written here apart from
// the simulator's own, so that an expected block never comes from the code
// under test.
template <typename Record>
Bytes BytesOf(const Record& record) {
  const auto* first = reinterpret_cast<const uint8_t*>(&record);
  return Bytes(first, first + sizeof record);
}

inline Bytes Padded(const char* text, std::size_t size) {
  Bytes bytes(text, text + std::strlen(text));
  bytes.resize(size, 0);
  return bytes;
}

// One argument as the caller passes it.
struct Arg {
  enum Kind { Value, Signed, Flag, Text, Variable, NullVariable, Reply, Block } kind;
  uint32_t number = 0;  // Value, Signed, Flag, or a Variable's value before the call
  Bytes bytes = {};     // Block, Text
};

inline Arg U(uint32_t value) { return {Arg::Value, value}; }
inline Arg I(int32_t value) { return {Arg::Signed, static_cast<uint32_t>(value)}; }
inline Arg Flag(bool on) { return {Arg::Flag, on ? 1u : 0u}; }
inline Arg Text(const std::string& text) { return {Arg::Text, 0, Bytes(text.begin(), text.end())}; }
inline Arg Var(uint32_t before = kUntouchedVariable) { return {Arg::Variable, before}; }
inline Arg NullVar() { return {Arg::NullVariable}; }
inline Arg Reply() { return {Arg::Reply}; }
inline Arg Block(Bytes data) { return {Arg::Block, 0, std::move(data)}; }

// What the invocation answers: its HRESULT and, on success, its result.
struct Answer {
  HRESULT hr;
  VARTYPE vt;
  int32_t value;
};
inline const Answer True{S_OK, VT_BOOL, VARIANT_TRUE};
inline const Answer False{S_OK, VT_BOOL, VARIANT_FALSE};
inline Answer Int(int32_t value) { return {S_OK, VT_I4, value}; }
inline Answer Word(uint32_t value) { return {S_OK, VT_UI4, static_cast<int32_t>(value)}; }
inline Answer Fails(HRESULT hr) { return {hr, VT_EMPTY, 0}; }

// Everything a call left behind.
struct Outcome {
  Answer answer;
  std::vector<uint32_t> variables;  // Every Variable argument afterwards, in order.
  std::optional<Bytes> reply;       // The reply's bytes, when it holds a byte array.
};

// One call and what it must answer; `reply` is checked when the call
// succeeds and passed a reply.
struct Step {
  std::string method;
  std::vector<Arg> args;
  Answer answer;
  std::vector<uint32_t> variables = {};
  Bytes reply = {};
};

// An object answering from `methods`, as a client holds one.
class TableClient {
 public:
  explicit TableClient(std::shared_ptr<const automation::MethodTable> methods);
  TableClient(const TableClient&) = delete;
  TableClient& operator=(const TableClient&) = delete;
  ~TableClient();

  // The method's DISPID; a name the table does not hold fails the test.
  DISPID find(const std::string& method);
  Outcome call(const std::string& method, const std::vector<Arg>& args);
  Outcome call(DISPID dispid, const std::vector<Arg>& args);
  // Calls and checks every part of the outcome against `step`.
  void run(const Step& step);

 private:
  IDispatch* object_;
};

}  // namespace testing_support
