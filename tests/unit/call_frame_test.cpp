// The call frame against a recording in-process automation object: what each
// slot kind sends, the invocation itself, the trace line, the conversions, the
// block copies and the clean-up on failure.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/call.h"
#include "pylix.h"
#include "tests/support/seam/export_fixture.h"

namespace {

using namespace core;
using testing_support::Bytes8;
using testing_support::CatchStructured;
using testing_support::FakeDispatch;
using testing_support::Invocation;
using testing_support::kUntouched;
using testing_support::PatternBytes;
using testing_support::Raised;
using testing_support::StoreReplyBytes;

class CallFrameTest : public testing_support::ExportTest {
 protected:
  // Answers every invocation with `result`.
  void answer(const VARIANT& result) {
    // The lambda captures a shallow copy, so a string inside `result` still belongs to the caller
    // and must live until the last invocation. VariantCopy then gives each invocation a string of
    // its own.
    dispatch.respond = [result](Invocation&, VARIANT* out, EXCEPINFO*, UINT*) {
      return ::VariantCopy(out, const_cast<VARIANT*>(&result));
    };
  }
  // Runs `body` in a call frame; returns the failure it threw, if any.
  std::optional<Failure> inCall(const std::function<void(Call&)>& body) {
    // The frame is built inside the try block, so a Failure from its construction is caught too,
    // and its destructor has run before the failure is returned. Exceptions of other types pass
    // through to the test.
    try {
      Call call;
      body(call);
    } catch (const Failure& failure) {
      return failure;
    }
    return std::nullopt;
  }
};

TEST_F(CallFrameTest, EachSlotKindSendsWhatItDescribes) {
  int32_t signedVariable = -7;
  // This value is above INT32_MAX: read as signed it would print as -16 instead of 4294967280.
  uint32_t unsignedVariable = 0xFFFFFFF0u;
  const uint8_t block[3] = {0xA1, 0xB2, 0xC3};
  struct Case {
    const char* name;
    std::function<void(Call&)> invoke;
    std::string sent;
  };
  // The expected strings use the notation of DescribeVariant, slot 1 first. Bool{2} must arrive as
  // -1, which is VARIANT_TRUE, and not as the caller's 2. Text and Bytes each carry one element
  // more than their content, so "abc" counts 4 and three bytes count 4.
  const std::vector<Case> cases = {
      // clang-format off
      {"I4", [](Call& c) { c.invoke("m", I4{-5}); }, "I4 -5"},
      {"UI4 keeps all 32 bits", [](Call& c) { c.invoke("m", UI4{0x80000001u}); }, "UI4 2147483649"},
      {"Bool of 0", [](Call& c) { c.invoke("m", Bool{0}); }, "BOOL 0"},
      {"Bool of 2", [](Call& c) { c.invoke("m", Bool{2}); }, "BOOL -1"},
      {"Text counts its NUL", [](Call& c) { c.invoke("m", Text{"abc"}); }, "BSTR[4] abc\\0"},
      {"empty Text", [](Call& c) { c.invoke("m", Text{""}); }, "BSTR[1] \\0"},
      {"null Text is an allocated empty string", [](Call& c) { c.invoke("m", Text{nullptr}); },
       "BSTR[0] "},
      // In the system's code page (1252 here): 0x80 is the euro sign, not U+0080.
      {"Text above 127 in the code page", [](Call& c) { c.invoke("m", Text{"\x80\xE9"}); },
       "BSTR[3] \\u20AC\\u00E9\\0"},
      {"RefI4", [&](Call& c) { c.invoke("m", RefI4{&signedVariable}); }, "I4& -7"},
      {"RefUI4", [&](Call& c) { c.invoke("m", RefUI4{&unsignedVariable}); }, "UI4& 4294967280"},
      {"Reply starts empty", [](Call& c) { c.invoke("m", Reply{}); }, "VARIANT& EMPTY"},
      {"Bytes carry one extra 0", [&](Call& c) { c.invoke("m", Bytes{block, 3}); },
       "UI1[4] A1 B2 C3 00"},
      {"empty Bytes", [](Call& c) { c.invoke("m", Bytes{nullptr, 0}); }, "UI1[1] 00"},
      {"arguments go last first",
       [](Call& c) { c.invoke("m", I4{1}, UI4{2}, Text{"x"}, I4{4}, I4{5}, I4{6}); },
       "I4 1; UI4 2; BSTR[2] x\\0; I4 4; I4 5; I4 6"},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for each case, so that the size check below counts only this case's invocation.
    dispatch.invocations.clear();
    EXPECT_FALSE(inCall(c.invoke));
    ASSERT_EQ(dispatch.invocations.size(), 1u);
    EXPECT_EQ(dispatch.invocations[0].arguments, c.sent);
  }
}

TEST_F(CallFrameTest, LastArgumentComesFirstInTheArrayHandedToInvoke) {
  std::vector<LONG> raw;
  dispatch.respond = [&](Invocation& call, VARIANT*, EXCEPINFO*, UINT*) {
    // slots[] is slot 1 first; the raw array starts with the last slot.
    const VARIANT* array = call.slots.back();
    // The last slot sits at the start of the raw array, so indexing upwards from it reads the
    // arguments in the order in which Invoke received them.
    for (UINT i = 0; i < call.argumentCount; ++i) raw.push_back(array[i].lVal);
    return S_OK;
  };
  EXPECT_FALSE(inCall([](Call& c) { c.invoke("m", I4{1}, I4{2}, I4{3}); }));
  EXPECT_EQ(raw, (std::vector<LONG>{3, 2, 1}));
}

TEST_F(CallFrameTest, InvokesByNameAsAMethodWithPositionalArgumentsOnly) {
  // The first name comes back as the third call in the same frame, which would expose a lookup
  // result kept from the first call.
  EXPECT_FALSE(inCall([](Call& c) {
    c.invoke("iChime_Init");
    c.invoke("iTQ_GetLevel", I4{3});
    c.invoke("iChime_Init");
  }));
  EXPECT_EQ(dispatch.lookups, (std::vector<std::string>{"iChime_Init count 1 lcid 2048",
                                                        "iTQ_GetLevel count 1 lcid 2048",
                                                        "iChime_Init count 1 lcid 2048"}))
      << "the name is looked up on every call";
  ASSERT_EQ(dispatch.invocations.size(), 3u);
  const Invocation& noList = dispatch.invocations[0];
  EXPECT_EQ(noList.argumentCount, 0u);
  // Without arguments the array pointer itself must be null, not just the count 0.
  EXPECT_TRUE(noList.nullArgumentArray);
  for (const Invocation& call : dispatch.invocations) {
    EXPECT_EQ(call.flags, DISPATCH_METHOD);
    EXPECT_EQ(call.lcid, 0x800u);
    EXPECT_EQ(call.namedArguments, 0u);
  }
  EXPECT_EQ(dispatch.invocations[1].argumentCount, 1u);
  // One entry for three invocations: the frame creates its object once and uses it again, although
  // it looks up each name anew.
  EXPECT_EQ(win.callsStartingWith("CoCreateInstance"),
            std::vector<std::string>{"CoCreateInstance(null, 5, IDispatch)"});
  EXPECT_EQ(win.callsStartingWith("CLSIDFromProgID"),
            std::vector<std::string>{"CLSIDFromProgID(\"Orbel.TavmorAcpiData\")"});
}

TEST_F(CallFrameTest, TraceLineFollowsEveryInvokeButNotAFailedLookup) {
  // The method name selects the outcome. The failing branch sets the argument index but leaves the
  // result alone, so its trace line shows ErrArg(2) together with retVT(0x0).
  dispatch.respond = [](Invocation& call, VARIANT* result, EXCEPINFO*, UINT* argErr) {
    if (call.method == "fails") {
      *argErr = 2;
      return E_FAIL;
    }
    result->vt = VT_I4;
    result->lVal = 9;
    return S_OK;
  };
  EXPECT_FALSE(inCall([](Call& c) { c.invoke("works", I4{1}); }));
  std::optional<Failure> failed = inCall([](Call& c) { c.invoke("fails", I4{1}, I4{2}); });
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->kind, FailureKind::Automation);
  EXPECT_EQ(failed->hr, E_FAIL);
  // The number after Inv runs on across call frames: the two frames above print 1 and 2. It is not
  // the argument count, since the first call of the next test has no arguments and also prints
  // Inv(1).
  EXPECT_EQ(win.debugOutput,
            (std::vector<std::string>{"Inv(1) OK, 0x0, retVT(0x3), ErrArg(0)\n",
                                      "Inv(2) FL, 0x80004005, retVT(0x0), ErrArg(2)\n"}));

