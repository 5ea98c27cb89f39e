// The board-feature exports (Chime, Torque, Doze, Hush) against the scripted
// in-process service.
#include <cstring>

#include "tests/unit/export_fixture.h"

namespace {

using namespace testing_support;

class FeaturesTest : public ExportTest {};

Answer Text(const wchar_t* text) {
  Answer answer;
  answer.resultType = VT_BSTR;
  answer.resultText = text;
  return answer;
}

Answer LeavesIn(UINT slot, LONG value, Answer answer) {
  answer.leaves[slot] = value;
  return answer;
}

TEST_F(FeaturesTest, WhatEachExportSendsAndReturns) {
  UINT32 value = 6;
  UINT32 a = 1, b = 2, c3 = 3;
  const Answer trueAnswer = Returns(VT_BOOL, VARIANT_TRUE);
  const Answer five = Returns(VT_I4, 5);
  const Answer empty;
  const std::vector<CrossingCase> cases = {
      {"ChimeInit sends no argument", [] { return ChimeInit(); }, trueAnswer, "iChime_Init()", 1},
      {"ChimeIsSupport", [&] { return ChimeIsSupport(&value); }, LeavesIn(1, 8, five),
       "iChime_IsSupport(UI4& 6)", 1},
      {"ChimeGetStatus of an empty result", [&] { return ChimeGetStatus(&value); }, empty,
       "iChime_GetStatus(UI4& 8)", 0},
      {"ChimeSetStatus", [] { return ChimeSetStatus(0xFFFFFFFF); }, Returns(VT_BOOL, 0),
       "iChime_SetStatus(UI4 4294967295)", 0},
      {"ChimeGetInfo keeps its integer result",
       [&] { return ChimeGetInfo(4, nullptr, 0, &a, &b, &c3); },
       [] {
         Answer x = Returns(VT_I4, -1);
         x.reply = Bytes8{};
         x.leaves = {{4, 10}, {5, 20}, {6, 30}};
         return x;
       }(),
       "iChime_GetInfo(UI4 4; VARIANT& EMPTY; UI4 0; UI4& 1; UI4& 2; UI4& 3)", -1},
      {"TorqueInit", [] { return TorqueInit(); }, Returns(VT_I4, 2), "iTQ_Init()", 1},
      {"TorqueGetLevel", [&] { return TorqueGetLevel(&value); }, LeavesIn(1, 3, trueAnswer),
       "iTQ_GetLevel(UI4& 8)", 1},
      {"TorqueSetLevel", [] { return TorqueSetLevel(7); }, Returns(VT_BOOL, 0),
       "iTQ_SetLevel(UI4 7)", 0},
      {"TorqueIsSupport", [&] { return TorqueIsSupport(&value); }, trueAnswer,
       "iTQ_IsSupport(UI4& 3)", 1},
      {"TorqueCheckOC", [&] { return TorqueCheckOC(&value); }, empty, "iTQ_CheckOC(UI4& 3)", 0},
      {"TorqueCheckReboot", [&] { return TorqueCheckReboot(2, &value); },
       LeavesIn(2, 1, Returns(VT_I4, -1)), "iTQ_CheckReboot(UI4 2; UI4& 3)", 1},
      {"DozeInit", [] { return DozeInit(); }, empty, "iDZ_Init()", 0},
      {"DozeIsSupport", [&] { return DozeIsSupport(&value); }, trueAnswer,
       "iDZ_IsSupport(UI4& 1)", 1},
      {"DozeCheckReboot", [&] { return DozeCheckReboot(&value); }, Returns(VT_I4, 9),
       "iDZ_CheckReboot(UI4& 1)", 1},
      {"HushIsSupport", [&] { return HushIsSupport(&value); }, Returns(VT_BOOL, 0),
       "iHS_IsSupport(UI4& 1)", 0},
      {"HushCheckReboot", [&] { return HushCheckReboot(0, &value); }, LeavesIn(2, 0, five),
       "iHS_CheckReboot(UI4 0; UI4& 1)", 1},
      // The switching exports return nothing and accept any result.
      {"DozeEnable", [] { DozeEnable(); return 0; }, Text(L"?"), "iDZ_Enable()", 0},
      {"DozeDisable", [] { DozeDisable(); return 0; }, Text(L"?"), "iDZ_Disable()", 0},
      {"DozeWake", [] { DozeWake(); return 0; }, Text(L"?"), "iDZ_Wake()", 0},
      {"DozeSleep", [] { DozeSleep(); return 0; }, Text(L"?"), "iDZ_Sleep()", 0},
      {"DozeSound", [] { DozeSound(1); return 0; }, Text(L"?"), "iDZ_Sound(BOOL -1)", 0},
      {"DozeScreen", [] { DozeScreen(0); return 0; }, Text(L"?"), "iDZ_Screen(BOOL 0)", 0},
      {"HushWake", [] { HushWake(); return 0; }, Text(L"?"), "iHS_Wake()", 0},
      {"HushSleep ignores reserved", [] { HushSleep(0xDEADBEEF); return 0; }, Text(L"?"),
       "iHS_Sleep()", 0},
  };
  expectCrossings(cases);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(a, 10u);
  EXPECT_EQ(b, 20u);
  EXPECT_EQ(c3, 30u);
}

TEST_F(FeaturesTest, ChimeRecordReadsCopyTheirSizeAndFoldTheResult) {
  struct Case {
    const char* name;
    std::function<int64_t(void*)> call;
    std::size_t copied;
    LONG result;
    int64_t returns;
  };
  UINT32 a = 0, b = 0, c3 = 0;
  const std::vector<Case> cases = {
      {"play status, 5", [](void* p) { return ChimeGetPlayStatus(p); }, 24, 5, 1},
      {"play status, -1", [](void* p) { return ChimeGetPlayStatus(p); }, 24, -1, 1},
      {"play status, 0 copies all the same", [](void* p) { return ChimeGetPlayStatus(p); }, 24, 0, 0},
      {"time setting, 5", [](void* p) { return ChimeGetTimeSetting(p); }, 12, 5, 1},
      {"time setting, 0", [](void* p) { return ChimeGetTimeSetting(p); }, 12, 0, 0},
      {"info block, 5", [&](void* p) { return ChimeGetInfo(1, p, 40, &a, &b, &c3); }, 40, 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer answer = Returns(VT_I4, c.result);
    answer.reply = PatternBytes(64);
    serviceAnswers(answer);
    Bytes8 buffer(64, kUntouched);
    int64_t returned = -1;
    const Raised raised = CatchStructured([&] { returned = c.call(buffer.data()); });
    ASSERT_FALSE(raised.raised) << raised.message;
    EXPECT_EQ(returned, c.returns);
    EXPECT_EQ(Bytes8(buffer.begin(), buffer.begin() + c.copied), PatternBytes(c.copied));
    EXPECT_EQ(Bytes8(buffer.begin() + c.copied, buffer.end()), Bytes8(64 - c.copied, kUntouched));
  }
}

TEST_F(FeaturesTest, ChimeRecordWritesSendOneByteMore) {
  const Bytes8 play = PatternBytes(24, 0x61);
  const Bytes8 time = PatternBytes(12, 0x31);
  struct Case {
    const char* name;
    std::function<int64_t()> call;
    const Bytes8& record;
  };
  const std::vector<Case> cases = {
      {"play status", [&] { return ChimeSetPlayStatus(play.data()); }, play},
      {"time setting", [&] { return ChimeSetTimeSetting(time.data()); }, time},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes8 arrived;
    dispatch.respond = [&](Invocation& call, VARIANT* result, EXCEPINFO*, UINT*) {
      SAFEARRAY* array = call.slots[0]->parray;
      const uint8_t* data = static_cast<const uint8_t*>(array->pvData);
      arrived.assign(data, data + array->rgsabound[0].cElements);
      result->vt = VT_BOOL;
      result->boolVal = VARIANT_TRUE;
      return S_OK;
    };
    EXPECT_EQ(c.call(), 1);
    ASSERT_EQ(arrived.size(), c.record.size() + 1);
    EXPECT_EQ(Bytes8(arrived.begin(), arrived.end() - 1), c.record);
    EXPECT_EQ(arrived.back(), 0);
  }
}

TEST_F(FeaturesTest, ChimeFailuresCopyNothing) {
  UINT32 a = 0;
  struct Case {
    const char* name;
    std::function<void(void*)> call;
    Answer answer;
    ULONG_PTR kind;
  };
  const std::vector<Case> cases = {
      {"info with size 0 still needs an array",
       [&](void* p) { ChimeGetInfo(1, p, 0, &a, &a, &a); }, Returns(VT_I4, 1),
       PYLIX_FAILURE_VARIANT},
      {"play status reply short", [](void* p) { ChimeGetPlayStatus(p); },
       [] {
         Answer x = Returns(VT_I4, 1);
         x.reply = Bytes8(23, 1);
         return x;
       }(),
       PYLIX_FAILURE_CONTRACT},
      {"time setting result unconvertible", [](void* p) { ChimeGetTimeSetting(p); },
       [] {
         Answer x = Text(L"soon");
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

TEST_F(FeaturesTest, DozeSwitchesLookAtTheLowByteOnly) {
  auto sound = CalledAs<void(WINAPI*)(UINT32)>(&DozeSound);
  auto screen = CalledAs<void(WINAPI*)(UINT32)>(&DozeScreen);
  for (auto [word, expected] : {std::pair<UINT32, const char*>{256, "BOOL 0"}, {0xFFFFFF00, "BOOL 0"},
                            {1, "BOOL -1"}, {0x180, "BOOL -1"}}) {
    SCOPED_TRACE(word);
    dispatch.invocations.clear();
    sound(word);
    screen(word);
    EXPECT_EQ(sent(), (std::vector<std::string>{std::string("iDZ_Sound(") + expected + ")",
                                                std::string("iDZ_Screen(") + expected + ")"}));
  }
}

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
