// The recording on its own: VARIANTs as the file holds them and back, the
// recorder's calls on a scripted in-process object (what it sends, what it
// keeps of the reply), and its plan against scripted answers.
#include <gtest/gtest.h>
#include <windows.h>
#include <oleauto.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "provider/method_shapes.h"
#include "recording/recording.h"
#include "recording/variant_json.h"
#include "tests/support/seam/fake_dispatch.h"
#include "tests/support/recording/recording_support.h"
#include "tests/support/variants/variant_text.h"
#include "tools/probe/recorder.h"
#include "win/owners.h"

namespace {

using recording::DecodeVariant;
using recording::EncodeVariant;
using recording::FormatError;
using recording::Json;
using testing_support::FakeDispatch;
using testing_support::Invocation;

// One row of the round-trip table. `make` fills a VARIANT that starts out empty and is owned by
// the test's UniqueVariant, so a row may leave a BSTR or SAFEARRAY in it without freeing it.
struct Encoded {
  const char* what;
  std::function<void(VARIANT&)> make;
  std::string json;  // Compact, as the recording holds it.
};

// Each row goes VARIANT to JSON to text and back to a VARIANT, which is encoded again. The exact
// text pins the file format; the second encoding shows that nothing was lost on the way back.
TEST(RecordingVariants, EachTypeIsWrittenExactlyAndReadsBackTheSame) {
  // The array has three elements, the literal's own terminator included, so taking 3 characters
  // from it below makes a BSTR whose counted length covers the NUL.
  const wchar_t withNul[] = L"ab";
  const Encoded cases[] = {
      // clang-format off
      {"empty", [](VARIANT&) {}, R"({"type":"EMPTY"})"},
      {"I2", [](VARIANT& v) { v.vt = VT_I2; v.iVal = -7; }, R"({"type":"I2","value":-7})"},
      {"UI1", [](VARIANT& v) { v.vt = VT_UI1; v.bVal = 200; }, R"({"type":"UI1","value":200})"},
      {"UI4 top", [](VARIANT& v) { v.vt = VT_UI4; v.ulVal = 0xFFFFFFFF; }, R"({"type":"UI4","value":4294967295})"},
      {"I4", [](VARIANT& v) { v.vt = VT_I4; v.lVal = -2147483647 - 1; }, R"({"type":"I4","value":-2147483648})"},
      {"UI8 top", [](VARIANT& v) { v.vt = VT_UI8; v.ullVal = ~0ull; },
       R"({"type":"UI8","value":18446744073709551615})"},
      {"BOOL true", [](VARIANT& v) { v.vt = VT_BOOL; v.boolVal = VARIANT_TRUE; }, R"({"type":"BOOL","value":-1})"},
      {"BOOL odd bits", [](VARIANT& v) { v.vt = VT_BOOL; v.boolVal = 2; }, R"({"type":"BOOL","value":2})"},
      {"ERROR", [](VARIANT& v) { v.vt = VT_ERROR; v.scode = DISP_E_PARAMNOTFOUND; },
       R"({"type":"ERROR","value":-2147352572})"},
      {"R8", [](VARIANT& v) { v.vt = VT_R8; v.dblVal = 1.5; }, R"({"type":"R8","bytes":"000000000000f83f"})"},
      {"BSTR with its NUL counted",
       [&](VARIANT& v) { v.vt = VT_BSTR; v.bstrVal = ::SysAllocStringLen(withNul, 3); },
       R"({"type":"BSTR","value":"ab\u0000"})"},
      {"BSTR beyond ASCII", [](VARIANT& v) { v.vt = VT_BSTR; v.bstrVal = ::SysAllocString(L"\u00e9"); },
       R"({"type":"BSTR","value":"\u00e9"})"},
      {"null BSTR", [](VARIANT& v) { v.vt = VT_BSTR; v.bstrVal = nullptr; }, R"({"type":"BSTR","value":null})"},
      // clang-format on
      {"BSTR with a lone surrogate",
       [](VARIANT& v) {
         // 0xD800 is a high surrogate with no low one after it, so the text has no valid UTF-8
         // form and a JSON string could not carry it. The units are written as numbers instead:
         // 0xD800 is 55296 and 'x' is 120.
         const wchar_t lone[] = {0xD800, L'x'};
         v.vt = VT_BSTR;
         // The length is passed because the array has no terminator to stop at.
         v.bstrVal = ::SysAllocStringLen(lone, 2);
       },
       R"({"type":"BSTR","value":{"units":[55296,120]}})"},
      {"byte array",
       [](VARIANT& v) {
         const uint8_t bytes[] = {1, 2, 0};
         v.vt = VT_ARRAY | VT_UI1;
         // Each bound is a count followed by a lower index, the order of SAFEARRAYBOUND's fields,
         // so {3, 0} is three elements starting at 0. The JSON names both and puts the lower index
         // first.
         v.parray = testing_support::SafeArrayOf(VT_UI1, {{3, 0}}, bytes, 3);
       },
       R"({"type":"UI1[]","array":{"elementType":"UI1","elementSize":1,"bounds":[{"lower":0,"count":3}],"bytes":"010200"}})"},
      {"two dimensions, bounds not at 0",
       [](VARIANT& v) {
         // Two by three makes six elements, 24 bytes in all. The expected hex is their memory as
         // it lies, little-endian, so the value 1 appears as 01000000.
         const int32_t values[] = {1, 2, 3, 4, 5, 6};
         v.vt = VT_ARRAY | VT_I4;
         // Lower bounds of 1 and -1 show that the bounds are kept as given and in the order given,
         // not shifted to 0.
         v.parray = testing_support::SafeArrayOf(VT_I4, {{2, 1}, {3, -1}}, values, sizeof values);
       },
       R"({"type":"I4[]","array":{"elementType":"I4","elementSize":4,"bounds":[{"lower":1,"count":2},{"lower":-1,"count":3}],"bytes":"010000000200000003000000040000000500000006000000"}})"},
      {"array of VARIANTs",
       [](VARIANT& v) {
         // The expected text takes elementSize from sizeof(VARIANT) since that depends on the
         // build: 16 bytes in a 32-bit one, 24 in a 64-bit one. The elements are written as
         // entries of their own because their memory may hold pointers, which mean nothing in a
         // file.
         SAFEARRAYBOUND bound{2, 0};
         v.vt = VT_ARRAY | VT_VARIANT;
         v.parray = ::SafeArrayCreate(VT_VARIANT, 1, &bound);
         LONG index = 0;
         VARIANT element;
         element.vt = VT_I2;
         element.iVal = 5;
         ::SafeArrayPutElement(v.parray, &index, &element);
         index = 1;
         element.vt = VT_BSTR;
         // SafeArrayPutElement stores a copy, the string included, so this BSTR still belongs to
         // the local element and is freed by the VariantClear after the second put.
         element.bstrVal = ::SysAllocString(L"x");
         ::SafeArrayPutElement(v.parray, &index, &element);
         ::VariantClear(&element);
       },
       R"({"type":"VARIANT[]","array":{"elementType":"VARIANT","elementSize":)" +
           std::to_string(sizeof(VARIANT)) +
           R"(,"bounds":[{"lower":0,"count":2}],"elements":[{"type":"I2","value":5},{"type":"BSTR","value":"x"}]}})"},
      {"empty array of no elements",
       [](VARIANT& v) {
         v.vt = VT_ARRAY | VT_UI1;
         // With a count of 0 there is still an array with one dimension, so its bounds are written
         // and `bytes` is an empty string rather than being left out.
         v.parray = testing_support::SafeArrayOf(VT_UI1, {{0, 0}}, nullptr, 0);
       },
       R"({"type":"UI1[]","array":{"elementType":"UI1","elementSize":1,"bounds":[{"lower":0,"count":0}],"bytes":""}})"},
  };
  for (const Encoded& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh owner for each row, so whatever `make` allocated is released before the next row
    // begins.
    win::UniqueVariant value;
    c.make(*value.addr());
    const Json written = EncodeVariant(value.get());
    EXPECT_EQ(written.dump(-1, ' ', true), c.json);
    win::UniqueVariant read;
    // This dump is not escaped, so the text parsed here holds raw UTF-8, and the reading is tried
    // on that form too.
    ASSERT_NO_THROW(DecodeVariant(Json::parse(written.dump()), read.addr()));
    EXPECT_EQ(read.get().vt, value.get().vt);
    // Comparing the JSON compares what a BSTR or array holds; comparing the two VARIANTs directly
    // would compare pointers, which differ after a correct copy.
    EXPECT_EQ(EncodeVariant(read.get()), written) << "not the same after reading it back";
  }
}

// A reference is marked by '&' after the type name. Decoding has no caller's variable to point at,
// so it yields the pointed-at value itself, without VT_BYREF.
TEST(RecordingVariants, AReferenceIsWrittenWithWhatItPointsAtAndReadsBackByValue) {
  LONG number = 42;
  VARIANT inner;
  inner.vt = VT_UI2;
  inner.uiVal = 9;
  VARIANT byRef;
  byRef.vt = VT_BYREF | VT_I4;
  byRef.plVal = &number;
  EXPECT_EQ(EncodeVariant(byRef).dump(), R"({"type":"I4&","value":42})");
  byRef.vt = VT_BYREF | VT_VARIANT;
  byRef.pvarVal = &inner;
  EXPECT_EQ(EncodeVariant(byRef).dump(), R"({"type":"VARIANT&","value":{"type":"UI2","value":9}})");
  win::UniqueVariant read;
  // The entry is a VARIANT& around a UI2 of 9, and what comes back is the inner UI2, with neither
  // the reference nor the wrapping VARIANT.
  DecodeVariant(EncodeVariant(byRef), read.addr());
  EXPECT_EQ(read.get().vt, VT_UI2);
  EXPECT_EQ(read.get().uiVal, 9);
  byRef.vt = VT_BYREF | VT_UI4;
  // A null reference and an object pointer can both be written, so that a recording shows they
  // occurred, but neither can be turned back into a VARIANT, and decoding throws.
  byRef.byref = nullptr;
  EXPECT_EQ(EncodeVariant(byRef).dump(), R"({"type":"UI4&","nullReference":true})");
  EXPECT_THROW(DecodeVariant(EncodeVariant(byRef), read.addr()), FormatError);
  VARIANT object;
  object.vt = VT_DISPATCH;
  object.pdispVal = nullptr;
  EXPECT_EQ(EncodeVariant(object).dump(), R"({"type":"DISPATCH","unsupported":true})");
  EXPECT_THROW(DecodeVariant(EncodeVariant(object), read.addr()), FormatError);
}

// The rows cover an entry of the wrong JSON kind, an unknown type, missing or ill-typed values,
// numbers out of range (65536 is one past a 16-bit unit) and arrays whose bounds disagree with
// their data.
TEST(RecordingVariants, EntriesThatDoNotFitTheirTypeAreRefused) {
  const char* const cases[] = {
      R"([])",
      R"({})",
      R"({"type":"I5","value":1})",
      R"({"type":"I4"})",
      R"({"type":"I4","value":"1"})",
      R"({"type":"UI4","value":-1})",
      R"({"type":"R8","bytes":"00"})",
      R"({"type":"R8","bytes":"zz00000000000000"})",
      R"({"type":"BSTR","value":5})",
      R"({"type":"BSTR","value":{"units":[65536]}})",
      R"({"type":"VARIANT","value":{"type":"I4","value":1}})",
      R"({"type":"UI1[]"})",
      R"({"type":"UI1[]","array":{"bounds":[]}})",
      R"({"type":"UI1[]","array":{"bounds":[{"lower":0,"count":2}],"bytes":"00"}})",
      R"({"type":"UI1[]","array":{"bounds":[{"lower":0,"count":2147483647}],"bytes":""}})",
      R"({"type":"UI1[]","array":{"bounds":[{"lower":0,"count":-1}],"bytes":""}})",
      R"({"type":"VARIANT[]","array":{"bounds":[{"lower":0,"count":1}],"elements":[]}})",
      R"({"type":"VARIANT[]","array":{"bounds":[{"lower":0,"count":1}],"elements":[{"type":"I4"}]}})",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    win::UniqueVariant read;
    // The texts are valid JSON, so the throw must come from DecodeVariant. It has to be
    // FormatError: an exception of the JSON library's own escaping from the decoder would fail the
    // test. The row with a count of 2147483647 and no bytes must be refused in the same way.
    EXPECT_THROW(DecodeVariant(Json::parse(text), read.addr()), FormatError);
  }
}

// --- One call ------------------------------------------------------------------------

const provider::MethodShape& Row(const char* exportName) {
  // The result is dereferenced unchecked, so the name must be one that ShapeOfExport finds.
  return *provider::ShapeOfExport(exportName);
}

class RecordCallTest : public ::testing::Test {
 protected:
  Json record(const char* exportName, const std::vector<probe::Argument>& arguments) {
    // Clearing first means that a test sees just the invocations of its latest call, even when it
    // records several. The scripted `respond` stays in place between them.
    dispatch.invocations.clear();
    return probe::RecordCall(&dispatch, Row(exportName), arguments);
  }
  FakeDispatch dispatch;
};

// The scripted object changes the arguments it was given by reference, so the test can tell the
// `arguments` taken before the call from the `after` values taken once it returned.
TEST_F(RecordCallTest, SendsWhatPylixSendsAndKeepsTheResultAndEveryReferenceAfterTheCall) {
  dispatch.respond = [](Invocation& call, VARIANT* result, EXCEPINFO*, UINT*) {
    // Slots count from 0 in the order the arguments were passed: slot 1 is the reply VARIANT, slot
    // 2 the I4 reference. Their new contents must turn up at the same positions in `after`.
    testing_support::StoreReplyBytes(*call.slots[1], {1, 2, 3});
    *call.slots[2]->plVal = 1;
    result->vt = VT_I2;  // Another type than the simulator's VT_I4.
    result->iVal = 5;
    return S_OK;
  };
  // The empty text is expected to go out as a BSTR of length 1 holding just a NUL, not as an empty
  // or null one.
  const Json call = record("SPAPI_SENSOR_GetData",
                           {probe::TextValue(""), probe::ReplyValue(), probe::RefI4Value(0)});
  ASSERT_EQ(dispatch.invocations.size(), 1u);
  const Invocation& sent = dispatch.invocations[0];
  // As pylix's export sends it (tests/unit/monitor_test.cpp, the same notation).
  EXPECT_EQ(sent.method + "(" + sent.arguments + ")",
            "iSENSOR_GetData(BSTR[1] \\0; VARIANT& EMPTY; I4& 0)");
  EXPECT_EQ(sent.flags, DISPATCH_METHOD);
  EXPECT_EQ(sent.lcid, static_cast<LCID>(LOCALE_SYSTEM_DEFAULT));
  EXPECT_EQ(sent.namedArguments, 0u);
  EXPECT_EQ(call["method"], "iSENSOR_GetData");
  EXPECT_EQ(
      call["arguments"].dump(),
      R"([{"type":"BSTR","value":"\u0000"},{"type":"VARIANT&","value":{"type":"EMPTY"}},{"type":"I4&","value":0}])");
  EXPECT_EQ(call["hresult"], "0x00000000");
  EXPECT_EQ(call["result"].dump(), R"({"type":"I2","value":5})");
  // The first entry is null because the text went by value and the call could not change it.
  // Keeping the place lets positions in `after` match those in `arguments`.
  EXPECT_EQ(
      call["after"].dump(),
      R"([null,{"type":"VARIANT&","value":{"type":"UI1[]","array":{"elementType":"UI1","elementSize":1,)"
      R"("bounds":[{"lower":0,"count":3}],"bytes":"010203"}}},{"type":"I4&","value":1}])");
  // The time differs from run to run, so just its kind is checked.
  EXPECT_TRUE(call["durationUs"].is_number_integer());
  EXPECT_FALSE(call.contains("failedAt"));
  EXPECT_EQ(probe::ResultNumber(call), 5);
  // NumberAfter counts arguments from 1: argument 3 is after[2], the I4 reference that the object
  // set from 0 to 1.
  EXPECT_EQ(probe::NumberAfter(call, 3), 1);
}

// Automation lets a server postpone its error texts: it returns this function in
// pfnDeferredFillIn, and the caller must run it before reading the EXCEPINFO. The description and
// scode checked below exist only if the recorder did so.
HRESULT WINAPI FillInLater(EXCEPINFO* info) {
  info->bstrDescription = ::SysAllocString(L"sensor bus busy");
  info->scode = E_FAIL;
  return S_OK;
}

// One way for Invoke to fail, with the members the recorded call must and must not have. An empty
// `text` means that FailureText is not checked for that row.
struct Failing {
  const char* what;
  std::function<HRESULT(EXCEPINFO*, UINT*)> fail;
  std::vector<std::string> present;  // Members the call must have.
  std::vector<std::string> absent;
  const char* text;  // In FailureText.
};

TEST_F(RecordCallTest, AFailedCallIsKeptWithItsHresultExceptionAndArgumentIndex) {
  const Failing cases[] = {
      {"the service's exception, its texts filled in later",
       [](EXCEPINFO* info, UINT*) {
         info->wCode = 0;
         info->bstrSource = ::SysAllocString(L"Board");
         info->dwHelpContext = 7;
         // The source and help context are set at once, while the description waits for
         // FillInLater, so the row also shows that the early fields survive the late filling.
         info->pfnDeferredFillIn = FillInLater;
         return DISP_E_EXCEPTION;
       },
       {"exception", "result", "after"},
       {"argumentError"},
       "the service's exception: sensor bus busy"},
      {"a type mismatch at argument 2",
       [](EXCEPINFO*, UINT* argErr) {
         *argErr = 2;
         return DISP_E_TYPEMISMATCH;
       },
       {"argumentError"},
       {"exception"},
       ""},
      {"a plain failure",
       [](EXCEPINFO*, UINT*) { return E_NOTIMPL; },
       {"result"},
       {"exception", "argumentError"},
       ""},
  };
  for (const Failing& c : cases) {
    SCOPED_TRACE(c.what);
    // The lambda holds `c` by reference, which works because the call is recorded within the same
    // turn of the loop; `respond` is replaced before it is used again.
    dispatch.respond = [&](Invocation&, VARIANT*, EXCEPINFO* info, UINT* argErr) {
      return c.fail(info, argErr);
    };
    const Json call = record("TorqueGetLevel", {probe::RefUI4Value(0)});
    EXPECT_EQ(call["failedAt"], "invoke");
    EXPECT_TRUE(probe::CallFailed(call));
    // The provider answered in these rows, if only with an error, so a plan may go on calling it.
    EXPECT_FALSE(probe::ProviderGone(call));
    for (const std::string& key : c.present) EXPECT_TRUE(call.contains(key)) << key;
    for (const std::string& key : c.absent) EXPECT_FALSE(call.contains(key)) << key;
    if (*c.text) {
      EXPECT_EQ(probe::FailureText(call), c.text);
    }
  }
  // The exception row is played once more to check its exact JSON, which the loop looked at only
  // by member name.
  dispatch.respond = [&](Invocation&, VARIANT*, EXCEPINFO* info, UINT* argErr) {
    return cases[0].fail(info, argErr);
  };
  const Json thrown = record("TorqueGetLevel", {probe::RefUI4Value(0)});
  // 0x80020009 is DISP_E_EXCEPTION, what Invoke returned; the scode inside the exception,
  // 0x80004005, is E_FAIL from FillInLater. The help file was not set, so it is written as null.
  EXPECT_EQ(thrown["hresult"], "0x80020009");
  EXPECT_EQ(
      thrown["exception"].dump(),
      R"({"code":0,"scode":"0x80004005","source":"Board","description":"sensor bus busy","helpFile":null,"helpContext":7})");
  dispatch.respond = [](Invocation&, VARIANT*, EXCEPINFO*, UINT* argErr) {
    *argErr = 2;
    return DISP_E_TYPEMISMATCH;
  };
  EXPECT_EQ(
      record("TorqueCheckReboot", {probe::UI4Value(1), probe::RefUI4Value(0)})["argumentError"], 2);
}

// The name is looked up before the invoke. When that fails there is no reply to keep, so the call
// has an HRESULT and a `failedAt` of lookup but no `result`.
TEST_F(RecordCallTest, AFailedLookupIsKeptAndNothingIsInvoked) {
  dispatch.lookupResult = DISP_E_UNKNOWNNAME;
  const Json call = record("HushIsSupport", {probe::RefUI4Value(0)});
  EXPECT_EQ(call["failedAt"], "lookup");
  EXPECT_EQ(call["hresult"], "0x80020006");
  EXPECT_FALSE(call.contains("result"));
  EXPECT_TRUE(dispatch.invocations.empty());
}

// This method takes one UI4 reference, as the test above passes it. An I4 reference or an empty
// list throws before anything is sent, rather than being recorded as if the service had refused
// it.
TEST_F(RecordCallTest, ArgumentsThatDoNotFitTheShapeAreAFaultOfTheRecorder) {
  EXPECT_THROW(record("HushIsSupport", {probe::RefI4Value(0)}), std::logic_error);
  EXPECT_THROW(record("HushIsSupport", {}), std::logic_error);
  EXPECT_TRUE(dispatch.invocations.empty());
}

// --- The plan ------------------------------------------------------------------------

// Answers the recorder's calls as scripted per method, and keeps what it was asked.
struct ScriptedBoard {
  // Keyed by method name. The function runs after the default answer has been built, so it only
  // needs to change what differs; a method without an entry succeeds with result 1 and its
  // references unchanged.
  std::map<std::string, std::function<void(Json&)>> answers;  // Adds to the call's JSON.
  std::vector<std::string> asked;  // "method(arguments)" in the recording's notation.