  win.debugOutput.clear();
  dispatch.lookupResult = DISP_E_UNKNOWNNAME;
  std::optional<Failure> unknown = inCall([](Call& c) { c.invoke("works"); });
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->hr, DISP_E_UNKNOWNNAME);
  EXPECT_TRUE(win.debugOutput.empty());
  // The two are the earlier "works" and "fails" calls; the failed lookup must add neither an
  // invocation nor a trace line.
  EXPECT_EQ(dispatch.invocations.size(), 2u) << "nothing invoked after a failed lookup";
}

// The callback is a plain function pointer without a context argument, so it can report that it
// ran only through a global.
bool g_deferredFillInCalled = false;
HRESULT STDMETHODCALLTYPE DeferredFillIn(EXCEPINFO* info) {
  g_deferredFillInCalled = true;
  // The string passes to whoever asked for the fill-in, who has to free it under the EXCEPINFO
  // rules.
  info->bstrDescription = ::SysAllocString(L"filled in late");
  return S_OK;
}

TEST_F(CallFrameTest, DeferredFillInRunsOnDispException) {
  dispatch.respond = [](Invocation&, VARIANT*, EXCEPINFO* info, UINT*) {
    info->pfnDeferredFillIn = DeferredFillIn;
    return DISP_E_EXCEPTION;
  };
  std::optional<Failure> failure = inCall([](Call& c) { c.invoke("m"); });
  ASSERT_TRUE(failure);
  EXPECT_TRUE(g_deferredFillInCalled);
  // The failure keeps the HRESULT that Invoke returned, even though the late fill-in supplied a
  // description.
  EXPECT_EQ(failure->hr, DISP_E_EXCEPTION);
  EXPECT_EQ(win.debugOutput.at(0), "Inv(1) FL, 0x80020009, retVT(0x0), ErrArg(0)\n");
}

