// The monitoring exports (items, sensors, CPU, overclocking, KICK) against the
// scripted in-process service: what crosses, what comes back, what is copied.
#include <cstring>

#include "tests/support/seam/export_fixture.h"

namespace {

using namespace testing_support;

// Sends the item, sensor, CPU, OC and KICK exports through the fake dispatch and checks the
// argument text, the result and each byte of the caller's memory. Calls without buffers go through
// expectCrossings; name lists, block reads and block writes have loops that prepare an answer or a
// responder, call, and compare. Buffers start out filled with kUntouched, which shows both a write
// past the end and a write by a call that failed. The expected sizes rest on fixed records: 30
// bytes for a name, 136 for a sensor, 80 for an OC or KICK entry.
class MonitorTest : public ExportTest {};

// The map goes from argument slot, counted from 1, to the value the service leaves there; slots
// not named keep what the caller sent. Without a reply no array comes back, which a read without a
// buffer accepts and a read with one reports as a VARIANT failure.
Answer Leaves(std::map<UINT, LONG> leaves, LONG result = 0, std::optional<Bytes8> reply = {}) {
  Answer answer = Returns(VT_I4, result);
  answer.leaves = std::move(leaves);
  answer.reply = std::move(reply);
  return answer;
}

// Each row owns its variables: what they hold is sent, and what the service
// leaves in them is checked in the row.
TEST_F(MonitorTest, WhatEachExportSendsAndReturns) {
  // Integer results come back unchanged, negative ones included; SPAPI_CheckItemSupport alone
  // folds, so that VT_BOOL -1 and VT_I4 5 both give 1. An OC or KICK write of nothing still sends
  // an array of one zero byte, the byte that follows the records in other writes as well.
  const std::vector<CrossingCase> cases = {
      {"GetList sends 0 whatever reserved holds",
       [] {
         char** none = nullptr;
         // The table is null but the address of its variable is not. That is accepted: the call
         // returns the 6 although no array came back.
         return SPAPI_GENERAL_GetList(2, &none, 0xDEADBEEF);
       },
       Returns(VT_I4, 6), "iGetList(UI4 2; VARIANT& EMPTY; I4 0)", 6},
      {"polling on", [] { return SPAPI_GENERAL_ActivateDataPolling(-1, 1); }, Returns(VT_I4, 2),
       "iActivateDataPolling(I4 -1; BOOL -1)", 2},
      {"polling off", [] { return SPAPI_GENERAL_ActivateDataPolling(3, 0); }, Returns(VT_I4, 0),
       "iActivateDataPolling(I4 3; BOOL 0)", 0},
      {"item value is left, the result returned",
       [] {
         // By-reference values travel both ways: 17 is sent, and 4321 is what the service leaves.
         INT32 value = 17;
         const INT32 returned = SPAPI_GetItemCurrentValue(0x80000000u, &value);
         EXPECT_EQ(value, 4321);
         return returned;
       },
       Leaves({{2, 4321}}, 1), "iGetItemData(UI4 2147483648; I4& 17)", 1},
      {"item supported (-1)", [] { return SPAPI_CheckItemSupport(7); }, Returns(VT_BOOL, -1),
       "iCheckItemSupport(UI4 7)", 1},
      {"item supported (5)", [] { return SPAPI_CheckItemSupport(7); }, Returns(VT_I4, 5),
       "iCheckItemSupport(UI4 7)", 1},
      {"item not supported", [] { return SPAPI_CheckItemSupport(8); }, Returns(VT_BOOL, 0),
       "iCheckItemSupport(UI4 8)", 0},
      {"sensor read without buffer",
       [] {
         INT32 count = 4;
         // A name crosses with its terminating NUL counted, so CPU becomes a BSTR of length 4. A
         // null name, in the next row, becomes one of length 0.
         const INT32 returned = SPAPI_SENSOR_GetData("CPU", nullptr, &count);
         EXPECT_EQ(count, 2);
         return returned;
       },
       Leaves({{3, 2}}, -4), "iSENSOR_GetData(BSTR[4] CPU\\0; VARIANT& EMPTY; I4& 4)", -4},
      {"sensor read of a null name",
       [] {
         INT32 count = 2;
         const INT32 returned = SPAPI_SENSOR_GetData(nullptr, nullptr, &count);
         EXPECT_EQ(count, 2) << "left as it was";
         return returned;
       },
       Leaves({}, 0), "iSENSOR_GetData(BSTR[0] ; VARIANT& EMPTY; I4& 2)", 0},
      {"sensor status with the top bit set", [] { return int64_t{SPAPI_SENSOR_GetStatus()}; },
       Returns(VT_UI4, static_cast<LONG>(0x80000001u)), "iSENSOR_GetStatus()", 0x80000001u},
      {"OC read without buffer",
       [] {
         INT32 count = 2;
         UINT32 option = 9;
         const INT32 returned = SPAPI_OC_GetData(nullptr, &count, &option);
         EXPECT_EQ(count, 3);
         EXPECT_EQ(option, 0xFFFFu);
         return returned;
       },
       Leaves({{2, 3}, {3, 0xFFFF}}, 5), "iOC_GetData(VARIANT& EMPTY; I4& 2; UI4& 9)", 5},
      {"KICK read without buffer",
       [] {
         INT32 count = 3;
         UINT32 option = 65535;
         const INT32 returned = SPAPI_KICK_GetData(nullptr, &count, &option);
         EXPECT_EQ(count, 1);
         EXPECT_EQ(option, 65535u) << "left as it was";
         return returned;
       },
       Leaves({{2, 1}}, -2), "iKICK_GetData(VARIANT& EMPTY; I4& 3; UI4& 65535)", -2},
      {"OC write of nothing still calls", [] { return SPAPI_OC_SetData(nullptr, 0, 4); },
       Returns(VT_I4, 8), "iOC_SetData(UI1[1] 00; I4 0; UI4 4)", 8},
      {"KICK write of nothing still calls", [] { return SPAPI_KICK_SetData(nullptr, 0, 0); },
       Returns(VT_I4, 0), "iKICK_SetData(UI1[1] 00; I4 0; UI4 0)", 0},
  };
  expectCrossings(cases);
}

// 0x100 and 0xFFFFFF00 end in a zero byte and count as off; 0x201 ends in 1 and counts as on.
TEST_F(MonitorTest, OnlyTheLowByteOfAFlagCounts) {
  // Called as a caller that leaves garbage in the upper bytes would call it.
  auto polling = CalledAs<INT32(WINAPI*)(INT32, UINT32)>(&SPAPI_GENERAL_ActivateDataPolling);
  for (auto [word, expected] : {std::pair<UINT32, const char*>{0x100, "BOOL 0"},
                                {0xFFFFFF00, "BOOL 0"},
                                {1, "BOOL -1"},
                                {255, "BOOL -1"},
                                {0x201, "BOOL -1"}}) {
    SCOPED_TRACE(word);
    dispatch.invocations.clear();
    polling(0, word);
    // Fatal, because the next line reads the first entry.
    ASSERT_EQ(dispatch.invocations.size(), 1u);
    EXPECT_EQ(dispatch.invocations[0].arguments, std::string("I4 0; ") + expected);
  }
}

TEST_F(MonitorTest, NamesAreCopiedUpToTheirFirstNulAndPaddedTo30Bytes) {
  // Entries lie 30 bytes apart without separators. The fourth is beyond the scripted count of 3
  // and must not be delivered.
  Bytes8 reply(4 * 30, 0);
  std::memcpy(&reply[0], "CPU", 3);
  // 26 letters and 4 digits fill the entry completely, so there is no NUL to stop at and none may
  // be added.
  std::memcpy(&reply[30], "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", 30);
  // The bytes behind the NUL must not reach the caller, who gets zeros in their place.
  std::memcpy(&reply[60], "Fan\0junk", 8);
  reply.push_back(0x77);  // A longer reply: only count x 30 bytes are read.
  Answer answer = Returns(VT_I4, 3);
  answer.reply = reply;
  serviceAnswers(answer);
  // The fourth buffer is not in the table. It lies directly behind the third, so a write that ran
  // over would change it.
  char buffers[4][30];
  std::memset(buffers, kUntouched, sizeof buffers);
  char* table[3] = {buffers[0], buffers[1], buffers[2]};
  // The export takes the address of the variable that holds the table, not the table itself.
  char** tableVariable = table;

  EXPECT_EQ(SPAPI_GENERAL_GetList(1, &tableVariable, 0), 3);
  // The explicit length of 30 makes the comparison include the padding instead of ending at the
  // first NUL.
  EXPECT_EQ(std::string(buffers[0], 30), std::string("CPU") + std::string(27, '\0'));
  EXPECT_EQ(std::string(buffers[1], 30), "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123") << "no terminator";
  EXPECT_EQ(std::string(buffers[2], 30), std::string("Fan") + std::string(27, '\0'));
  EXPECT_EQ(std::string(buffers[3], 30), std::string(30, static_cast<char>(kUntouched)));
}

// The scripted result is also the number of names, so 2 calls for 60 reply bytes and 59 are too
// few. A count of 0 copies nothing but still fails when no array came back.
TEST_F(MonitorTest, NameListFailuresWriteNoBuffer) {
  struct Case {
    const char* name;
    LONG count;
    std::optional<Bytes8> reply;
    bool nullTableVariable;
    bool nullBuffer;
    ULONG_PTR kind;
  };
  const Case cases[] = {
      {"count 0 still needs an array", 0, std::nullopt, false, false, PYLIX_FAILURE_VARIANT},
      {"reply shorter than count x 30", 2, Bytes8(59, 'x'), false, false, PYLIX_FAILURE_CONTRACT},
      {"negative count", -1, Bytes8(60, 'x'), false, false, PYLIX_FAILURE_CONTRACT},
      {"null table variable address", 2, Bytes8(60, 'x'), true, false, PYLIX_FAILURE_CONTRACT},
      {"null buffer in the table", 2, Bytes8(60, 'x'), false, true, PYLIX_FAILURE_CONTRACT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer answer = Returns(VT_I4, c.count);
    answer.reply = c.reply;
    serviceAnswers(answer);
    char first[30];
    std::memset(first, kUntouched, sizeof first);
    // Both entries lead to the same buffer, so one comparison covers the table. With nullBuffer
    // the first entry remains usable and must stay untouched all the same, so the call has to fail
    // before it writes the first name.
    char* table[2] = {first, c.nullBuffer ? nullptr : first};
    char** tableVariable = table;
    const Raised raised = CatchStructured(
        [&] { SPAPI_GENERAL_GetList(0, c.nullTableVariable ? nullptr : &tableVariable, 0); });
    ASSERT_TRUE(raised.raised);
    EXPECT_EQ(raised.kind, c.kind) << raised.message;
    EXPECT_EQ(std::string(first, 30), std::string(30, static_cast<char>(kUntouched)));
  }
}

// The block reads: sized by the count the service left (or the fixed record
// size), made whatever the result, nothing written behind the block.
TEST_F(MonitorTest, BlockReadsCopyExactlyTheirSize) {
  INT32 count = 0;
  UINT32 option = 0;
  struct Case {
    const char* name;
    std::function<int64_t(void* buffer)> call;
    Answer answer;
    std::size_t copied;
  };
  const std::vector<Case> cases = {
      {"sensors: 2 left, result negative",
       [&](void* b) {
         // The caller's 9 must not size the copy; the 2 that the service leaves does, even though
         // the result is negative.
         count = 9;
         return SPAPI_SENSOR_GetData("x", b, &count);
       },
       Leaves({{3, 2}}, -1), 272},
      {"OC: 3 left", [&](void* b) { return SPAPI_OC_GetData(b, &count, &option); },
       Leaves({{2, 3}}), 240},
      {"KICK: 0 left", [&](void* b) { return SPAPI_KICK_GetData(b, &count, &option); },
       Leaves({{2, 0}}), 0},
      {"CPU static, result -1", [](void* b) { return SPAPI_CPU_GetCpuStaticInfo(b); },
       Leaves({}, -1), 60},
      {"CPU dynamic", [](void* b) { return SPAPI_CPU_GetCpuDynamicInfo(b, 0xFFFFFFFF); },
       Leaves({}, 3), 152},
  };
  // A copy of the row, because its answer gets a reply below while the table is const.
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    c.answer.reply = PatternBytes(1000);  // Longer than any copy.
    serviceAnswers(c.answer);
    Bytes8 buffer(1000, kUntouched);
    int64_t returned = 0;
    const Raised raised = CatchStructured([&] { returned = c.call(buffer.data()); });
    ASSERT_FALSE(raised.raised) << raised.message;
    EXPECT_EQ(returned, c.answer.resultBits);
    EXPECT_EQ(Bytes8(buffer.begin(), buffer.begin() + c.copied),
              Bytes8(c.answer.reply->begin(), c.answer.reply->begin() + c.copied));
    EXPECT_EQ(Bytes8(buffer.begin() + c.copied, buffer.end()), Bytes8(1000 - c.copied, kUntouched));
  }
  // Belongs to the last row, CPU dynamic: 0xFFFFFFFF crosses as an unsigned value.
  EXPECT_EQ(dispatch.invocations.back().arguments, "VARIANT& EMPTY; UI4 4294967295");
}

TEST_F(MonitorTest, BlockReadFailuresLeaveTheBufferUnchanged) {
  INT32 count = 0;
  UINT32 option = 0;
  struct Case {
    const char* name;
    std::function<void(void* buffer)> call;
    Answer answer;
    ULONG_PTR kind;
  };
  // Short replies miss by a single byte: 271 for two sensors of 136, and 151 for the 152 of the
  // CPU dynamic record. The null rows come with a reply that is long enough, so the pointer is
  // what fails them.
  const std::vector<Case> cases = {
      {"sensors: no array", [&](void* b) { SPAPI_SENSOR_GetData("x", b, &count); },
       Leaves({{3, 0}}), PYLIX_FAILURE_VARIANT},
      {"sensors: reply short", [&](void* b) { SPAPI_SENSOR_GetData("x", b, &count); },
       Leaves({{3, 2}}, 0, Bytes8(271, 1)), PYLIX_FAILURE_CONTRACT},
      {"sensors: null count", [](void* b) { SPAPI_SENSOR_GetData("x", b, nullptr); },
       Leaves({}, 0, Bytes8(272, 1)), PYLIX_FAILURE_CONTRACT},
      {"sensors: unconvertible result", [&](void* b) { SPAPI_SENSOR_GetData("x", b, &count); },
       [] {
         // One record left and 136 bytes to match, so only the text result stands in the way of
         // the copy.
         Answer a = Leaves({{3, 1}}, 0, Bytes8(136, 1));
         a.resultType = VT_BSTR;
         a.resultText = L"many";
         return a;
       }(),
       PYLIX_FAILURE_VARIANT},
      {"OC: negative count left", [&](void* b) { SPAPI_OC_GetData(b, &count, &option); },
       Leaves({{2, -1}}, 0, Bytes8(80, 1)), PYLIX_FAILURE_CONTRACT},
      {"KICK: null option", [&](void* b) { SPAPI_KICK_GetData(b, &count, nullptr); },
       Leaves({{2, 1}}, 0, Bytes8(80, 1)), PYLIX_FAILURE_CONTRACT},
      {"CPU static: no array", [](void* b) { SPAPI_CPU_GetCpuStaticInfo(b); }, Leaves({}),
       PYLIX_FAILURE_VARIANT},
      {"CPU dynamic: reply short", [](void* b) { SPAPI_CPU_GetCpuDynamicInfo(b, 0); },
       Leaves({}, 0, Bytes8(151, 1)), PYLIX_FAILURE_CONTRACT},
      {"CPU static: null record", [](void*) { SPAPI_CPU_GetCpuStaticInfo(nullptr); },
       Leaves({}, 0, Bytes8(60, 1)), PYLIX_FAILURE_CONTRACT},
      {"invocation fails", [&](void* b) { SPAPI_OC_GetData(b, &count, &option); },
       [] {
         Answer a = Leaves({{2, 1}}, 0, Bytes8(80, 1));
         // The answer is otherwise complete, with a count and its 80 bytes; the failed HRESULT
         // alone must keep them from the buffer.
         a.hr = DISP_E_BADPARAMCOUNT;
         return a;
       }(),
       PYLIX_FAILURE_AUTOMATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    serviceAnswers(c.answer);
    // Longer than the largest block here, 272 bytes.
    Bytes8 buffer(400, kUntouched);
    const Raised raised = CatchStructured([&] { c.call(buffer.data()); });
    ASSERT_TRUE(raised.raised);
    // The exception code is the same for each row; the kind tells the failures apart.
    EXPECT_EQ(raised.code, PYLIX_EXCEPTION_CODE);
    EXPECT_EQ(raised.kind, c.kind) << raised.message;
    EXPECT_EQ(buffer, Bytes8(400, kUntouched));
    // Raising must not skip the release of references the call took on the service.
    EXPECT_EQ(dispatch.outstandingReferences(), 0);
  }
}

// Records cross as one byte array with a zero byte behind them, so 272 bytes arrive as 273. A
// sensor write with null records or a count of 0 sends nothing and returns 3 by itself, whereas
// the OC and KICK writes call the service even for nothing.
TEST_F(MonitorTest, BlockWrites) {
  const Bytes8 sensors = PatternBytes(272);
  const Bytes8 oc = PatternBytes(160, 0x80);
  struct Case {
    const char* name;
    std::function<int64_t()> call;
    const Bytes8* records;  // null: the export answers itself, nothing is sent
    std::string tail;       // the arguments after the array
    int64_t returns;
  };
  const std::vector<Case> cases = {
      {"sensors", [&] { return SPAPI_SENSOR_SetData(sensors.data(), 2); }, &sensors, "; I4 2", 5},
      {"sensors, none", [&] { return SPAPI_SENSOR_SetData(nullptr, 2); }, nullptr, "", 3},
      {"sensors, count 0", [&] { return SPAPI_SENSOR_SetData(sensors.data(), 0); }, nullptr, "", 3},
      {"OC", [&] { return SPAPI_OC_SetData(oc.data(), 2, 0x80000000u); }, &oc,
       "; I4 2; UI4 2147483648", 5},
      {"KICK", [&] { return SPAPI_KICK_SetData(oc.data(), 2, 1); }, &oc, "; I4 2; UI4 1", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dispatch.invocations.clear();
    // Cleared for each row, because the check below expects exactly one creation.
    win.calls.clear();
    Bytes8 arrived;
    // Records what arrives and answers 5, so a returned 5 came from the service and a 3 from the
    // export itself.
    dispatch.respond = [&](Invocation& call, VARIANT* result, EXCEPINFO*, UINT*) {
      SAFEARRAY* array = call.slots[0]->parray;
      const uint8_t* data = static_cast<const uint8_t*>(array->pvData);
      arrived.assign(data, data + array->rgsabound[0].cElements);
      result->vt = VT_I4;
      result->lVal = 5;
      return S_OK;
    };
    EXPECT_EQ(c.call(), c.returns);
    // Holds for the rows that send nothing too: the service object is created before the export
    // answers by itself.
    EXPECT_EQ(win.callsStartingWith("CoCreateInstance").size(), 1u);
    if (!c.records) {
      EXPECT_TRUE(dispatch.invocations.empty());
      continue;
    }
    // Fatal, since end() - 1 and back() need a byte to work on.
    ASSERT_EQ(arrived.size(), c.records->size() + 1);
    EXPECT_EQ(Bytes8(arrived.begin(), arrived.end() - 1), *c.records);
    EXPECT_EQ(arrived.back(), 0);
    const std::string& arguments = dispatch.invocations.at(0).arguments;
    // Compares only the end of the text, so the printed bytes of the array need not be spelled
    // out.
    EXPECT_EQ(arguments.substr(arguments.size() - c.tail.size()), c.tail);
  }
  EXPECT_EQ(sensors, PatternBytes(272)) << "records unchanged";
}

TEST_F(MonitorTest, BlockWritesRejectBrokenContractsBeforeSending) {
  // The counts 15790321 and 1 with null records have no such bytes behind them, so those calls
  // must be rejected before any record is read.
  const Bytes8 records(80, 1);
  struct Case {
    const char* name;
    std::function<void()> call;
  };
  // 15790321 sensors of 136 bytes make 2147483656 bytes, just past the signed 32-bit maximum of
  // 2147483647; one sensor fewer would still fit. Null records with a count are a failure for OC,
  // unlike the sensor write, which returns 3.
  const std::vector<Case> cases = {
      {"sensor count too large", [&] { SPAPI_SENSOR_SetData(records.data(), 15790321); }},
      {"sensor count negative", [&] { SPAPI_SENSOR_SetData(records.data(), -2); }},
      {"OC null records with a count", [] { SPAPI_OC_SetData(nullptr, 1, 0); }},
      {"KICK count negative", [&] { SPAPI_KICK_SetData(records.data(), -1, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Raised raised = CatchStructured(c.call);
    ASSERT_TRUE(raised.raised);
    EXPECT_EQ(raised.kind, static_cast<ULONG_PTR>(PYLIX_FAILURE_CONTRACT)) << raised.message;
  }
  // Checked once after the loop, as no row may have reached the service.
  EXPECT_TRUE(dispatch.invocations.empty());
}

}  // namespace
