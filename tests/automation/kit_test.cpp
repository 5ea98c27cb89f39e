// The automation-server kit in process: how a handler reads and writes the
// arguments that clients send (the library's shapes and a scripting client's
// variables), how the dispatch object answers names, counts and failures,
// the class factory, and the registry entries it writes and removes.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "automation/class_factory.h"
#include "automation/dispatch_object.h"
#include "automation/method_call.h"
#include "automation/registration.h"
#include "tests/support/memory/leak_check.h"
#include "win/owners.h"

namespace {

using automation::MethodCall;
using automation::MethodFailure;
using automation::MethodTable;

// --- Arguments as clients send them -----------------------------------------------

// One argument VARIANT and what a by-reference one refers to.
class Argument {
 public:
  Argument() { ::VariantInit(&argument_); }
  // Not copyable because argument_ may point at held_ or integer_ of the same object, and a copy
  // would still refer to the original's. The factories return a unique_ptr so that those addresses
  // stay fixed.
  Argument(const Argument&) = delete;
  Argument& operator=(const Argument&) = delete;

  static std::unique_ptr<Argument> Int(LONG value) {
    auto made = std::make_unique<Argument>();
    made->argument_.vt = VT_I4;
    made->argument_.lVal = value;
    return made;
  }
  // A VARIANT variable holding `held`, by reference (as VBScript passes one).
  static std::unique_ptr<Argument> Variable(const std::function<void(VARIANT&)>& held) {
    // `held` fills held_ in place, and the argument only points there. held_ therefore owns a text
    // put into it, and held() shows what a handler wrote. A callback that does nothing leaves the
    // variable empty.
    auto made = std::make_unique<Argument>();
    held(*made->held_.addr());
    made->argument_.vt = VT_BYREF | VT_VARIANT;
    made->argument_.pvarVal = made->held_.addr();
    return made;
  }
  // A by-reference integer of type `vt` (VT_I4 or VT_UI4), or one that
  // refers to nothing.
  static std::unique_ptr<Argument> Reference(VARTYPE vt, bool null = false) {
    // plVal serves VT_UI4 as well, since the pointer members of a VARIANT share their storage.
    // With `null` the type is still a valid reference type and only the address is missing, which
    // is the case that must give E_POINTER.
    auto made = std::make_unique<Argument>();
    made->argument_.vt = VT_BYREF | vt;
    made->argument_.plVal = null ? nullptr : &made->integer_;
    return made;
  }
  // Takes over `value` as the by-value argument.
  static std::unique_ptr<Argument> Value(const std::function<void(VARIANT&)>& value) {
    // The assignment copies the VARIANT's bits, not the text or array behind it. That memory stays
    // owned by owned_, so argument_ must not be cleared as well.
    auto made = std::make_unique<Argument>();
    value(*made->owned_.addr());
    made->argument_ = made->owned_.get();
    return made;
  }

  VARIANT& get() { return argument_; }
  const VARIANT& held() const { return held_.get(); }
  LONG integer() const { return integer_; }