TEST_F(CallFrameTest, ResultConversions) {
  // The string made here is freed by the VariantClear at the end of the case loop, once all three
  // conversions have used it.
  auto bstr = [](const wchar_t* text) {
    VARIANT v;
    v.vt = VT_BSTR;
    v.bstrVal = ::SysAllocString(text);
    return v;
  };
  auto of = [](VARTYPE vt, LONG bits) {
    VARIANT v;
    ::VariantInit(&v);
    v.vt = vt;
    v.lVal = bits;
    return v;
  };
  // Expected values; kFails: the variant error. A negative value converted to
  // VT_UI4, or one past INT32_MAX to VT_I4, overflows on Windows but not under
  // Wine: kUnchecked.
  constexpr int64_t kFails = INT64_MIN;
  // Both markers lie outside the range of int32_t and uint32_t, so no real conversion result can
  // be mistaken for one.
  constexpr int64_t kUnchecked = INT64_MAX;
  struct Case {
    const char* name;
    VARIANT result;
    int64_t asInt, asUInt, asBool;
  };
  // The boolean column expects 1 for every nonzero number, including -1 and the text "12". Text
  // that is no number must fail in all three conversions, not turn into 0 or false.
  const Case cases[] = {
      {"empty", of(VT_EMPTY, 0), 0, 0, 0},
      {"I4 2", of(VT_I4, 2), 2, 2, 1},
      {"I4 -1", of(VT_I4, -1), -1, kUnchecked, 1},
      {"UI4 top bit set", of(VT_UI4, static_cast<LONG>(0x80000001u)), kUnchecked, 0x80000001u, 1},
      {"BOOL false", of(VT_BOOL, VARIANT_FALSE), 0, 0, 0},
      {"numeric text", bstr(L"12"), 12, 12, 1},
      {"other text", bstr(L"abc"), kFails, kFails, kFails},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answer(c.result);
    struct Conversion {
      const char* name;
      std::function<int64_t(const Result&)> apply;
      int64_t expected;
    };
    const Conversion conversions[] = {
        {"integer", [](const Result& r) { return int64_t{r.asInt()}; }, c.asInt},
        {"unsigned", [](const Result& r) { return int64_t{r.asUInt()}; }, c.asUInt},
        {"boolean", [](const Result& r) { return int64_t{r.asBool()}; }, c.asBool},
    };
    for (const Conversion& conversion : conversions) {
      SCOPED_TRACE(conversion.name);
      if (conversion.expected == kUnchecked) continue;
      // No case expects -99, so a conversion that never stored its result would be noticed.
      int64_t converted = -99;
      // The conversion runs inside the body, so that a failure it throws goes through the catch in
      // inCall. Each conversion gets its own frame and its own invocation.
      std::optional<Failure> failure =
          inCall([&](Call& call) { converted = conversion.apply(call.invoke("m")); });
      if (conversion.expected != kFails) {
        // The message is evaluated only when the expectation fails, so the empty optional is not
        // dereferenced on success.
        EXPECT_FALSE(failure) << failure->message;
        EXPECT_EQ(converted, conversion.expected);
      } else {
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind, FailureKind::Variant);
        EXPECT_EQ(failure->message, "Invalid variant type conversion");
      }
    }
    ::VariantClear(const_cast<VARIANT*>(&c.result));
  }
}

