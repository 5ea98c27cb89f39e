/*
 * Packs test arguments into VARIANTs, invokes an automation object in process and collects
 * everything the call changed. A method name first becomes a DISPID; the call by DISPID then
 * builds one Arguments object, which owns the storage the by-reference arguments point at and so
 * has to outlive Invoke. Variables and reply are read back from that same object afterwards. The
 * checking entry point goes the same way and compares the result with a Step through non-fatal
 * expectations, so one mismatch does not hide the next.
 */
#include "tests/support/caller/table_client.h"

#include <gtest/gtest.h>
#include <oleauto.h>

#include <cstring>

#include "win/owners.h"

namespace testing_support {
namespace {

// The VARIANTs of one invocation, stored last-first, with the variables and
// the reply they refer to.
class Arguments {
 public:
  explicit Arguments(const std::vector<Arg>& args)
      : variants_(args.size()), variables_(args.size()) {
    // With three arguments, argument 0 lands in variants_[2] and argument 2 in variants_[0]. The
    // unreversed index goes along too, so variables_ stays in the caller's order.
    for (std::size_t i = 0; i < args.size(); ++i)
      fill(*variants_[args.size() - 1 - i].addr(), args[i], i);
  }

  // The result borrows the VARIANT array and is usable only while this object lives.
  DISPPARAMS params() {
    // UniqueVariant holds nothing but its VARIANT, so the vector is the array.
    VARIANT* first = variants_.empty() ? nullptr : variants_.front().addr();
    return DISPPARAMS{first, nullptr, static_cast<UINT>(variants_.size()), 0};
  }
  // For {U(7), Var(5), Var(9)} variableArgs_ is {1, 2}, so the two values come from slots 1 and 2
  // and slot 0 is skipped.
  std::vector<uint32_t> variables() const {
    std::vector<uint32_t> values;
    for (std::size_t i : variableArgs_) values.push_back(variables_[i]);
    return values;
  }
  std::optional<Bytes> reply() const {
    const VARIANT& reply = reply_.get();
    if (reply.vt != (VT_ARRAY | VT_UI1)) return std::nullopt;
    const win::ArrayDataLock lock(reply.parray);
    if (!lock.ok()) return std::nullopt;
    const auto* data = static_cast<const uint8_t*>(lock.data());
    // Copies the whole array as its first bound gives it, including an element beyond the data if
    // the callee made one.
    return Bytes(data, data + reply.parray->rgsabound[0].cElements);
  }

 private:
  void fill(VARIANT& variant, const Arg& arg, std::size_t index) {
    switch (arg.kind) {
      case Arg::Value:
        variant.vt = VT_UI4;
        variant.ulVal = arg.number;
        break;
      case Arg::Signed:
        variant.vt = VT_I4;
        variant.lVal = static_cast<LONG>(arg.number);
        break;
      case Arg::Flag:
        variant.vt = VT_BOOL;
        variant.boolVal = arg.number ? VARIANT_TRUE : VARIANT_FALSE;
        break;
      case Arg::Text: {
        // Each byte becomes one UTF-16 unit without a code page: 0xE9 turns into U+00E9. The
        // explicit length below keeps embedded NULs.
        const std::wstring wide(arg.bytes.begin(), arg.bytes.end());
        variant.vt = VT_BSTR;
        variant.bstrVal = ::SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
        break;
      }
      case Arg::Variable:
        variables_[index] = arg.number;
        variableArgs_.push_back(index);
        variant.vt = VT_BYREF | VT_UI4;
        variant.pulVal = reinterpret_cast<ULONG*>(&variables_[index]);
        break;
      case Arg::NullVariable:
        variant.vt = VT_BYREF | VT_UI4;
        variant.pulVal = nullptr;
        break;
      case Arg::Reply:
        variant.vt = VT_BYREF | VT_VARIANT;
        variant.pvarVal = reply_.addr();
        break;
      case Arg::Block: {
        // Three data bytes give four elements, and an empty block still gives one.
        SAFEARRAYBOUND bound{static_cast<ULONG>(arg.bytes.size() + 1), 0};
        variant.vt = VT_ARRAY | VT_UI1;
        variant.parray = ::SafeArrayCreate(VT_UI1, 1, &bound);
        // The lock ends with this case's scope, so the callee receives an unlocked array.
        const win::ArrayDataLock lock(variant.parray);
        if (lock.ok() && !arg.bytes.empty())
          std::memcpy(lock.data(), arg.bytes.data(), arg.bytes.size());
        break;
      }
    }
  }

  // By-reference arguments point into these: none may move once filled.
  std::vector<win::UniqueVariant> variants_;
  // One slot per argument, whatever its kind, so that taking a slot never makes the vector grow.
  std::vector<uint32_t> variables_;
  std::vector<std::size_t> variableArgs_;
  win::UniqueVariant reply_;
};

}  // namespace

TableClient::TableClient(std::shared_ptr<const automation::MethodTable> methods)
    : object_(new automation::DispatchObject(std::move(methods))) {}

TableClient::~TableClient() { object_->Release(); }

DISPID TableClient::find(const std::string& method) {
  std::wstring wide(method.begin(), method.end());
  LPOLESTR name = wide.data();
  // A failed expectation does not stop the function, so this is what a caller gets if the lookup
  // leaves the variable alone.
  DISPID dispid = DISPID_UNKNOWN;
  EXPECT_EQ(object_->GetIDsOfNames(IID_NULL, &name, 1, 0, &dispid), S_OK) << method;
  return dispid;
}

Outcome TableClient::call(const std::string& method, const std::vector<Arg>& args) {
  return call(find(method), args);
}

Outcome TableClient::call(DISPID dispid, const std::vector<Arg>& args) {
  Arguments arguments(args);
  DISPPARAMS params = arguments.params();
  win::UniqueVariant result;
  const HRESULT hr = object_->Invoke(dispid, IID_NULL, 0, DISPATCH_METHOD, &params, result.addr(),
                                     nullptr, nullptr);
  // The value stays 0 unless the result has one of the three types below; the type itself is
  // compared separately.
  Outcome outcome{{hr, result.get().vt, 0}, arguments.variables(), arguments.reply()};
  if (result.get().vt == VT_BOOL) outcome.answer.value = result.get().boolVal;
  if (result.get().vt == VT_I4) outcome.answer.value = result.get().lVal;
  // 0xFFFFFFFF is stored as -1, the same conversion that Word applies to the expected value.
  if (result.get().vt == VT_UI4) outcome.answer.value = static_cast<int32_t>(result.get().ulVal);
  return outcome;
}

void TableClient::run(const Step& step) {
  SCOPED_TRACE(step.method);
  const Outcome outcome = call(step.method, step.args);
  EXPECT_EQ(outcome.answer.hr, step.answer.hr) << std::hex << "got 0x" << outcome.answer.hr;
  EXPECT_EQ(outcome.answer.vt, step.answer.vt);
  EXPECT_EQ(outcome.answer.value, step.answer.value);
  EXPECT_EQ(outcome.variables, step.variables);
  bool hasReply = false;
  for (const Arg& arg : step.args) hasReply = hasReply || arg.kind == Arg::Reply;
  if (hasReply && SUCCEEDED(step.answer.hr)) {
    EXPECT_TRUE(outcome.reply.has_value()) << "no byte array in the reply";
    // The expectation above lets the test go on, so an empty optional must not be dereferenced
    // here.
    if (outcome.reply) {
      EXPECT_EQ(*outcome.reply, step.reply);
    }
  }
}

}  // namespace testing_support