 private:
  VARIANT argument_;          // Refers into the members below; never owns.
  win::UniqueVariant held_;   // A variable's value.
  win::UniqueVariant owned_;  // A by-value argument's value.
  // A start value that no test writes, so a refused write can be told from a successful one.
  LONG integer_ = 0x5EED;
};

// The caller takes over the array, normally by storing it in a VARIANT that has an owner. The
// bytes go in through pvData without a lock, so cLocks starts at 0 and a later count above 0 comes
// from the code under test. The guard keeps memcpy from being given the null pointer that an empty
// vector may return.
SAFEARRAY* ByteArray(const std::vector<uint8_t>& bytes) {
  SAFEARRAYBOUND bound{static_cast<ULONG>(bytes.size()), 0};
  SAFEARRAY* array = ::SafeArrayCreate(VT_UI1, 1, &bound);
  if (!bytes.empty()) std::memcpy(array->pvData, bytes.data(), bytes.size());
  return array;
}

// The length is explicit so that a text may contain a NUL: L"ab\0cd" with length 5 keeps all five
// characters, where a plain string copy would stop after two. The BSTR belongs to whoever owns
// `value`.
void Text(VARIANT& value, const wchar_t* text, UINT length) {
  value.vt = VT_BSTR;
  value.bstrVal = ::SysAllocStringLen(text, length);
}

// Runs `handler` on one call with `argument` as its only argument; the
// HRESULT it answered.
HRESULT Handle(VARIANT& argument, const std::function<void(MethodCall&)>& handler,
               VARIANT* result = nullptr) {
  // One positional argument and no named ones. Handlers address it as argument 1, since positions
  // count from 1.
  DISPPARAMS params{&argument, nullptr, 1, 0};
  MethodCall call("probe", &params, result);
  try {
    handler(call);
  } catch (const MethodFailure& failure) {
    // Only MethodFailure is turned into an HRESULT here. Another exception leaves this function
    // and fails the test, unlike in the dispatch object, which answers it with E_UNEXPECTED.
    return failure.hr;
  }
  return S_OK;
}

class KitTest : public ::testing::Test {
 protected:
  // Being a base class member, it is constructed before the test body and before DispatchTest's
  // members, and destroyed after them. What those own has been released by the time its destructor
  // runs.
  testing_support::LeakCheck leaks;
};

// What a handler writes to a by-reference integer argument.
struct VariableCase {
  const char* what;
  // A function that makes the argument rather than the argument itself, since rows are copied into
  // the table and an Argument cannot be.
  std::function<std::unique_ptr<Argument>()> argument;
  HRESULT hr;
  VARTYPE heldAfter;  // For a VARIANT variable: its type afterwards.
};

TEST_F(KitTest, VariablesAreWrittenInPlaceAndCoercedAsAnAutomationServerCoercesThem) {
  // Both lambdas capture by value because the returned one runs in the loop below, long after this
  // call has ended. Setting lVal also serves VT_I2 and VT_UI4: the union members overlap, so a 3
  // stored there reads as 3 through iVal and ulVal too.
  const auto held = [](VARTYPE vt, LONG value) {
    return [vt, value] {
      return Argument::Variable([vt, value](VARIANT& v) {
        v.vt = vt;
        v.lVal = value;
      });
    };
  };
  const auto heldText = [](const wchar_t* text) {
    return [text] {
      return Argument::Variable(
          [text](VARIANT& v) { Text(v, text, static_cast<UINT>(wcslen(text))); });
    };
  };
  // The variable's old content decides whether and how it is written. I4 and UI4 keep their type;
  // an empty variable, an I2 and the text "12" become I4. The text "three" is no number, so the
  // write fails and the variable must still hold its BSTR. A plain value offers no place to write
  // to and is a type mismatch.
  const VariableCase cases[] = {
      {"an I4 variable", [] { return Argument::Reference(VT_I4); }, S_OK, VT_EMPTY},
      {"a UI4 variable", [] { return Argument::Reference(VT_UI4); }, S_OK, VT_EMPTY},
      {"a variable that refers to nothing", [] { return Argument::Reference(VT_I4, true); },
       E_POINTER, VT_EMPTY},
      {"a value", [] { return Argument::Int(3); }, DISP_E_TYPEMISMATCH, VT_EMPTY},
      {"an empty VARIANT", [] { return Argument::Variable([](VARIANT&) {}); }, S_OK, VT_I4},
      {"a VARIANT holding I4", held(VT_I4, 3), S_OK, VT_I4},
      {"a VARIANT holding UI4", held(VT_UI4, 3), S_OK, VT_UI4},
      {"a VARIANT holding I2", held(VT_I2, 3), S_OK, VT_I4},
      {"a VARIANT holding a number's text", heldText(L"12"), S_OK, VT_I4},
      {"a VARIANT holding other text", heldText(L"three"), DISP_E_TYPEMISMATCH, VT_BSTR},
  };
  for (const VariableCase& row : cases) {
    SCOPED_TRACE(row.what);
    const std::unique_ptr<Argument> argument = row.argument();
    EXPECT_EQ(Handle(argument->get(), [](MethodCall& call) { call.setInt32(1, -7); }), row.hr);
    // The argument's own type tells the two kinds of reference apart: a VARIANT variable is
    // checked through held(), a typed integer through integer(). The by-value row enters neither
    // branch, so its HRESULT is its whole check.
    const bool isVariant = argument->get().vt == (VT_BYREF | VT_VARIANT);
    if (isVariant) {
      EXPECT_EQ(argument->held().vt, row.heldAfter);
      if (SUCCEEDED(row.hr)) {
        // lVal is right for the UI4 row too: -7 is stored there as the same 32 bits that ulVal
        // would show as 4294967289.
        EXPECT_EQ(argument->held().lVal, -7);
      }
    } else if (argument->get().vt & VT_BYREF) {
      // A failed write must leave the integer at its start value. For the null reference integer_
      // was never reachable, so it holds 0x5EED in any case.
      EXPECT_EQ(argument->integer(), SUCCEEDED(row.hr) ? -7 : 0x5EED);
    }
  }
}

// What an accessor reads from one argument.
struct ReadCase {
  const char* what;
  std::function<std::unique_ptr<Argument>()> argument;
  // Returns text so that integers, booleans, strings and byte lists fit in one table and compare
  // alike.
  std::function<std::string(MethodCall&)> read;
  HRESULT hr;
  // Empty for a failing row: the accessor throws before the loop's variable is assigned.
  std::string value;
};

std::string Int32(MethodCall& call) { return std::to_string(call.int32(1)); }
std::string UInt32(MethodCall& call) { return std::to_string(call.uint32(1)); }
std::string Boolean(MethodCall& call) { return call.boolean(1) ? "true" : "false"; }
std::string TextOf(MethodCall& call) { return call.text(1); }
// Writes the bytes as decimal numbers with single spaces between them, so {1, 2, 3} gives "1 2 3"
// and no bytes give "". std::to_string takes each byte as an integer; appending it directly would
// add a character.
std::string Listed(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (uint8_t byte : bytes) text += (text.empty() ? "" : " ") + std::to_string(byte);
  return text;
}
std::string AllBytes(MethodCall& call) { return Listed(call.bytes(1)); }
// The second parameter asks for exactly that many leading bytes: of {1, 2, 3} it yields "1 2", and
// an array with fewer is refused with E_INVALIDARG.
std::string TwoBytes(MethodCall& call) { return Listed(call.bytes(1, 2)); }

// The outer lambda keeps its own copy of the bytes because it runs after this function has
// returned. The inner one may refer to that copy, since Argument::Value calls it before returning.
std::function<std::unique_ptr<Argument>()> Bytes(std::vector<uint8_t> bytes) {
  return [bytes] {
    return Argument::Value([&bytes](VARIANT& v) {
      v.vt = VT_ARRAY | VT_UI1;
      v.parray = ByteArray(bytes);
    });
  };
}

TEST_F(KitTest, AccessorsReadValuesReferencesAndVariablesAlike) {
  const auto integer = [](LONG value) { return [value] { return Argument::Int(value); }; };
  const auto variableText = [](const wchar_t* text, UINT length) {
    return
        [text, length] { return Argument::Variable([=](VARIANT& v) { Text(v, text, length); }); };
  };
  const ReadCase cases[] = {
      {"int32 of I4", integer(-7), Int32, S_OK, "-7"},
      {"int32 of a variable's text", variableText(L"42", 2), Int32, S_OK, "42"},
      {"int32 of other text", variableText(L"x", 1), Int32, DISP_E_TYPEMISMATCH, ""},
      {"int32 of nothing", [] { return Argument::Reference(VT_I4, true); }, Int32, E_POINTER, ""},
      {"uint32 of I4 keeps the bits", integer(-1), UInt32, S_OK, "4294967295"},
      {"uint32 of an I4 reference keeps the bits",
       [] {
         // plVal points at the Argument's integer_, so this sets the value that the reference
         // leads to. Read as unsigned, -2 is 4294967296 - 2 = 4294967294.
         auto made = Argument::Reference(VT_I4);
         *made->get().plVal = -2;
         return made;
       },
       UInt32, S_OK, "4294967294"},
      {"boolean of I4 2", integer(2), Boolean, S_OK, "true"},
      {"boolean of I4 0", integer(0), Boolean, S_OK, "false"},
      {"text up to its first NUL",
       [] { return Argument::Value([](VARIANT& v) { Text(v, L"ab\0cd", 5); }); }, TextOf, S_OK,
       "ab"},
      {"text of a variable", variableText(L"Fan", 3), TextOf, S_OK, "Fan"},
      {"text of I4", integer(1), TextOf, DISP_E_TYPEMISMATCH, ""},
      {"bytes", Bytes({1, 2, 3}), AllBytes, S_OK, "1 2 3"},
      {"no bytes", Bytes({}), AllBytes, S_OK, ""},
      {"the first two bytes", Bytes({1, 2, 3}), TwoBytes, S_OK, "1 2"},
      {"two bytes of one", Bytes({1}), TwoBytes, E_INVALIDARG, ""},
      {"bytes of I4", integer(1), AllBytes, DISP_E_TYPEMISMATCH, ""},
      {"bytes of 32-bit elements",
       [] {
         // The array has two elements but of the wrong width. The element type must be checked
         // before the data is read as bytes, or the eight bytes of two LONGs would pass for a byte
         // array.
         return Argument::Value([](VARIANT& v) {
           SAFEARRAYBOUND bound{2, 0};
           v.vt = VT_ARRAY | VT_I4;
           v.parray = ::SafeArrayCreate(VT_I4, 1, &bound);
         });
       },
       AllBytes, DISP_E_TYPEMISMATCH, ""},
  };
  for (const ReadCase& row : cases) {
    SCOPED_TRACE(row.what);
    const std::unique_ptr<Argument> argument = row.argument();
    std::string value;
    // The lambda assigns `value` only when the accessor returns, so a throwing accessor leaves it
    // empty as the failing rows expect.
    EXPECT_EQ(Handle(argument->get(), [&](MethodCall& call) { value = row.read(call); }), row.hr);
    EXPECT_EQ(value, row.value);
    const VARIANT& given = argument->get();
    // Holds for the failing row "two bytes of one" as well: an accessor that locks the array must
    // unlock it on its error path too. A SAFEARRAY that is still locked cannot be destroyed, so
    // its owner could not free it.
    if (given.vt == (VT_ARRAY | VT_UI1)) {
      EXPECT_EQ(given.parray->cLocks, 0u) << "left locked";
    }
  }
}

TEST_F(KitTest, AReplyStoresAByteArrayInTheCallersVariant) {
  win::UniqueVariant reply;
  VARIANT argument;
  // Only the type and the pointer are set, which is all that a by-reference VARIANT uses. `reply`
  // owns whatever the handler stores, so `argument` needs no clearing.
  argument.vt = VT_BYREF | VT_VARIANT;
  argument.pvarVal = reply.addr();
  ASSERT_EQ(Handle(argument, [](MethodCall& call) { call.reply(1, {7, 8}); }), S_OK);
  ASSERT_EQ(reply.get().vt, VT_ARRAY | VT_UI1);
  ASSERT_EQ(reply.get().parray->rgsabound[0].cElements, 2u);
  EXPECT_EQ(static_cast<uint8_t*>(reply.get().parray->pvData)[1], 8);
  EXPECT_EQ(reply.get().parray->cLocks, 0u);
  // A second reply replaces the first.
  ASSERT_EQ(Handle(argument, [](MethodCall& call) { call.reply(1, {}); }), S_OK);
  // An empty reply is still a byte array, with zero elements, and not an empty VARIANT. The array
  // of the first reply has to be freed when it is replaced, because the variant can own only one.
  EXPECT_EQ(reply.get().parray->rgsabound[0].cElements, 0u);

  const std::unique_ptr<Argument> notAReply = Argument::Reference(VT_I4);
  EXPECT_EQ(Handle(notAReply->get(), [](MethodCall& call) { call.reply(1, {1}); }),
            DISP_E_TYPEMISMATCH);
  // requireReply makes the same demand on the argument as reply but takes no bytes, so a handler
  // can ask before it has anything to answer.
  EXPECT_EQ(Handle(notAReply->get(), [](MethodCall& call) { call.requireReply(1); }),
            DISP_E_TYPEMISMATCH);
}

TEST_F(KitTest, ReferencesAreRequiredInAnArrayAndReferringToSomething) {
  // The VT_UI4 type is right and only the address is null, so the failure is E_POINTER and not a
  // type mismatch.
  const std::unique_ptr<Argument> nothing = Argument::Reference(VT_UI4, true);
  const auto require = [](MethodCall& call) { call.requireReferences(); };
  EXPECT_EQ(Handle(nothing->get(), require), E_POINTER);
  const std::unique_ptr<Argument> something = Argument::Reference(VT_UI4);
  EXPECT_EQ(Handle(something->get(), require), S_OK);
  // Claims one argument but passes no array of them. Handle always supplies an array, so this call
  // has to be built by hand.
  DISPPARAMS noArray{nullptr, nullptr, 1, 0};
  MethodCall call("probe", &noArray, nullptr);
  try {
    call.requireReferences();
    // Without this line the test would pass silently if nothing were thrown, since the only other
    // check sits in the catch block.
    ADD_FAILURE() << "arguments without their array accepted";
  } catch (const MethodFailure& failure) {
    EXPECT_EQ(failure.hr, E_INVALIDARG);
  }
}

// --- The dispatch object ------------------------------------------------------------

// One object on a table of three methods that count their runs.
class DispatchTest : public KitTest {
 protected:
  // The order of the add calls fixes the DISPIDs that the tests use as plain numbers: iOne is 1,
  // iAny 2 and iFails 3. The refused name takes no number, so 4 names no method. A method added
  // before iFails would shift them. Each handler counts its run first, which lets a test prove
  // that a rejected call never got as far as the handler.
  DispatchTest() {
    auto table = std::make_shared<MethodTable>();
    table->add("iOne", 1, [this](MethodCall& call) {
      ++runs;
      call.returnInt32(call.int32(1) + 1);
    });
    table->add("iAny", MethodTable::kAnyArgumentCount, [this](MethodCall& call) {
      ++runs;
      call.returnUInt32(call.argumentCount());
    });
    table->add("iFails", 0, [this](MethodCall&) {
      ++runs;
      // failure() may itself throw instead of returning a MethodFailure. That is how a test makes
      // the handler fail with some other exception.
      throw failure();
    });
    table->refuse("iRefused", E_NOTIMPL);
    object.reset(new automation::DispatchObject(std::move(table)));
  }

