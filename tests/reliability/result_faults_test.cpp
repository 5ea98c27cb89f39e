// Faults of the service's answer, case by case: a result of every VARIANT type
// against each conversion the exports apply, and every kind of failing
// invocation. The platform's own VariantChangeTypeEx is the oracle; nothing
// of a result or of an EXCEPINFO may outlive the call.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "pylix.h"
#include "tests/support/caller/structured_exception.h"
#include "tests/support/memory/task_allocations.h"
#include "tests/support/seam/fake_dispatch.h"
#include "tests/support/seam/fake_win.h"
#include "tests/support/variants/variant_text.h"

namespace {

using testing_support::CatchStructured;
using testing_support::FakeDispatch;
using testing_support::FakeWin;
using testing_support::Invocation;
using testing_support::Raised;

// The three fakes form one chain: win hands out dispatch as the service object, dispatch answers
// the exports' calls as each test scripts it, and valueObject is what the service sends back when
// a result is itself an object.
class ResultFaultsTest : public ::testing::Test {
 protected:
  // An object result is converted through its default value, so valueObject answers each
  // invocation with 9: converted to VT_I4 it gives 9, to VT_BOOL true.
  ResultFaultsTest() {
    win.object = &dispatch;
    valueObject.respond = [](Invocation&, VARIANT* result, EXCEPINFO*, UINT*) {
      result->vt = VT_I4;
      result->lVal = 9;
      return S_OK;
    };
  }
  // The Automation string cache keeps freed BSTRs alive, which would blur the count of live
  // allocations. The cache check therefore comes before the baseline is taken.
  void SetUp() override {
    ASSERT_TRUE(testing_support::StringCacheOff()) << "run with OANOCACHE=1";
    allocationsBefore = testing_support::LiveTaskAllocations();
  }
  // Runs after the test body's locals are gone, so whatever is still held here was leaked by some
  // case of the test. It does not say which one.
  void TearDown() override {
    EXPECT_EQ(dispatch.outstandingReferences(), 0);
    EXPECT_EQ(valueObject.outstandingReferences(), 0);
    EXPECT_EQ(testing_support::LiveTaskAllocations(), allocationsBefore)
        << "strings or arrays leaked";
  }