TEST_F(CallFrameTest, BlockWriteSendsNPlusOneElementsTheLastZero) {
  // These are the bytes 0x40 to 0x8F. None of them is zero, so the extra 0 at the end cannot be
  // confused with the caller's data.
  const Bytes8 records = PatternBytes(80, 0x40);
  Bytes8 sent;
  // Starts at a value other than the expected 0, so the check below also shows that the bound was
  // really read.
  LONG lowerBound = -1;
  dispatch.respond = [&](Invocation& call, VARIANT*, EXCEPINFO*, UINT*) {
    SAFEARRAY* array = call.slots[0]->parray;
    EXPECT_EQ(call.slots[0]->vt, VT_ARRAY | VT_UI1);
    EXPECT_EQ(::SafeArrayGetDim(array), 1u);
    ::SafeArrayGetLBound(array, 1, &lowerBound);
    const uint8_t* data = static_cast<const uint8_t*>(array->pvData);
    // Copied during the invocation, because the array belongs to the call and may be gone when the
    // checks run.
    sent.assign(data, data + array->rgsabound[0].cElements);
    return S_OK;
  };
  EXPECT_FALSE(inCall([&](Call& c) { c.invoke("m", Bytes{records.data(), 80}); }));
  ASSERT_EQ(sent.size(), 81u);
  EXPECT_EQ(lowerBound, 0);
  EXPECT_EQ(Bytes8(sent.begin(), sent.end() - 1), records);
  EXPECT_EQ(sent.back(), 0);
}

// The caller's block with canary bytes on both sides.
struct GuardedBuffer {
  // Inside and guards start with the same value, so a test can also show that a failed read left
  // the block itself alone. A block of 240 bytes takes 272 in all.
  explicit GuardedBuffer(std::size_t size) : bytes(size + 2 * kGuard, kUntouched) {}
  uint8_t* data() { return bytes.data() + kGuard; }
  Bytes8 inside() const { return Bytes8(bytes.begin() + kGuard, bytes.end() - kGuard); }
  bool guardsIntact() const {
    // Each step checks one byte from both ends: for i = 0 the first and the last, for i = 15 the
    // two next to the block.
    for (std::size_t i = 0; i < kGuard; ++i) {
      if (bytes[i] != kUntouched || bytes[bytes.size() - 1 - i] != kUntouched) return false;
    }
    return true;
  }
  static constexpr std::size_t kGuard = 16;
  Bytes8 bytes;
};