  // The name is copied because GetIDsOfNames takes pointers to writable text. The DISPID starts at
  // a value that is neither a method's number nor DISPID_UNKNOWN, so a lookup that leaves it
  // untouched shows. The HRESULT goes to `lookup`, which the next find overwrites.
  DISPID find(const wchar_t* name) {
    std::wstring text = name;
    LPOLESTR names[] = {text.data()};
    DISPID dispid = 12345;
    lookup = object->GetIDsOfNames(IID_NULL, names, 1, 0, &dispid);
    return dispid;
  }

  // The vector is taken by value and outlives the call, so `params` can point into it. Automation
  // expects arguments last to first, so a test that passes several and reads them by position must
  // list them in reverse. `result` is shared by all calls and has to be checked before the next
  // one.
  HRESULT invoke(DISPID dispid, std::vector<VARIANT> arguments, WORD flags = DISPATCH_METHOD,
                 EXCEPINFO* exception = nullptr, UINT* argumentError = nullptr) {
    DISPPARAMS params{arguments.empty() ? nullptr : arguments.data(), nullptr,
                      static_cast<UINT>(arguments.size()), 0};
    return object->Invoke(dispid, IID_NULL, 0, flags, &params, result.addr(), exception,
                          argumentError);
  }

  static VARIANT I4(LONG value) {
    VARIANT variant;
    variant.vt = VT_I4;
    variant.lVal = value;
    return variant;
  }

