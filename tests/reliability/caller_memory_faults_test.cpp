// A caller's block shorter than its count claims, ending at a guard page: for
// block writes the copy into the byte array faults, for block reads the copy
// into the caller's memory. Every family's export ends as the contract
// failure, after releasing the object, the argument list, the arrays and the
// reply; a write never reaches the service with a half-copied block.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pylix.h"
#include "tests/support/caller/structured_exception.h"
#include "tests/support/memory/guarded_memory.h"
#include "tests/support/memory/task_allocations.h"
#include "tests/support/seam/fake_dispatch.h"
#include "tests/support/seam/fake_win.h"

namespace {

using testing_support::CatchStructured;
using testing_support::FakeDispatch;
using testing_support::FakeWin;
using testing_support::GuardedBlock;
using testing_support::Invocation;
using testing_support::Raised;

// Records the service claims in its by-reference count, and the bytes of its reply.
constexpr INT32 kClaimedRecords = 3;
constexpr uint32_t kReplyBytes = 1024;

class CallerMemoryFaultsTest : public ::testing::Test {
 protected:
  CallerMemoryFaultsTest() {
    win.object = &dispatch;
    dispatch.respond = [](Invocation& call, VARIANT* result, EXCEPINFO*, UINT*) {
      for (VARIANT* argument : call.slots) {
        if (argument->vt == (VT_BYREF | VT_I4)) *argument->plVal = kClaimedRecords;
        if (argument->vt == (VT_BYREF | VT_VARIANT)) {
          SAFEARRAYBOUND bound{kReplyBytes, 0};
          argument->pvarVal->vt = VT_ARRAY | VT_UI1;
          argument->pvarVal->parray = ::SafeArrayCreate(VT_UI1, 1, &bound);
        }
      }
      result->vt = VT_I4;
      result->lVal = kClaimedRecords;
      return S_OK;
    };
  }
  void SetUp() override {
    ASSERT_TRUE(testing_support::StringCacheOff()) << "run with OANOCACHE=1";
    allocationsBefore = testing_support::LiveTaskAllocations();
  }

  // Runs `call` and checks that it failed as the contract failure and left
  // nothing behind.
  void expectContractFailure(const std::function<void()>& call) {
    const Raised raised = CatchStructured(call);
    EXPECT_TRUE(raised.raised);
    EXPECT_EQ(raised.code, PYLIX_EXCEPTION_CODE) << std::hex << raised.code;
    EXPECT_EQ(raised.kind, static_cast<ULONG_PTR>(PYLIX_FAILURE_CONTRACT)) << raised.message;
    EXPECT_EQ(raised.hr, E_POINTER);
    EXPECT_NE(raised.message.find("is shorter than the"), std::string::npos) << raised.message;
    EXPECT_EQ(dispatch.outstandingReferences(), 0) << "object not released";
    EXPECT_EQ(testing_support::LiveTaskAllocations(), allocationsBefore)
        << "strings or arrays leaked";
    EXPECT_TRUE(win.openHandles.empty()) << "handles left open";
  }