TEST_F(CallFrameTest, BlockReadCopiesExactlyWhatIsAskedFromTheStartOfTheReply) {
  // The reply is 60 bytes longer than what is read, so copying all of it would run over the 16
  // guard bytes behind the block.
  const Bytes8 reply = PatternBytes(300);
  dispatch.respond = [&](Invocation& call, VARIANT*, EXCEPINFO*, UINT*) {
    StoreReplyBytes(*call.slots[0], reply);
    return S_OK;
  };
  GuardedBuffer buffer(240);
  EXPECT_FALSE(inCall([&](Call& c) {
    c.invoke("m", Reply{});
    // The frame holds the reply, so the read has to follow the invocation within the same frame.
    c.readReply(buffer.data(), 240);
  }));
  EXPECT_EQ(buffer.inside(), Bytes8(reply.begin(), reply.begin() + 240));
  EXPECT_TRUE(buffer.guardsIntact());
}

TEST_F(CallFrameTest, BlockReadAcceptsAnArrayByReference) {
  // The reply stores the address of this pointer, not the array, so the pointer must still exist
  // when readReply follows it.
  static SAFEARRAY* byReference = nullptr;
  dispatch.respond = [&](Invocation& call, VARIANT*, EXCEPINFO*, UINT*) {
    SAFEARRAYBOUND bound{4, 0};
    byReference = ::SafeArrayCreate(VT_UI1, 1, &bound);
    std::memcpy(byReference->pvData, "\x11\x22\x33\x44", 4);
    // Clearing a by-reference VARIANT does not free what it refers to, so the test destroys the
    // array itself at the end.
    call.slots[0]->pvarVal->vt = VT_BYREF | VT_ARRAY | VT_UI1;
    call.slots[0]->pvarVal->pparray = &byReference;
    return S_OK;
  };
  uint8_t copied[4] = {};
  EXPECT_FALSE(inCall([&](Call& c) {
    c.invoke("m", Reply{});
    c.readReply(copied, 4);
  }));
  EXPECT_EQ(Bytes8(copied, copied + 4), (Bytes8{0x11, 0x22, 0x33, 0x44}));
  ::SafeArrayDestroy(byReference);
}

TEST_F(CallFrameTest, BlockReadFailuresCopyNothing) {
  struct Case {
    const char* name;
    std::optional<std::size_t> replyBytes;  // nullopt: no array in the reply
    uint32_t readBytes;
    FailureKind kind;
    const char* message;
  };
  // Asking for 0 bytes still fails without an array: the type is checked whatever the count. A
  // null message means that the text is not compared.
  const Case cases[] = {
      {"no array, 0 bytes", std::nullopt, 0, FailureKind::Variant, "Variant is not an array"},
      {"no array", std::nullopt, 8, FailureKind::Variant, "Variant is not an array"},
      {"array one byte short", 7, 8, FailureKind::Contract, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dispatch.respond = [&](Invocation& call, VARIANT*, EXCEPINFO*, UINT*) {
      // Without a byte count the reply stays EMPTY, as the frame sent it.
      if (c.replyBytes) StoreReplyBytes(*call.slots[0], PatternBytes(*c.replyBytes));
      return S_OK;
    };
    GuardedBuffer buffer(8);
    std::optional<Failure> failure = inCall([&](Call& call) {
      call.invoke("m", Reply{});
      call.readReply(buffer.data(), c.readBytes);
    });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, c.kind);
    if (c.message) {
      EXPECT_EQ(failure->message, c.message);
    }
    // In the short case 7 bytes were available, yet not even those may be copied: the length check
    // has to come before the copy.
    EXPECT_EQ(buffer.inside(), Bytes8(8, kUntouched));
  }
}