  // A COM object is given up through Release and never deleted directly, so the unique_ptr needs
  // this deleter.
  struct Releaser {
    void operator()(IDispatch* dispatch) const { dispatch->Release(); }
  };

  int runs = 0;
  HRESULT lookup = S_OK;
  // Read anew on each run of iFails, so a test can replace it between calls without building
  // another table.
  std::function<MethodFailure()> failure = [] { return MethodFailure{E_POINTER}; };
  win::UniqueVariant result;
  // Declared last and so destroyed first: the handlers in its table use `runs` and `failure`
  // through the fixture's pointer, and those must still exist while the object does.
  std::unique_ptr<IDispatch, Releaser> object;
};

TEST_F(DispatchTest, NamesAreFoundExactlyAndNumberedInTableOrder) {
  EXPECT_EQ(find(L"iOne"), 1);
  EXPECT_EQ(find(L"iFails"), 3);
  // Lookup minds the case, although Automation names are commonly matched without it. A prefix
  // such as iOn does not match either.
  EXPECT_EQ(find(L"ione"), DISPID_UNKNOWN);
  EXPECT_EQ(lookup, DISP_E_UNKNOWNNAME);
  EXPECT_EQ(find(L"iOn"), DISPID_UNKNOWN);
  // A refused name fails its lookup as it was told to, and names no method.
  EXPECT_EQ(find(L"iRefused"), DISPID_UNKNOWN);
  EXPECT_EQ(lookup, E_NOTIMPL);
  // Refusal is as exact as lookup: in other case the name is merely unknown and does not get the
  // HRESULT it was refused with.
  EXPECT_EQ(find(L"irefused"), DISPID_UNKNOWN);
  EXPECT_EQ(lookup, DISP_E_UNKNOWNNAME);
  std::wstring first = L"iOne", second = L"iAny";
  LPOLESTR two[] = {first.data(), second.data()};
  DISPID dispids[2] = {};
  // In GetIDsOfNames every name after the first stands for a named parameter. Methods here have
  // positional arguments only, so a request for two names is rejected as a whole.
  EXPECT_EQ(object->GetIDsOfNames(IID_NULL, two, 2, 0, dispids), E_INVALIDARG);
}

TEST_F(DispatchTest, OnlyMethodCallsWithTheirArgumentCountRun) {
  EXPECT_EQ(invoke(1, {I4(41)}), S_OK);
  EXPECT_EQ(result.get().vt, VT_I4);
  EXPECT_EQ(result.get().lVal, 42);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(invoke(1, {}), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(invoke(1, {I4(1), I4(2)}), DISP_E_BADPARAMCOUNT);
  // The DISPID and the argument count are right, so it is the property flag alone that makes this
  // fail.
  EXPECT_EQ(invoke(1, {I4(1)}, DISPATCH_PROPERTYGET), DISP_E_MEMBERNOTFOUND);
  // 0 and 4 are the numbers just outside the table's range of 1 to 3. As DISPIDs count from 1 and
  // a table index from 0, a slip by one in the conversion would show at one of these two.
  EXPECT_EQ(invoke(0, {}), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(invoke(4, {}), DISP_E_MEMBERNOTFOUND);
  // Still 1 after five rejected calls: the flags, the DISPID and the count are all checked before
  // a handler runs.
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(invoke(2, {I4(1), I4(2), I4(3)}), S_OK);
  EXPECT_EQ(result.get().ulVal, 3u);
  EXPECT_EQ(invoke(2, {}), S_OK);
  EXPECT_EQ(runs, 3);
}

struct FailureCase {
  const char* what;
  std::function<MethodFailure()> failure;  // What the handler throws; empty: a std::exception.
  HRESULT hr;
  SCODE scode;
  WORD code;
  // Null here, as in the two texts below, means that the EXCEPINFO string must stay null; an empty
  // text from the handler counts as not given.
  const wchar_t* source;
  const wchar_t* description;
  const wchar_t* helpFile = nullptr;
  DWORD helpContext = 0;
  UINT argumentError = 99;  // What the caller's index holds after the call (it starts at 99).
};

TEST_F(DispatchTest, FailuresBecomeTheirHresultAndExceptionsFillTheExcepinfo) {
  const FailureCase cases[] = {
      {"an HRESULT", [] { return MethodFailure{E_POINTER}; }, E_POINTER, 0, 0, nullptr, nullptr},
      {"an exception with its code",
       [] { return MethodFailure::Exception(0x80041234, L"Board", L"not in the recording"); },
       DISP_E_EXCEPTION, static_cast<SCODE>(0x80041234), 0, L"Board", L"not in the recording"},
      {"an exception with an error number",
       [] {
         // An EXCEPINFO carries either an error number in wCode or an HRESULT in scode, never
         // both. Once `code` is 1001 the E_FAIL is dropped and scode must be 0. The empty source
         // leaves bstrSource null.
         MethodFailure numbered = MethodFailure::Exception(E_FAIL, L"", L"busy");
         numbered.code = 1001;
         return numbered;
       },
       DISP_E_EXCEPTION, 0, 1001, nullptr, L"busy"},
      {"an exception with its help",
       [] {
         MethodFailure helped = MethodFailure::Exception(E_FAIL, L"Board", L"see the help");
         helped.helpFile = L"C:\\board.chm";
         helped.helpContext = 4711;
         return helped;
       },
       DISP_E_EXCEPTION, E_FAIL, 0, L"Board", L"see the help", L"C:\\board.chm", 4711},
      {"a type mismatch at an argument",
       [] {
         // The index reaches the caller because the failure is a type mismatch, so 99 becomes 2.
         // The next row sets the same index with E_FAIL, where an argument index has no meaning,
         // and the caller's 99 must survive.
         MethodFailure mismatch{DISP_E_TYPEMISMATCH};
         mismatch.argumentError = 2;
         return mismatch;
       },
       DISP_E_TYPEMISMATCH, 0, 0, nullptr, nullptr, nullptr, 0, 2},
      {"an argument index with another failure: not given",
       [] {
         MethodFailure other{E_FAIL};
         other.argumentError = 2;
         return other;
       },
       E_FAIL, 0, 0, nullptr, nullptr},
      {"any other exception", {}, E_UNEXPECTED, 0, 0, nullptr, nullptr},
  };
  for (const FailureCase& row : cases) {
    SCOPED_TRACE(row.what);
    // An empty function in the row selects one that throws std::runtime_error. Its return type is
    // spelled out because a body that only throws would be deduced as void, which does not fit the
    // std::function.
    failure =
        row.failure ? row.failure : []() -> MethodFailure { throw std::runtime_error("any"); };
    // Made anew for each row so that no string from the row before can satisfy a check; its
    // destructor frees the strings that Invoke allocated.
    win::UniqueExcepInfo exception;
    UINT argumentError = 99;
    EXPECT_EQ(invoke(3, {}, DISPATCH_METHOD, exception.addr(), &argumentError), row.hr);
    const EXCEPINFO& info = *exception.addr();
    // A null BSTR is shown as "(none)" on both sides, so that a string which was not set differs
    // from an empty one and no wstring is built from a null pointer.
    EXPECT_EQ(info.bstrHelpFile ? std::wstring(info.bstrHelpFile) : L"(none)",
              row.helpFile ? row.helpFile : L"(none)");
    EXPECT_EQ(info.dwHelpContext, row.helpContext);
    EXPECT_EQ(argumentError, row.argumentError);
    EXPECT_EQ(info.scode, row.scode);
    EXPECT_EQ(info.wCode, row.code);
    EXPECT_EQ(info.bstrSource ? std::wstring(info.bstrSource) : L"(none)",
              row.source ? row.source : L"(none)");
    EXPECT_EQ(info.bstrDescription ? std::wstring(info.bstrDescription) : L"(none)",
              row.description ? row.description : L"(none)");
    // A caller that passes no EXCEPINFO gets the HRESULT alone.
    EXPECT_EQ(invoke(3, {}), row.hr);
  }
}

TEST_F(KitTest, ResultsAreWhatTheHandlerReturnsAndNothingWhenNoneIsWanted) {
  win::UniqueVariant source;
  Text(*source.addr(), L"copied", 6);
  const std::unique_ptr<Argument> argument = Argument::Int(0);
  win::UniqueVariant result;
  ASSERT_EQ(
      Handle(
          argument->get(), [&](MethodCall& call) { call.returnCopy(source.get()); }, result.addr()),
      S_OK);
  ASSERT_EQ(result.get().vt, VT_BSTR);
  // Different pointers prove that the text was duplicated. With a shared BSTR, `source` and
  // `result` would both free it.
  EXPECT_NE(result.get().bstrVal, source.get().bstrVal);
  EXPECT_EQ(std::wstring(result.get().bstrVal), L"copied");
  ASSERT_EQ(
      Handle(
          argument->get(), [](MethodCall& call) { call.returnText("log\nlines"); }, result.addr()),
      S_OK);
  EXPECT_EQ(std::wstring(result.get().bstrVal), L"log\nlines");
  ASSERT_EQ(Handle(
                argument->get(), [](MethodCall& call) { call.returnBool(true); }, result.addr()),
            S_OK);
  EXPECT_EQ(result.get().vt, VT_BOOL);
  // VARIANT_TRUE is -1, all bits set. A C++ true stored unconverted would be 1 and fail here.
  EXPECT_EQ(result.get().boolVal, VARIANT_TRUE);
  // Called below with a null result pointer, as when a client discards the return value. Each kind
  // of return must then do nothing: no write through the null pointer, and no text or copy
  // allocated that nobody would free.
  const auto everyResult = [&](MethodCall& call) {
    call.returnInt32(1);
    call.returnUInt32(2);
    call.returnBool(false);
    call.returnText("x");
    call.returnCopy(source.get());
  };
  EXPECT_EQ(Handle(argument->get(), everyResult, nullptr), S_OK);
}

// --- The class factory ----------------------------------------------------------------

TEST_F(KitTest, TheFactoryMakesOneLiveObjectPerInstanceAndNoAggregate) {
  automation::ClassFactory factory(std::make_shared<MethodTable>());
  // The count covers more than this factory's objects, so the test compares with the value found
  // at the start and does not assume zero.
  const long before = automation::LiveObjects();
  win::ComPtr<IDispatch> object;
  ASSERT_EQ(factory.CreateInstance(nullptr, IID_IDispatch, object.putVoid()), S_OK);
  EXPECT_EQ(automation::LiveObjects(), before + 1);
  object.reset();
  EXPECT_EQ(automation::LiveObjects(), before);

  // A pointer that is not null to begin with shows that a failing CreateInstance clears it.
  // Callers may look at the pointer alone, and a leftover value would be taken for an object.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory.CreateInstance(reinterpret_cast<IUnknown*>(&factory), IID_IDispatch, &none),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(none, nullptr);
  none = reinterpret_cast<void*>(1);
  // The dispatch object does not offer IClassFactory. An object made for this attempt must be gone
  // again, which the live count confirms below.
  EXPECT_EQ(factory.CreateInstance(nullptr, IID_IClassFactory, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(automation::LiveObjects(), before);
  IClassFactory* self = nullptr;
  EXPECT_EQ(factory.QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&self)), S_OK);
  EXPECT_EQ(self, &factory);
}

// --- Registration -----------------------------------------------------------------------

// A key of this process's own under HKEY_LOCAL_MACHINE (32-bit view): ctest
// runs the tests that use it side by side, each in a process of its own.
const wchar_t* TestKey() {
  // Static, so that the returned pointer stays valid for the whole process and each call names the
  // same key.
  static const std::wstring key =
      L"SOFTWARE\\PylixAutomationKitTest" + std::to_wstring(::GetCurrentProcessId());
  return key.c_str();
}

// Looks in the 32-bit view, where the test expects the kit to write; without the flag a 64-bit
// test process would look under a different key.
bool KeyExists() {
  win::UniqueHkey key;
  return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, TestKey(), 0, KEY_READ | KEY_WOW64_32KEY, key.put()) ==
         ERROR_SUCCESS;
}

// Gives "(none)" for a missing key, a missing value and one too long for the buffer. The size
// offered is one character short of the buffer, 518 of 520 bytes, because the registry may return
// a string without its NUL; the zeroed last character then ends it.
std::wstring ValueOf(const wchar_t* name) {
  win::UniqueHkey key;
  wchar_t text[MAX_PATH] = {};
  DWORD size = sizeof text - sizeof(wchar_t);
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, TestKey(), 0, KEY_READ | KEY_WOW64_32KEY, key.put()) !=
          ERROR_SUCCESS ||
      ::RegQueryValueExW(key.get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size) !=
          ERROR_SUCCESS) {
    return L"(none)";
  }
  return text;
}

