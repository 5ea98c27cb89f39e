// The board-feature exports (Chime, Torque, Doze, Hush) against the scripted
// in-process service.
#include <cstring>
#include <string>

#include "tests/support/seam/export_fixture.h"

namespace {

using namespace testing_support;

// Checks the exports in both directions: the text of the invocation that reaches the service, and
// the return value, by-reference variables and buffers that come back. Table rows pair one call
// with one scripted Answer, and either expectCrossings or a loop in the test plays them. Record
// reads, record writes, failures and flag arguments have tests of their own, because they need a
// buffer, a responder that looks into the array, or a caller with a different signature. Failures
// leave an export as structured exceptions, which CatchStructured turns into a Raised value to
// compare.
class FeaturesTest : public ExportTest {};

// A result that is not a number: it must fail where an export converts its result, and must go
// unnoticed where an export ignores it.
Answer Text(const wchar_t* text) {
  Answer answer;
  answer.resultType = VT_BSTR;
  answer.resultText = text;
  return answer;
}

// Takes the answer by value, so a row can extend the shared trueAnswer or five without changing it
// for the others. Slots count the method's arguments from 1: TorqueGetLevel has its variable in
// slot 1, TorqueCheckReboot in slot 2, behind the UI4 2.
Answer LeavesIn(UINT slot, LONG value, Answer answer) {
  answer.leaves[slot] = value;
  return answer;
}

// Each row's own by-reference variable: it starts as kSentinel and must hold
// `expected` after the call (kSentinel when the service leaves nothing).
constexpr UINT32 kSentinel = kUntouchedVariable;
// The invocation text shows a by-reference argument with the value it held on arrival, so this is
// the sentinel as the service sees it.
const std::string kSentinelText = "UI4& " + std::to_string(kUntouchedVariable);

// Wraps an export with a by-reference variable into the argument-free call that a CrossingCase
// holds. The variable is made inside the lambda, so each run starts from the sentinel, and it is
// checked before the return value is passed on for its own comparison.
std::function<int64_t()> WithVariable(std::function<int64_t(UINT32*)> call, UINT32 expected) {
  return [call, expected] {
    UINT32 variable = kSentinel;
    const int64_t returned = call(&variable);
    EXPECT_EQ(variable, expected) << "the by-reference variable after the call";
    return returned;
  };
}

// The variable comes last; earlier arguments are passed with their own separator.
// Sent("iTQ_CheckReboot", "UI4 2; ") gives iTQ_CheckReboot(UI4 2; followed by the sentinel text
// and the closing bracket.
std::string Sent(const std::string& method, const std::string& before = "") {
  return method + "(" + before + kSentinelText + ")";
}

// A row holds a name, the call, the scripted answer, the expected invocation text and the expected
// return. Exports that answer yes or no fold their result: 5, 2, 9, -1 and VARIANT_TRUE come back
// as 1, false and an empty result as 0.
TEST_F(FeaturesTest, WhatEachExportSendsAndReturns) {
  const Answer trueAnswer = Returns(VT_BOOL, VARIANT_TRUE);
  const Answer five = Returns(VT_I4, 5);
  const Answer empty;
  const std::vector<CrossingCase> cases = {
      {"ChimeInit sends no argument", [] { return ChimeInit(); }, trueAnswer, "iChime_Init()", 1},
      {"ChimeIsSupport", WithVariable([](UINT32* v) { return ChimeIsSupport(v); }, 8),
       LeavesIn(1, 8, five), Sent("iChime_IsSupport"), 1},
      {"ChimeGetStatus of an empty result",
       WithVariable([](UINT32* v) { return ChimeGetStatus(v); }, kSentinel), empty,
       Sent("iChime_GetStatus"), 0},
      {"ChimeSetStatus", [] { return ChimeSetStatus(0xFFFFFFFF); }, Returns(VT_BOOL, 0),
       "iChime_SetStatus(UI4 4294967295)", 0},
      {"ChimeGetInfo keeps its integer result",
       [] {
         // Start values and left values all differ, so two variables swapped on the way in or on
         // the way back would show.
         UINT32 first = 1, second = 2, third = 3;
         const INT32 returned = ChimeGetInfo(4, nullptr, 0, &first, &second, &third);
         EXPECT_EQ(first, 10u);
         EXPECT_EQ(second, 20u);
         EXPECT_EQ(third, 30u);
         return returned;
       },
       [] {
         // Not folded like the others: -1 must come back as -1, not as 1.
         Answer answer = Returns(VT_I4, -1);
         // An array without elements is still an array. With no reply at all the same call fails,
         // as ChimeFailuresCopyNothing shows.
         answer.reply = Bytes8{};
         // The three variables follow the UI4, the VARIANT and the size, hence slots 4 to 6.
         answer.leaves = {{4, 10}, {5, 20}, {6, 30}};
         return answer;
       }(),
       "iChime_GetInfo(UI4 4; VARIANT& EMPTY; UI4 0; UI4& 1; UI4& 2; UI4& 3)", -1},
      {"TorqueInit", [] { return TorqueInit(); }, Returns(VT_I4, 2), "iTQ_Init()", 1},
      {"TorqueGetLevel", WithVariable([](UINT32* v) { return TorqueGetLevel(v); }, 3),
       LeavesIn(1, 3, trueAnswer), Sent("iTQ_GetLevel"), 1},
      {"TorqueSetLevel", [] { return TorqueSetLevel(7); }, Returns(VT_BOOL, 0),
       "iTQ_SetLevel(UI4 7)", 0},
      {"TorqueIsSupport", WithVariable([](UINT32* v) { return TorqueIsSupport(v); }, kSentinel),
       trueAnswer, Sent("iTQ_IsSupport"), 1},
      {"TorqueCheckOC", WithVariable([](UINT32* v) { return TorqueCheckOC(v); }, kSentinel), empty,
       Sent("iTQ_CheckOC"), 0},
      {"TorqueCheckReboot", WithVariable([](UINT32* v) { return TorqueCheckReboot(2, v); }, 1),
       LeavesIn(2, 1, Returns(VT_I4, -1)), Sent("iTQ_CheckReboot", "UI4 2; "), 1},
      {"DozeInit", [] { return DozeInit(); }, empty, "iDZ_Init()", 0},
      {"DozeIsSupport", WithVariable([](UINT32* v) { return DozeIsSupport(v); }, kSentinel),
       trueAnswer, Sent("iDZ_IsSupport"), 1},
      {"DozeCheckReboot", WithVariable([](UINT32* v) { return DozeCheckReboot(v); }, kSentinel),
       Returns(VT_I4, 9), Sent("iDZ_CheckReboot"), 1},
      {"HushIsSupport", WithVariable([](UINT32* v) { return HushIsSupport(v); }, kSentinel),
       Returns(VT_BOOL, 0), Sent("iHS_IsSupport"), 0},
      {"HushCheckReboot", WithVariable([](UINT32* v) { return HushCheckReboot(0, v); }, 0),
       LeavesIn(2, 0, five), Sent("iHS_CheckReboot", "UI4 0; "), 1},
      // The switching exports return nothing and accept any result.
      // clang-format off
      {"DozeEnable", [] { DozeEnable(); return 0; }, Text(L"?"), "iDZ_Enable()", 0},
      {"DozeDisable", [] { DozeDisable(); return 0; }, Text(L"?"), "iDZ_Disable()", 0},
      {"DozeWake", [] { DozeWake(); return 0; }, Text(L"?"), "iDZ_Wake()", 0},
      {"DozeSleep", [] { DozeSleep(); return 0; }, Text(L"?"), "iDZ_Sleep()", 0},
      {"DozeSound", [] { DozeSound(1); return 0; }, Text(L"?"), "iDZ_Sound(BOOL -1)", 0},
      {"DozeScreen", [] { DozeScreen(0); return 0; }, Text(L"?"), "iDZ_Screen(BOOL 0)", 0},
      {"HushWake", [] { HushWake(); return 0; }, Text(L"?"), "iHS_Wake()", 0},
      {"HushSleep ignores reserved", [] { HushSleep(0xDEADBEEF); return 0; }, Text(L"?"),
       "iHS_Sleep()", 0},
      // clang-format on
  };
  expectCrossings(cases);
}

// The copied size is fixed at 24 bytes for the play status and 12 for the time setting, and is the
// caller's own 40 for the info block. The copy does not depend on the result: 0 copies as well.
TEST_F(FeaturesTest, ChimeRecordReadsCopyTheirSizeAndFoldTheResult) {
  struct Case {
    const char* name;
    std::function<int64_t(void*)> call;
    // Bytes that must arrive at the start of the buffer; the rest of its 64 bytes must keep
    // kUntouched.
    std::size_t copied;
    LONG result;
    int64_t returns;
  };
  UINT32 first = 0, second = 0, third = 0;
  const std::vector<Case> cases = {
      // clang-format off
      {"play status, 5", [](void* p) { return ChimeGetPlayStatus(p); }, 24, 5, 1},
      {"play status, -1", [](void* p) { return ChimeGetPlayStatus(p); }, 24, -1, 1},
      {"play status, 0 copies all the same", [](void* p) { return ChimeGetPlayStatus(p); }, 24, 0, 0},
      {"time setting, 5", [](void* p) { return ChimeGetTimeSetting(p); }, 12, 5, 1},
      {"time setting, 0", [](void* p) { return ChimeGetTimeSetting(p); }, 12, 0, 0},
      {"info block, 5", [&](void* p) { return ChimeGetInfo(1, p, 40, &first, &second, &third); }, 40, 5, 5},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer answer = Returns(VT_I4, c.result);
    // Longer than each row's record, so a read that went by the reply's length would write past
    // the expected size.
    answer.reply = PatternBytes(64);
    serviceAnswers(answer);
    Bytes8 buffer(64, kUntouched);
    // No row expects -1, so a result that was never stored cannot pass.
    int64_t returned = -1;
    const Raised raised = CatchStructured([&] { returned = c.call(buffer.data()); });
    ASSERT_FALSE(raised.raised) << raised.message;
    EXPECT_EQ(returned, c.returns);
    EXPECT_EQ(Bytes8(buffer.begin(), buffer.begin() + c.copied), PatternBytes(c.copied));
    EXPECT_EQ(Bytes8(buffer.begin() + c.copied, buffer.end()), Bytes8(64 - c.copied, kUntouched));
  }
}

// The array that crosses holds the record and one zero byte behind it: 24 bytes arrive as 25, and
// 12 as 13.
TEST_F(FeaturesTest, ChimeRecordWritesSendOneByteMore) {
  const Bytes8 play = PatternBytes(24, 0x61);
  const Bytes8 time = PatternBytes(12, 0x31);
  struct Case {
    const char* name;
    std::function<int64_t()> call;
    // Refers to a local of the test, which has to outlive the cases.
    const Bytes8& record;
  };
  const std::vector<Case> cases = {
      {"play status", [&] { return ChimeSetPlayStatus(play.data()); }, play},
      {"time setting", [&] { return ChimeSetTimeSetting(time.data()); }, time},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes8 arrived;
    // Copies the bytes out during the call, so the checks below do not depend on how long the
    // array lives.
    dispatch.respond = [&](Invocation& call, VARIANT* result, EXCEPINFO*, UINT*) {
      // Here slots count from 0, whereas the leaves of an Answer count from 1. Reading parray
      // requires the array to be passed by value.
      SAFEARRAY* array = call.slots[0]->parray;
      const uint8_t* data = static_cast<const uint8_t*>(array->pvData);
      arrived.assign(data, data + array->rgsabound[0].cElements);
      result->vt = VT_BOOL;
      result->boolVal = VARIANT_TRUE;
      return S_OK;
    };
    EXPECT_EQ(c.call(), 1);
    // Fatal, because end() - 1 and back() below need at least one byte.
    ASSERT_EQ(arrived.size(), c.record.size() + 1);
    EXPECT_EQ(Bytes8(arrived.begin(), arrived.end() - 1), c.record);
    EXPECT_EQ(arrived.back(), 0);
  }
}

// Each row breaks one condition. A missing array or an unconvertible result is a VARIANT failure;
// a short reply or a null pointer is a CONTRACT failure.
TEST_F(FeaturesTest, ChimeFailuresCopyNothing) {
  UINT32 a = 0;
  struct Case {
    const char* name;
    std::function<void(void*)> call;
    Answer answer;
    ULONG_PTR kind;
  };
  const std::vector<Case> cases = {
      {"info with size 0 still needs an array", [&](void* p) { ChimeGetInfo(1, p, 0, &a, &a, &a); },
       Returns(VT_I4, 1), PYLIX_FAILURE_VARIANT},
      {"play status reply short", [](void* p) { ChimeGetPlayStatus(p); },
       [] {
         Answer x = Returns(VT_I4, 1);
         // One byte less than the 24 of a play status.
         x.reply = Bytes8(23, 1);
         return x;
       }(),
       PYLIX_FAILURE_CONTRACT},
      {"time setting result unconvertible", [](void* p) { ChimeGetTimeSetting(p); },
       [] {
         Answer x = Text(L"soon");
         // The 12 bytes are the right length, so only the text result can fail the call, and the
         // record must then stay uncopied.
         x.reply = Bytes8(12, 1);
         return x;
       }(),
       PYLIX_FAILURE_VARIANT},
      {"info into a null buffer", [&](void*) { ChimeGetInfo(1, nullptr, 8, &a, &a, &a); },
       [] {
         Answer x = Returns(VT_I4, 1);
         x.reply = Bytes8(8, 1);
         return x;
       }(),
       PYLIX_FAILURE_CONTRACT},
      {"null by-reference value", [](void*) { TorqueGetLevel(nullptr); }, Returns(VT_BOOL, -1),
       PYLIX_FAILURE_CONTRACT},
      {"null play status to write", [](void*) { ChimeSetPlayStatus(nullptr); },
       Returns(VT_BOOL, -1), PYLIX_FAILURE_CONTRACT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    serviceAnswers(c.answer);
    Bytes8 buffer(64, kUntouched);
    const Raised raised = CatchStructured([&] { c.call(buffer.data()); });
    ASSERT_TRUE(raised.raised);
    EXPECT_EQ(raised.kind, c.kind) << raised.message;
    EXPECT_EQ(buffer, Bytes8(64, kUntouched));
  }
}

// Calls through a UINT32 signature, so the bytes above the flag arrive as given. 256 is 0x100 with
// a low byte of 0 and counts as off; 0x180 has the low byte 0x80 and counts as on, sent as BOOL
// -1.
TEST_F(FeaturesTest, DozeSwitchesLookAtTheLowByteOnly) {
  auto sound = CalledAs<void(WINAPI*)(UINT32)>(&DozeSound);
  auto screen = CalledAs<void(WINAPI*)(UINT32)>(&DozeScreen);
  // Only the first element names the pair type; the braced ones after it have no type of their own
  // and take it from there.
  for (auto [word, expected] : {std::pair<UINT32, const char*>{256, "BOOL 0"},
                                {0xFFFFFF00, "BOOL 0"},
                                {1, "BOOL -1"},
                                {0x180, "BOOL -1"}}) {
    SCOPED_TRACE(word);
    // Leaves only this word's two calls for the comparison.
    dispatch.invocations.clear();
    sound(word);
    screen(word);
    EXPECT_EQ(sent(), (std::vector<std::string>{std::string("iDZ_Sound(") + expected + ")",
                                                std::string("iDZ_Screen(") + expected + ")"}));
  }
}

// Ignoring the result does not mean ignoring the invocation: a failed HRESULT still raises, and
// the exception carries it unchanged.
TEST_F(FeaturesTest, AFailingSwitchStillFails) {
  Answer failing;
  failing.hr = E_ACCESSDENIED;
  serviceAnswers(failing);
  const Raised raised = CatchStructured([] { HushWake(); });
  ASSERT_TRUE(raised.raised);
  EXPECT_EQ(raised.kind, static_cast<ULONG_PTR>(PYLIX_FAILURE_AUTOMATION));
  EXPECT_EQ(raised.hr, E_ACCESSDENIED);
}

}  // namespace