  // The returned function keeps a pointer to this board, so the board must outlive it.
  probe::CallMaker maker() {
    return
        [this](const provider::MethodShape& shape, const std::vector<probe::Argument>& arguments) {
          Json call = Json::object();
          call["method"] = shape.method;
          std::string line = std::string(shape.method) + "(";
          for (size_t i = 0; i < arguments.size(); ++i) {
            // Only each argument's number is written, so a sensor read with count 14 becomes
            // "iSENSOR_GetData(0,0,14)". Text and reply arguments show up as 0 in these lines.
            line += (i ? "," : "") + std::to_string(arguments[i].number);
          }
          asked.push_back(line + ")");
          // The numbers sent are kept in the call so that an answer can depend on them, as the CPU
          // script does with the core index.
          call["sent"] = Json::array();
          for (const probe::Argument& argument : arguments) call["sent"].push_back(argument.number);
          call["hresult"] = "0x00000000";
          call["result"] = {{"type", "I4"}, {"value", 1}};
          call["after"] = Json::array();
          for (size_t i = 0; i < arguments.size(); ++i) {
            // The two integer references echo the number sent, both under the type I4&; other
            // slots get null. A script can therefore index `after` by argument position.
            const bool reference = arguments[i].slot == provider::Slot::RefI4 ||
                                   arguments[i].slot == provider::Slot::RefUI4;
            call["after"].push_back(
                reference ? Json{{"type", "I4&"}, {"value", arguments[i].number}} : Json());
          }
          const auto answer = answers.find(shape.method);
          if (answer != answers.end()) answer->second(call);
          return call;
        };
  }
  size_t count(const std::string& prefix) const {
    size_t n = 0;
    // rfind from position 0 matches only at the start of the line. Ending a prefix with "(" keeps
    // a method whose name merely begins the same way from being counted.
    for (const std::string& line : asked) n += line.rfind(prefix, 0) == 0;
    return n;
  }
};

// Ignores the wait and returns at once, so a plan with several samples runs to its end without
// sleeping.
bool NeverStop(DWORD) { return false; }

// The scripts give counts and ends of lists that the plan must act on, and the calls asked are
// then counted. Over two samples, a count of 2 means once per sample and a count of 1 means once
// for the whole recording.
TEST(RecordPlan, ReadsABlockAsThePylixToolsDoAndEveryCoreAndOnePast) {
  ScriptedBoard board;
  board.answers["iSENSOR_GetData"] = [](Json& call) {
    call["after"][2]["value"] = 14;  // 14 records, whatever count was sent.
  };
  board.answers["iKICK_GetData"] = [](Json& call) {
    call["after"][1]["value"] = 3;
    call["after"][2]["value"] = 9;  // The option word the service leaves.
  };
  board.answers["iBREEZE_GetData"] = [](Json& call) { call["after"][1]["value"] = 0; };
  board.answers["iGetList"] = [](Json& call) { call["result"]["value"] = 2; };
  board.answers["iCPU_GetCpuDynamicInfo"] = [](Json& call) {
    // Cores 0, 1 and 2 answer 1 and core 3 answers 0, which ends the search: four calls in a
    // sample, eight in two.
    if (call["sent"][1] >= 3) call["result"]["value"] = 0;  // Three cores.
  };
  const Json recording = probe::RecordBoard({2, 0}, board.maker(), NeverStop);
  // Sensors: a count query with 0, then a read with the count answered.
  EXPECT_EQ(board.count("iSENSOR_GetData(0,0,0)"), 2u);
  EXPECT_EQ(board.count("iSENSOR_GetData(0,0,14)"), 2u);
  // KICK: the count and the option word as the service left them.
  EXPECT_EQ(board.count("iKICK_GetData(0,0,0)"), 1u);
  EXPECT_EQ(board.count("iKICK_GetData(0,3,9)"), 1u);
  // Fans: no records, so no second read.
  EXPECT_EQ(board.count("iBREEZE_GetData("), 2u);
  // Three cores and the first past them, in each sample.
  EXPECT_EQ(board.count("iCPU_GetCpuDynamicInfo("), 4u + 4u);
  EXPECT_EQ(board.count("iCPU_GetCpuDynamicInfo(0,3)"), 2u);
  // Two items and one past, support once, values in each sample.
  EXPECT_EQ(board.count("iCheckItemSupport("), 3u);
  // Items 0 and 1 and the one past them are read in both samples, 3 times 2, whereas their support
  // was asked just 3 times in all.
  EXPECT_EQ(board.count("iGetItemData("), 6u);
  EXPECT_EQ(recording["outcome"]["complete"], true);
  EXPECT_EQ(recording["outcome"]["samplesRecorded"], 2);
  EXPECT_EQ(recording["samples"].size(), 2u);
  // The order counts here as well as the names, since the whole array is compared as text.
  EXPECT_EQ(recording["initialised"]["methods"].dump(), R"(["iChime_Init","iTQ_Init","iDZ_Init"])");
  // Every method called is a read or an init of the shapes table.
  for (const std::string& line : board.asked) {
    // The name is what stands before the parenthesis. Looking up its access guards against a plan
    // that calls a method which changes the board.
    const provider::MethodShape* shape =
        provider::ShapeOfMethod(line.substr(0, line.find('(')).c_str());
    ASSERT_NE(shape, nullptr) << line;
    EXPECT_TRUE(shape->access == provider::Access::Read || shape->access == provider::Access::Init)
        << line;
  }
}

TEST(RecordPlan, AProviderThatStopsEndsTheRecordingAtTheCallThatFoundItGone) {
  ScriptedBoard board;
  int values = 0;
  board.answers["iGetList"] = [](Json& call) { call["result"]["value"] = 5; };
  board.answers["iGetItemData"] = [&values](Json& call) {
    // With five items listed, the third value read falls on item 2 of the first sample, so calls
    // are still left to make both in that sample and in the two after it.
    if (++values == 3) {
      call["failedAt"] = "invoke";
      // This is the HRESULT form of RPC_S_CALL_FAILED: the connection was lost during the call. A
      // lost connection leaves no reply, hence the erased result.
      call["hresult"] = "0x800706BE";
      call.erase("result");
    }
  };
  const Json recording = probe::RecordBoard({3, 0}, board.maker(), NeverStop);
  EXPECT_EQ(board.count("iGetItemData("), 3u) << "a call after the provider stopped";
  EXPECT_EQ(board.asked.back().rfind("iGetItemData(2,", 0), 0u);
  const Json& outcome = recording["outcome"];
  EXPECT_EQ(outcome["complete"], false);
  EXPECT_EQ(outcome["failedCalls"], 1);
  // The sample cut short is kept and counted, and its last entry is the call that failed.
  EXPECT_EQ(outcome["samplesRecorded"], 1);
  EXPECT_EQ(outcome["stoppedAt"]["method"], "iGetItemData");
  EXPECT_EQ(outcome["stoppedAt"]["hresult"], "0x800706BE");
  EXPECT_EQ(outcome["stoppedAt"]["text"],
            "cannot reach the service provider (it stopped during the call)");
  EXPECT_EQ(recording["samples"][0]["calls"].back()["failedAt"], "invoke");
}

TEST(RecordPlan, AFailedCallIsKeptAndTheRecordingGoesOn) {
  ScriptedBoard board;
  board.answers["iTQ_GetLevel"] = [](Json& call) {
    call["failedAt"] = "invoke";
    // DISP_E_EXCEPTION comes from a service that is still there, unlike the lost connection in the
    // test before, so the plan continues. `complete` stays true and the failure shows only in
    // `failedCalls`.
    call["hresult"] = "0x80020009";
  };
  const Json recording = probe::RecordBoard({1, 0}, board.maker(), NeverStop);
  EXPECT_EQ(recording["outcome"]["complete"], true);
  EXPECT_EQ(recording["outcome"]["failedCalls"], 1);
  EXPECT_FALSE(recording["outcome"].contains("stoppedAt"));
  EXPECT_EQ(board.count("iHS_CheckReboot("), 2u) << "the reads after the failed one";
}

TEST(RecordPlan, AStopBetweenSamplesKeepsTheSamplesTaken) {
  ScriptedBoard board;
  int asked = 0;
  // The callback receives the wait between samples, 10 ms here, and returns true to stop. It is
  // asked after a sample, so stopping at the second question leaves two of the five.
  const Json recording = probe::RecordBoard({5, 10}, board.maker(), [&](DWORD waitMs) {
    EXPECT_EQ(waitMs, 10u);
    return ++asked == 2;
  });
  EXPECT_EQ(recording["samples"].size(), 2u);
  EXPECT_EQ(recording["outcome"]["interrupted"], true);
  EXPECT_EQ(recording["outcome"]["complete"], false);
  // Zero is allowed because scripted calls can finish within the same millisecond.
  EXPECT_GE(recording["samples"][1]["offsetMs"].get<int64_t>(), 0);
}

// --- The file ------------------------------------------------------------------------

TEST(RecordingFile, IsWrittenWholeAndReadBackWithItsFormatChecked) {
  char folder[MAX_PATH];
  ::GetTempPathA(MAX_PATH, folder);
  // GetTempPathA returns a path that ends in a backslash, so the name can be appended directly.
  const std::string path = std::string(folder) + "pylix_recording_test.json";
  Json written = recording::NewRecording();
  // The reader refuses a file that has no `calls`, as the last row below shows, so even an empty
  // recording must carry the list.
  written["calls"] = Json::array();
  written["samples"] = Json::array();
  std::string error;
  ASSERT_TRUE(recording::WriteRecording(written, path, &error)) << error;
  EXPECT_EQ(recording::ReadRecording(path), written);
  EXPECT_EQ(written["format"], "pylix-recording");
  EXPECT_EQ(written["formatVersion"], 1);
  EXPECT_EQ(written["recordedAt"].get<std::string>().size(), 20u);
  // The temporary name must be gone after a successful write, leaving only the finished file.
  EXPECT_EQ(::GetFileAttributesA((path + ".partial").c_str()), INVALID_FILE_ATTRIBUTES);

  struct Bad {
    const char* text;
    const char* says;
  };
  // The first row lacks its closing brace and counts as cut short; the second is a complete object
  // with a stray character after it and counts as damaged. The other rows are valid JSON and fail
  // on their format, version or members.
  const Bad cases[] = {
      {R"({"format":"pylix-recording","formatVersion":1,"calls":[],"samples":[)",
       "not JSON: cut short"},
      {R"({"format":"pylix-recording","formatVersion":1,"calls":[],"samples":[]}x)",
       "not JSON: damaged at byte"},
      {R"({"format":"other","formatVersion":1,"calls":[],"samples":[]})", "\"format\" is not"},
      {R"({"format":"pylix-recording","formatVersion":2,"calls":[],"samples":[]})",
       "format version 2 is newer"},
      {R"({"format":"pylix-recording","calls":[],"samples":[]})", "\"formatVersion\" is missing"},
      {R"({"format":"pylix-recording","formatVersion":1,"samples":[]})", "\"calls\" is missing"},
  };
  for (const Bad& bad : cases) {
    SCOPED_TRACE(bad.text);
    {
      // The inner block closes the stream, which flushes it, before the file is read. Binary mode
      // keeps the bytes as written, and truncation removes the text of the row before.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << bad.text;
    }
    // Written out instead of using EXPECT_THROW because the message is checked too; ADD_FAILURE is
    // reached only if the read did not throw.
    try {
      recording::ReadRecording(path);
      ADD_FAILURE() << "read";
    } catch (const FormatError& failure) {
      // A part of the message is enough, since the rest may vary, such as the byte position after
      // "damaged at byte".
      EXPECT_NE(std::string(failure.what()).find(bad.says), std::string::npos) << failure.what();
    }
  }
  ::DeleteFileA(path.c_str());
}

}  // namespace