struct DeleteCase {
  const char* what;
  std::vector<std::pair<const wchar_t*, const wchar_t*>> values;  // Written first.
  const wchar_t* deleted;                                         // EXEPATH's value to delete.
  HRESULT hr;
  const wchar_t* exePathAfter;
  bool keyAfter;
};

TEST_F(KitTest, AMachineStringIsDeletedOnlyWhileItHoldsTheValueAndTheKeyWhenEmpty) {
  // S_OK means deleted, S_FALSE that there was nothing of ours to delete. Paths match without
  // regard to case, as Windows file names do. The key goes only when its last value went with this
  // call: OTHER keeps it alive, and a foreign EXEPATH is left as it was.
  const DeleteCase cases[] = {
      {"ours alone", {{L"EXEPATH", L"C:\\sim.exe"}}, L"C:\\sim.exe", S_OK, L"(none)", false},
      {"ours in other case",
       {{L"EXEPATH", L"C:\\SIM.EXE"}},
       L"c:\\sim.exe",
       S_OK,
       L"(none)",
       false},
      {"ours beside another value",
       {{L"EXEPATH", L"C:\\sim.exe"}, {L"OTHER", L"x"}},
       L"C:\\sim.exe",
       S_OK,
       L"(none)",
       true},
      {"someone else's",
       {{L"EXEPATH", L"C:\\real.exe"}},
       L"C:\\sim.exe",
       S_FALSE,
       L"C:\\real.exe",
       true},
      {"no such value", {{L"OTHER", L"x"}}, L"C:\\sim.exe", S_FALSE, L"(none)", true},
      {"no such key", {}, L"C:\\sim.exe", S_FALSE, L"(none)", false},
  };
  for (const DeleteCase& row : cases) {
    SCOPED_TRACE(row.what);
    ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, TestKey(), KEY_WOW64_32KEY, 0);
    // A row without values writes nothing, so its key never comes to exist. Each row starts
    // without the key, since some rows leave it behind on purpose.
    for (const auto& [name, value] : row.values) {
      ASSERT_EQ(automation::WriteMachineString(TestKey(), name, value), S_OK);
    }
    EXPECT_EQ(automation::DeleteMachineStringIf(TestKey(), L"EXEPATH", row.deleted), row.hr);
    EXPECT_EQ(ValueOf(L"EXEPATH"), row.exePathAfter);
    EXPECT_EQ(KeyExists(), row.keyAfter);
  }
  ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, TestKey(), KEY_WOW64_32KEY, 0);
}