  FakeWin win;
  FakeDispatch dispatch;
  long allocationsBefore = 0;
};

struct Write {
  const char* name;
  uint32_t claimed;  // Bytes the call copies from the block.
  std::function<void(const void* block)> call;
};

TEST_F(CallerMemoryFaultsTest, BlockWritesFromAShortBlockEndAsContractFailureUnsent) {
  const Write writes[] = {
      {"SPAPI_BREEZE_SetData", 2 * PYLIX_FAN_RECORD_SIZE,
       [](const void* block) { SPAPI_BREEZE_SetData(block, 2, 0); }},
      {"SPAPI_SENSOR_SetData", 2 * PYLIX_SENSOR_RECORD_SIZE,
       [](const void* block) { SPAPI_SENSOR_SetData(block, 2); }},
      {"SPAPI_OC_SetData", 2 * PYLIX_OC_RECORD_SIZE,
       [](const void* block) { SPAPI_OC_SetData(block, 2, 0); }},
      {"SPAPI_KICK_SetData", 2 * PYLIX_KICK_RECORD_SIZE,
       [](const void* block) { SPAPI_KICK_SetData(block, 2, 0); }},
      {"ChimeSetPlayStatus", PYLIX_CHIME_PLAY_STATUS_SIZE,
       [](const void* block) { ChimeSetPlayStatus(block); }},
      {"ChimeSetTimeSetting", PYLIX_CHIME_TIME_SETTING_SIZE,
       [](const void* block) { ChimeSetTimeSetting(block); }},
  };
  for (const Write& write : writes) {
    SCOPED_TRACE(write.name);
    dispatch.invocations.clear();
    // One byte short: the copy reaches the guard page on its last byte.
    GuardedBlock block(write.claimed - 1);
    block.fill(0x5A);
    expectContractFailure([&] { write.call(block.data()); });
    EXPECT_TRUE(dispatch.invocations.empty()) << "the service got a half-copied block";
  }
}

struct Read {
  const char* name;
  uint32_t claimed;  // Bytes the call copies into the block.
  std::function<void(void* block)> call;
};

TEST_F(CallerMemoryFaultsTest, BlockReadsIntoAShortBlockEndAsContractFailure) {
  static INT32 count;
  static UINT32 option, value1, value2, value3;
  const Read reads[] = {
      {"SPAPI_BREEZE_GetData", kClaimedRecords * PYLIX_FAN_RECORD_SIZE,
       [](void* block) { SPAPI_BREEZE_GetData(block, &count); }},
      {"SPAPI_SENSOR_GetData", kClaimedRecords * PYLIX_SENSOR_RECORD_SIZE,
       [](void* block) { SPAPI_SENSOR_GetData("", block, &count); }},
      {"SPAPI_OC_GetData", kClaimedRecords * PYLIX_OC_RECORD_SIZE,
       [](void* block) { SPAPI_OC_GetData(block, &count, &option); }},
      {"SPAPI_KICK_GetData", kClaimedRecords * PYLIX_KICK_RECORD_SIZE,
       [](void* block) { SPAPI_KICK_GetData(block, &count, &option); }},
      {"SPAPI_CPU_GetCpuStaticInfo", PYLIX_CPU_STATIC_INFO_SIZE,
       [](void* block) { SPAPI_CPU_GetCpuStaticInfo(block); }},
      {"SPAPI_CPU_GetCpuDynamicInfo", PYLIX_CPU_DYNAMIC_INFO_SIZE,
       [](void* block) { SPAPI_CPU_GetCpuDynamicInfo(block, 0); }},
      {"ChimeGetInfo", 100,
       [](void* block) { ChimeGetInfo(1, block, 100, &value1, &value2, &value3); }},
      {"ChimeGetPlayStatus", PYLIX_CHIME_PLAY_STATUS_SIZE,
       [](void* block) { ChimeGetPlayStatus(block); }},
      {"ChimeGetTimeSetting", PYLIX_CHIME_TIME_SETTING_SIZE,
       [](void* block) { ChimeGetTimeSetting(block); }},
  };
  for (const Read& read : reads) {
    SCOPED_TRACE(read.name);
    GuardedBlock block(read.claimed - 1);
    expectContractFailure([&] { read.call(block.data()); });
    EXPECT_TRUE(block.canaryIntact());
  }
}

TEST_F(CallerMemoryFaultsTest, NameListIntoAShortTableOrBufferEndsAsContractFailure) {
  struct Case {
    const char* name;
    std::size_t tableEntries;  // The service claims kClaimedRecords names.
    std::size_t lastBufferBytes;
  };
  const Case cases[] = {
      {"table shorter than the count", kClaimedRecords - 1, PYLIX_NAME_ENTRY_SIZE},
      {"a name buffer one byte short", kClaimedRecords, PYLIX_NAME_ENTRY_SIZE - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<char>> buffers(kClaimedRecords,
                                           std::vector<char>(PYLIX_NAME_ENTRY_SIZE));
    GuardedBlock lastBuffer(c.lastBufferBytes);
    GuardedBlock table(c.tableEntries * sizeof(char*));
    for (std::size_t i = 0; i < c.tableEntries; ++i) {
      table.as<char*>()[i] =
          i + 1 == kClaimedRecords ? reinterpret_cast<char*>(lastBuffer.data()) : buffers[i].data();
    }
    char** tablePointer = table.as<char*>();
    expectContractFailure([&] { SPAPI_GENERAL_GetList(0, &tablePointer, 0); });
  }
}

}  // namespace