TEST_F(CallFrameTest, BrokenContractsFailBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    std::function<void(Call&)> body;
    HRESULT hr;
  };
  // The first case puts a good argument before the null one, so a bad later slot must stop the
  // whole call. For the counts, 53687092 * 80 is 2^32 + 64, which would wrap to a harmless-looking
  // 64 in 32 bits, and 26843546 * 80 is 2147483680, 34 above the bound of 2147483646.
  const std::vector<Case> cases = {
      // clang-format off
      {"null RefI4", [](Call& c) { c.invoke("m", I4{1}, RefI4{nullptr}); }, E_POINTER},
      {"null RefUI4", [](Call& c) { c.invoke("m", RefUI4{nullptr}); }, E_POINTER},
      {"null block", [](Call& c) { c.invoke("m", Bytes{nullptr, 4}); }, E_POINTER},
      {"negative count", [](Call&) { BlockSize(-1, 80); }, E_INVALIDARG},
      {"count overflowing 32 bits", [](Call&) { BlockSize(53687092, 80); }, E_INVALIDARG},
      {"count just past the bound", [](Call&) { BlockSize(26843546, 80); }, E_INVALIDARG},
      {"one byte past 2^31 - 2", [](Call&) { BlockSize(0x7FFFFFFF, 1); }, E_INVALIDARG},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Failure> failure = inCall(c.body);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, FailureKind::Contract);
    EXPECT_EQ(failure->hr, c.hr);
  }
  // Checked once after the loop, as none of the cases may reach the object.
  EXPECT_TRUE(dispatch.invocations.empty());
  // The largest count of 80-byte records that fits: the product is 46 below the bound, so one more
  // record would pass it.
  EXPECT_EQ(BlockSize(26843545, 80), 2147483600u);
  EXPECT_EQ(BlockSize(0x7FFFFFFE, 1), 0x7FFFFFFEu) << "the bound itself";
  EXPECT_EQ(BlockSize(0x3FFFFFFF, 2), 0x7FFFFFFEu);
  EXPECT_EQ(BlockSize(0, 136), 0u);
}