TEST_F(KitTest, MachineValuesAreReadAsWrittenAndDeletedWithTheKeyWhenEmpty) {
  ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, TestKey(), KEY_WOW64_32KEY, 0);
  // Neither the key nor the value exists at this point. Reading gives nullopt and deleting gives
  // S_FALSE, so cleaning up twice is not an error.
  EXPECT_EQ(automation::ReadMachineString(TestKey(), L"Replay"), std::nullopt);
  EXPECT_EQ(automation::DeleteMachineValue(TestKey(), L"Replay"), S_FALSE);
  ASSERT_EQ(automation::WriteMachineString(TestKey(), L"Replay", L"C:\\a b\\board.json"), S_OK);
  ASSERT_EQ(automation::WriteMachineDword(TestKey(), L"ReplayTiming", 1), S_OK);
  EXPECT_EQ(automation::ReadMachineString(TestKey(), L"Replay"),
            std::wstring(L"C:\\a b\\board.json"));
  EXPECT_EQ(automation::ReadMachineDword(TestKey(), L"ReplayTiming"), DWORD{1});
  // A value of the other kind is not read as this one.
  EXPECT_EQ(automation::ReadMachineDword(TestKey(), L"Replay"), std::nullopt);
  // ReplayTiming is a DWORD, so it must not come back as text: a reader relies on the stored type
  // and gets nullopt for the other one.
  EXPECT_EQ(automation::ReadMachineString(TestKey(), L"ReplayTiming"), std::nullopt);
  EXPECT_EQ(automation::DeleteMachineValue(TestKey(), L"ReplayTiming"), S_OK);
  EXPECT_TRUE(KeyExists()) << "the key keeps its other value";
  EXPECT_EQ(automation::DeleteMachineValue(TestKey(), L"ReplayTiming"), S_FALSE);
  EXPECT_EQ(automation::DeleteMachineValue(TestKey(), L"Replay"), S_OK);
  EXPECT_FALSE(KeyExists());

  // A parent that a value's key was made under goes once it is empty.
  const std::wstring child = std::wstring(TestKey()) + L"\\child";
  // Writing the value creates both missing levels, the parent and the child. Deleting the value
  // later removes only the key that held it, so the empty parent remains until it is removed by a
  // call of its own.
  ASSERT_EQ(automation::WriteMachineString(child.c_str(), L"Replay", L"x"), S_OK);
  EXPECT_EQ(automation::DeleteMachineKeyIfEmpty(TestKey()), S_FALSE) << "it holds the child";
  EXPECT_EQ(automation::DeleteMachineValue(child.c_str(), L"Replay"), S_OK);
  EXPECT_TRUE(KeyExists());
  EXPECT_EQ(automation::DeleteMachineKeyIfEmpty(TestKey()), S_OK);
  EXPECT_FALSE(KeyExists());
  EXPECT_EQ(automation::DeleteMachineKeyIfEmpty(TestKey()), S_FALSE) << "missing";
}