  FakeWin win;
  FakeDispatch dispatch;
  FakeDispatch valueObject;
  long allocationsBefore = 0;
};

// A result of each type the service could send, with a value where the
// conversions differ.
struct TypedResult {
  const char* name;
  // Fills an initialised VARIANT, which then owns what was put in it; the caller clears it. The
  // object argument is used only by the two entries that send an object.
  std::function<void(VARIANT&, IDispatch*)> make;
};

// The list is built once, but make runs again for each conversion, so no pair sees a value that an
// earlier call has used or freed.
const std::vector<TypedResult>& EveryType() {
  static const std::vector<TypedResult> types = {
      {"EMPTY", [](VARIANT& v, IDispatch*) { v.vt = VT_EMPTY; }},
      {"NULL", [](VARIANT& v, IDispatch*) { v.vt = VT_NULL; }},
      {"I2 -2",
       [](VARIANT& v, IDispatch*) {
         v.vt = VT_I2;
         v.iVal = -2;
       }},
      {"I4 7",
       [](VARIANT& v, IDispatch*) {
         v.vt = VT_I4;
         v.lVal = 7;
       }},
      {"R4 2.5",
       [](VARIANT& v, IDispatch*) {
         // Halves round to the even neighbour: 2.5 becomes 2 as an integer, while the currency 3.5
         // below becomes 4.
         v.vt = VT_R4;
         v.fltVal = 2.5f;
       }},
      {"R8 1e300",
       [](VARIANT& v, IDispatch*) {
         v.vt = VT_R8;
         // Too large for both 32-bit integer types, yet not zero and so a valid true for the
         // boolean exports.
         v.dblVal = 1e300;
       }},
      {"R8 NaN",
       [](VARIANT& v, IDispatch*) {
         v.vt = VT_R8;
         v.dblVal = NAN;
       }},
      {"CY 3.5",
       [](VARIANT& v, IDispatch*) {
         v.vt = VT_CY;
         // A currency is an integer scaled by 10000, so 35000 stands for 3.5.
         v.cyVal.int64 = 35000;
       }},
      {"DATE 1.0",
       [](VARIANT& v, IDispatch*) {
         v.vt = VT_DATE;
         v.date = 1.0;
       }},
      {"BSTR 42",
       [](VARIANT& v, IDispatch*) {
         v.vt = VT_BSTR;
         v.bstrVal = ::SysAllocString(L"42");
       }},
      {"BSTR text",
       [](VARIANT& v, IDispatch*) {
         v.vt = VT_BSTR;
         // Not a number, so the integer conversions refuse it, unlike "42" above.
         v.bstrVal = ::SysAllocString(L"on");
       }},
      {"DISPATCH with a value",
       [](VARIANT& v, IDispatch* object) {
         v.vt = VT_DISPATCH;
         v.pdispVal = object;
         // The VARIANT owns one reference, which VariantClear releases. Without this AddRef the
         // count checked in TearDown would not balance.
         object->AddRef();
       }},
      {"DISPATCH null",
       [](VARIANT& v, IDispatch*) {
         v.vt = VT_DISPATCH;
         v.pdispVal = nullptr;
       }},
      {"ERROR",
       [](VARIANT& v, IDispatch*) {
         v.vt = VT_ERROR;
         v.scode = DISP_E_PARAMNOTFOUND;
       }},
      {"BOOL true",
       [](VARIANT& v, IDispatch*) {
         v.vt = VT_BOOL;
         // VARIANT_TRUE is -1, so the integer export must return -1 where the boolean ones return
         // 1.
         v.boolVal = VARIANT_TRUE;
       }},
      {"UNKNOWN with a value",
       [](VARIANT& v, IDispatch* object) {
         v.vt = VT_UNKNOWN;
         v.punkVal = object;
         object->AddRef();
       }},
      {"DECIMAL -1.5",
       [](VARIANT& v, IDispatch*) {
         v.decVal.Lo64 = 15;
         v.decVal.scale = 1;
         v.decVal.sign = DECIMAL_NEG;
         // A DECIMAL overlays the whole VARIANT and its first two bytes are vt, so the type is set
         // after the number. The value is 15 / 10^1, negated: -1.5.
         v.vt = VT_DECIMAL;
       }},
      {"I1 -1",
       [](VARIANT& v, IDispatch*) {
         v.vt = VT_I1;
         v.cVal = -1;
       }},
      {"UI1 200",
       [](VARIANT& v, IDispatch*) {
         v.vt = VT_UI1;
         v.bVal = 200;
       }},
      {"UI2 65535",
       [](VARIANT& v, IDispatch*) {
         v.vt = VT_UI2;
         v.uiVal = 65535;
       }},
      {"UI4 top bit",
       [](VARIANT& v, IDispatch*) {
         v.vt = VT_UI4;
         // 2147483648 is one more than a signed 32-bit integer holds: VT_I4 overflows and VT_UI4
         // takes it.
         v.ulVal = 0x80000000u;
       }},
      {"I8 2^40",
       [](VARIANT& v, IDispatch*) {
         v.vt = VT_I8;
         // The low 32 bits are all zero, so an export that merely truncated would return 0 instead
         // of failing.
         v.llVal = 1LL << 40;
       }},
      {"UI8 5",
       [](VARIANT& v, IDispatch*) {
         v.vt = VT_UI8;
         v.ullVal = 5;
       }},
      {"INT -3",
       [](VARIANT& v, IDispatch*) {
         v.vt = VT_INT;
         v.intVal = -3;
       }},
      {"UINT 3",
       [](VARIANT& v, IDispatch*) {
         v.vt = VT_UINT;
         v.uintVal = 3;
       }},
      {"I4 by reference",
       [](VARIANT& v, IDispatch*) {
         // Static because the VARIANT holds only the address, which must stay valid after this
         // function returns. Clearing a by-reference VARIANT leaves its target alone.
         static LONG held = -8;
         v.vt = VT_BYREF | VT_I4;
         v.plVal = &held;
       }},
      {"UI1 array",
       [](VARIANT& v, IDispatch*) {
         SAFEARRAYBOUND bound{3, 0};
         v.vt = VT_ARRAY | VT_UI1;
         v.parray = ::SafeArrayCreate(VT_UI1, 1, &bound);
       }},
      {"BSTR array",
       [](VARIANT& v, IDispatch*) {
         // Two elements from index 0, of which only the first gets a string. Freeing this result
         // takes two levels: the array and the string inside it.
         SAFEARRAYBOUND bound{2, 0};
         v.vt = VT_ARRAY | VT_BSTR;
         v.parray = ::SafeArrayCreate(VT_BSTR, 1, &bound);
         LONG index = 0;
         BSTR text = ::SysAllocString(L"element");
         ::SafeArrayPutElement(v.parray, &index, text);  // Copies the string.
         ::SysFreeString(text);
       }},
      {"HRESULT, no VARIANT type",
       [](VARIANT& v, IDispatch*) {
         v.vt = VT_HRESULT;
         v.lVal = 1;
       }},
      {"type 0x7F", [](VARIANT& v, IDispatch*) { v.vt = 0x7F; }},
  };
  return types;
}

// The exports, one per conversion, and the VARTYPE that each converts to
// (VT_EMPTY: it returns nothing and takes any result).
struct ConvertingExport {
  const char* name;
  // Also decides which member Expected reads, since the platform's converted VARIANT carries this
  // type.
  VARTYPE convertsTo;
  // Widened to 64 bits so that signed, unsigned and boolean returns compare in one type:
  // 0x80000000 from the unsigned export stays 2147483648 and does not turn negative.
  std::function<int64_t()> call;
};

// The arguments have no influence on the outcome: the scripted dispatch ignores them and answers
// each export with the same result.
const std::vector<ConvertingExport>& Conversions() {
  static const std::vector<ConvertingExport> exports = {
      {"integer (ActivateDataPolling)", VT_I4,
       [] { return int64_t{SPAPI_GENERAL_ActivateDataPolling(1, 1)}; }},
      {"unsigned (SENSOR_GetStatus)", VT_UI4, [] { return int64_t{SPAPI_SENSOR_GetStatus()}; }},
      {"boolean (ChimeInit)", VT_BOOL, [] { return int64_t{ChimeInit()}; }},
      {"one-byte boolean (CheckItemSupport)", VT_BOOL,
       [] { return int64_t{SPAPI_CheckItemSupport(3)}; }},
      {"none (DozeEnable)", VT_EMPTY, [] { return DozeEnable(), int64_t{0}; }},
  };
  return exports;
}

// Any nonzero boolean counts as 1, as the exports return it. The default covers the export without
// a return value, whose VARIANT stays VT_EMPTY and whose call yields 0.
int64_t Expected(const VARIANT& converted) {
  switch (converted.vt) {
    case VT_I4:
      return converted.lVal;
    case VT_UI4:
      return converted.ulVal;
    case VT_BOOL:
      return converted.boolVal != VARIANT_FALSE ? 1 : 0;
    default:
      return 0;
  }
}

TEST_F(ResultFaultsTest, EveryResultTypeConvertsAsThePlatformConvertsItOrFailsAsTheVariantError) {
  int converted = 0, refused = 0;
  for (const TypedResult& type : EveryType()) {
    for (const ConvertingExport& exported : Conversions()) {
      SCOPED_TRACE(std::string(type.name) + " -> " + exported.name);
      VARIANT result;
      ::VariantInit(&result);
      type.make(result, &valueObject);
      // The service hands over a copy, because the export frees what it receives while this test
      // still has to clear its own original.
      dispatch.respond = [&](Invocation&, VARIANT* out, EXCEPINFO*, UINT*) {
        // A type that no VARIANT may hold does not copy; it owns nothing.
        if (FAILED(::VariantCopy(out, &result))) *out = result;
        return S_OK;
      };
      VARIANT platform;
      ::VariantInit(&platform);
      // For VT_EMPTY the platform is not asked at all, so every result is accepted. A refused
      // conversion leaves platform empty, and clearing it below is harmless.
      const bool converts = exported.convertsTo == VT_EMPTY ||
                            SUCCEEDED(::VariantChangeTypeEx(&platform, &result, LOCALE_USER_DEFAULT,
                                                            0, exported.convertsTo));
      // No entry of the table converts to -99, so a call that never assigned its return value
      // cannot pass for a right one.
      int64_t returned = -99;
      const Raised raised = CatchStructured([&] { returned = exported.call(); });
      if (converts) {
        ++converted;
        EXPECT_FALSE(raised.raised) << raised.message;
        EXPECT_EQ(returned, Expected(platform));
      } else {
        ++refused;
        ASSERT_TRUE(raised.raised);
        EXPECT_EQ(raised.code, PYLIX_EXCEPTION_CODE);
        EXPECT_EQ(raised.kind, static_cast<ULONG_PTR>(PYLIX_FAILURE_VARIANT));
        EXPECT_EQ(raised.message, "Invalid variant type conversion");
      }
      // Checked per pair, whether the call returned or raised. valueObject cannot be checked here,
      // as result may still hold a reference to it; TearDown does that.
      EXPECT_EQ(dispatch.outstandingReferences(), 0);
      ::VariantClear(&platform);
      ::VariantClear(&result);
    }
  }
  // 30 types by 5 conversions give 150 pairs, and the two counters add up to that.
  std::printf("result types: %zu types x %zu conversions, %d converted, %d refused\n",
              EveryType().size(), Conversions().size(), converted, refused);
}

// A global because the deferred fill-in is a plain function pointer and can capture nothing; each
// case resets it.
int g_lateDescriptions = 0;
HRESULT STDMETHODCALLTYPE DescribeLater(EXCEPINFO* info) {
  ++g_lateDescriptions;
  // Fills only what the service left empty.
  if (!info->bstrDescription) info->bstrDescription = ::SysAllocString(L"described late");
  if (!info->bstrSource) info->bstrSource = ::SysAllocString(L"the service");
  // Differs from the HRESULT of the invocation on purpose of the check below: the caller must
  // still see DISP_E_EXCEPTION, not this code.
  info->scode = E_ABORT;
  return S_OK;
}

TEST_F(ResultFaultsTest, EveryFailingInvocationIsTheAutomationErrorAndFreesWhatTheServiceLeft) {
  struct Case {
    const char* name;
    HRESULT hr;
    bool strings;   // The service fills the EXCEPINFO's strings itself.
    bool deferred;  // The service names a deferred fill-in.
    bool leaves;    // The service leaves a count, a reply and a result anyway.
  };
  // The last case fills the strings without returning DISP_E_EXCEPTION, so they have to be freed
  // whatever the HRESULT is.
  const Case cases[] = {
      {"plain failure", E_FAIL, false, false, false},
      {"exception with strings", DISP_E_EXCEPTION, true, false, false},
      {"exception with a deferred fill-in", DISP_E_EXCEPTION, false, true, false},
      {"exception with both", DISP_E_EXCEPTION, true, true, true},
      {"fill-in named but another failure", DISP_E_TYPEMISMATCH, false, true, false},
      {"server died", static_cast<HRESULT>(0x800706BE), false, false, true},
      {"server gone", static_cast<HRESULT>(0x800706BA), false, false, false},
      {"unknown HRESULT", static_cast<HRESULT>(0x8004ABCD), true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The record would otherwise pile up over the cases, and the check for exactly one debug line
    // would fail from the second case on.
    win.clearRecord();
    g_lateDescriptions = 0;
    dispatch.respond = [&](Invocation& call, VARIANT* result, EXCEPINFO* info, UINT* argErr) {
      if (c.strings) {
        info->bstrDescription = ::SysAllocString(L"failed");
        info->bstrSource = ::SysAllocString(L"service");
        info->bstrHelpFile = ::SysAllocString(L"service.hlp");
      }
      if (c.deferred) info->pfnDeferredFillIn = DescribeLater;
      if (c.leaves) {
        *call.slots[2]->plVal = 2;
        // 272 bytes are enough to overwrite the caller's whole buffer, and 0x11 differs from its
        // 0xEE, so any copying after a failure shows.
        testing_support::StoreReplyBytes(*call.slots[1], std::vector<uint8_t>(272, 0x11));
        result->vt = VT_BSTR;
        // A result set by a failing call is still owned by the caller; if it were not freed, the
        // allocation count in TearDown would be off.
        result->bstrVal = ::SysAllocString(L"left behind");
      }
      *argErr = 2;
      return c.hr;
    };
    INT32 count = 0;
    std::vector<uint8_t> records(272, 0xEE);
    const Raised raised =
        CatchStructured([&] { SPAPI_SENSOR_GetData("CPU", records.data(), &count); });
    ASSERT_TRUE(raised.raised);
    EXPECT_EQ(raised.kind, static_cast<ULONG_PTR>(PYLIX_FAILURE_AUTOMATION));
    EXPECT_EQ(raised.hr, c.hr);
    EXPECT_FALSE(raised.message.empty());
    // The count goes to the service by reference, so its 2 reaches the caller despite the failure,
    // whereas the records pass through a separate reply.
    EXPECT_EQ(count, c.leaves ? 2 : 0) << "what the service left stays";
    EXPECT_EQ(records, std::vector<uint8_t>(272, 0xEE)) << "nothing copied";
    ASSERT_EQ(win.debugOutput.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the HRESULT digits open.
    EXPECT_EQ(win.debugOutput[0].rfind("Inv(1) FL, 0x", 0), 0u) << win.debugOutput[0];
    // The fill-in must run exactly once, and only for DISP_E_EXCEPTION; with DISP_E_TYPEMISMATCH
    // it is named but must stay uncalled.
    EXPECT_EQ(g_lateDescriptions, c.deferred && c.hr == DISP_E_EXCEPTION ? 1 : 0);
    EXPECT_EQ(dispatch.outstandingReferences(), 0);
  }
}

}  // namespace

namespace {

// The name list's staging block is allocated only once the reply is known to
// hold count x 30 bytes: a huge count with a short reply is the contract
// error, not an allocation of hundreds of megabytes or a resource failure.
TEST_F(ResultFaultsTest, HugeNameCountWithAShortReplyIsTheContractError) {
  // At 30 bytes a name these claim 30 MB, 600 MB and 2147483640 bytes, the last being the largest
  // multiple that fits a signed 32-bit integer.
  for (LONG count : {1000000L, 20000000L, 71582788L}) {
    SCOPED_TRACE(count);
    dispatch.respond = [count](Invocation& call, VARIANT* result, EXCEPINFO*, UINT*) {
      // Room for two names only, far short of each count.
      testing_support::StoreReplyBytes(*call.slots[1], std::vector<uint8_t>(60, 'n'));
      result->vt = VT_I4;
      result->lVal = count;
      return S_OK;
    };
    char names[2][30];
    char* table[2] = {names[0], names[1]};
    // The export takes the address of a char** variable; the address of the array itself would
    // have another type.
    char** variable = table;
    const Raised raised = CatchStructured([&] { SPAPI_GENERAL_GetList(0, &variable, 0); });
    ASSERT_TRUE(raised.raised);
    EXPECT_EQ(raised.kind, static_cast<ULONG_PTR>(PYLIX_FAILURE_CONTRACT)) << raised.message;
  }
}

}  // namespace