TEST_F(CallFrameTest, ObjectCreationFailuresAreAutomationErrors) {
  struct Case {
    const char* name;
    HRESULT progId;
    HRESULT create;
  };
  // The two cases fail at successive steps. When the ProgID lookup fails, creation must not be
  // tried, hence 0 logged calls; in the second case it is tried exactly once.
  for (Case c : {Case{"ProgID unknown", REGDB_E_CLASSNOTREG, S_OK},
                 Case{"creation fails", S_OK, CO_E_NOTINITIALIZED}}) {
    SCOPED_TRACE(c.name);
    win.calls.clear();
    win.progIdResult = c.progId;
    win.createResult = c.create;
    std::optional<Failure> failure = inCall([](Call& call) { call.invoke("m"); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, FailureKind::Automation);
    EXPECT_EQ(failure->hr, FAILED(c.progId) ? c.progId : c.create);
    EXPECT_EQ(win.callsStartingWith("CoCreateInstance").size(), FAILED(c.progId) ? 0u : 1u);
  }
  EXPECT_TRUE(dispatch.invocations.empty());
}

TEST(AutomationErrorMessage, SystemTextTrimmedOrOleErrorFallback) {
  EXPECT_EQ(AutomationErrorMessage(static_cast<HRESULT>(0x80041234)), "OLE error 80041234");
  const std::string known = AutomationErrorMessage(E_OUTOFMEMORY);
  ASSERT_FALSE(known.empty());
  // Searching backwards from position 0 can match only at the start, so this says that the text
  // does not begin with the fallback. The wording itself depends on the system's language and is
  // not compared.
  EXPECT_NE(known.rfind("OLE error", 0), 0u) << "the system has a text for E_OUTOFMEMORY";
  const char last = known.back();
  EXPECT_TRUE(last != '.' && last != ' ' && last != '\n' && last != '\r') << known;
}

// The export barrier: a failure leaves as the library's structured exception
// once the call's objects are gone; a success returns the body's value.
// What is alive when the library raises, seen from a handler that runs first.
LONG g_referencesAtRaise = -1;
// A vectored handler gets no context argument, so the object to watch is passed through a global;
// null turns the count off.
const FakeDispatch* g_watchedObject = nullptr;

LONG CALLBACK NoteReferencesAtRaise(EXCEPTION_POINTERS* pointers) {
  if (pointers->ExceptionRecord->ExceptionCode == PYLIX_EXCEPTION_CODE && g_watchedObject) {
    g_referencesAtRaise = g_watchedObject->outstandingReferences();
  }
  // Passing the exception on lets the handler of CatchStructured, next in the chain, still land
  // it.
  return EXCEPTION_CONTINUE_SEARCH;
}

TEST_F(CallFrameTest, ExportRaisesTheLibraryExceptionAfterReleasingEverything) {
  dispatch.respond = [](Invocation&, VARIANT*, EXCEPINFO*, UINT*) { return E_ACCESSDENIED; };
  CatchStructured([] {});  // Its handler first, so that the one below runs before it.
  g_watchedObject = &dispatch;
  g_referencesAtRaise = -1;
  // The 1 puts this handler at the front of the chain. CatchStructured registers its own only on
  // its first call, which is why that call has to come earlier; its handler jumps away instead of
  // returning, so one behind it would never see the exception.
  PVOID noting = ::AddVectoredExceptionHandler(1, NoteReferencesAtRaise);
  const Raised raised = CatchStructured(
      [&] { Export([&](Call& call) { return call.invoke("m", Text{"held"}, Reply{}).asInt(); }); });
  ::RemoveVectoredExceptionHandler(noting);
  // Reset before the first ASSERT, which can leave the test early and would keep the global
  // pointing at this test's object.
  g_watchedObject = nullptr;
  const LONG referencesAtRaise = g_referencesAtRaise;
  ASSERT_TRUE(raised.raised);
  EXPECT_FALSE(raised.cppExceptionInFlight) << "raised from inside the catch block";
  EXPECT_EQ(raised.code, PYLIX_EXCEPTION_CODE);
  // Only this bit is compared, because the system may set other flags of its own.
  EXPECT_EQ(raised.flags & EXCEPTION_NONCONTINUABLE, static_cast<DWORD>(EXCEPTION_NONCONTINUABLE));
  EXPECT_EQ(raised.parameterCount, static_cast<DWORD>(PYLIX_EXCEPTION_PARAM_COUNT));
  EXPECT_EQ(raised.kind, static_cast<ULONG_PTR>(PYLIX_FAILURE_AUTOMATION));
  EXPECT_EQ(raised.hr, E_ACCESSDENIED);
  EXPECT_EQ(raised.message, AutomationErrorMessage(E_ACCESSDENIED));
  // Zero proves two things: the noting handler ran, as the count would otherwise still be -1, and
  // the object had been released before the raise.
  EXPECT_EQ(referencesAtRaise, 0);

  dispatch.respond = nullptr;
  int32_t returned = 0;
  // The success path: nothing is raised, and the body's 41 comes back through Export unchanged.
  EXPECT_FALSE(CatchStructured([&] { returned = Export([](Call&) { return 41; }); }).raised);
  EXPECT_EQ(returned, 41);
}

TEST_F(CallFrameTest, ExportTurnsOtherCppExceptionsIntoResourceFailures) {
  // bad_alloc is not a Failure, so this takes the barrier's path for foreign exceptions, which
  // must still end in the library's structured exception, here with E_OUTOFMEMORY.
  const Raised raised =
      CatchStructured([] { Export([](Call&) -> int { throw std::bad_alloc(); }); });
  ASSERT_TRUE(raised.raised);
  EXPECT_EQ(raised.kind, static_cast<ULONG_PTR>(PYLIX_FAILURE_RESOURCE));
  EXPECT_EQ(raised.hr, E_OUTOFMEMORY);
}

}  // namespace