TEST_F(KitTest, ARegisteredClassIsFoundByItsProgIdUntilUnregistered) {
  // {0B5C5B3E-2B7D-4C39-9E54-7D1C2B6A9F01}
  constexpr CLSID kClsid = {
      0x0b5c5b3e, 0x2b7d, 0x4c39, {0x9e, 0x54, 0x7d, 0x1c, 0x2b, 0x6a, 0x9f, 0x01}};
  constexpr wchar_t kProgId[] = L"Pylix.AutomationKitTest";
  ASSERT_EQ(automation::RegisterClass(kClsid, kProgId, automation::ServerKind::InprocServer,
                                      L"C:\\kit test.dll"),
            S_OK);
  CLSID found{};
  EXPECT_EQ(::CLSIDFromProgID(kProgId, &found), S_OK);
  EXPECT_TRUE(IsEqualCLSID(found, kClsid));
  wchar_t text[MAX_PATH] = {};
  // Counted in bytes, and both input and output: RegGetValueW replaces it with the size of what it
  // read.
  DWORD size = sizeof text;
  EXPECT_EQ(::RegGetValueW(HKEY_CLASSES_ROOT,
                           L"CLSID\\{0B5C5B3E-2B7D-4C39-9E54-7D1C2B6A9F01}\\InprocServer32",
                           L"ThreadingModel", RRF_RT_REG_SZ, nullptr, text, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(text), L"Both");
  // The first read left 10 here, the size of "Both" with its NUL. The path needs 16 characters, 32
  // bytes, so without the reset this read would fail for lack of room.
  size = sizeof text;
  EXPECT_EQ(::RegGetValueW(HKEY_CLASSES_ROOT,
                           L"CLSID\\{0B5C5B3E-2B7D-4C39-9E54-7D1C2B6A9F01}\\InprocServer32",
                           nullptr, RRF_RT_REG_SZ, nullptr, text, &size),
            ERROR_SUCCESS);
  // The null value name above reads the key's default value, where COM looks for the server's
  // path. The path contains a space and must be stored without added quotes.
  EXPECT_EQ(std::wstring(text), L"C:\\kit test.dll");

  EXPECT_EQ(automation::UnregisterClass(kClsid, kProgId), S_OK);
  // `found` still holds the CLSID from the lookup above, so only the HRESULT tells that the ProgID
  // is gone.
  EXPECT_NE(::CLSIDFromProgID(kProgId, &found), S_OK);
}

}  // namespace
