// Fan control through the exports themselves, the service scripted in process.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pylix.h"
#include "tests/support/seam/export_fixture.h"

namespace {

using testing_support::Bytes8;
using testing_support::CatchStructured;
using testing_support::Invocation;
using testing_support::kUntouched;
using testing_support::PatternBytes;
using testing_support::Raised;
using testing_support::StoreReplyBytes;

// Each test sets the reply first, calls the export, then compares the caller's memory and the
// recorded invocation.
class FanTest : public testing_support::ExportTest {
 protected:
  // The service leaves `count` in the caller's variable and, unless
  // `replyBytes` is negative, a reply array of that many bytes.
  void serviceReads(int32_t count, int replyBytes, VARIANT result = VARIANT{}) {
    // Captured by value, since the responder runs after serviceReads has returned. The VARIANT
    // copy is shallow: a BSTR in result still belongs to the test and must outlive the responder.
    dispatch.respond = [=](Invocation& call, VARIANT* out, EXCEPINFO*, UINT*) {
      *call.slots[1]->plVal = count;
      // Zero bytes still store an empty array, while a negative size leaves the slot as it was
      // sent; the export treats the two differently.
      if (replyBytes >= 0) StoreReplyBytes(*call.slots[0], PatternBytes(replyBytes));
      return ::VariantCopy(out, const_cast<VARIANT*>(&result));
    };
  }
};

TEST_F(FanTest, GetDataWithoutBufferOnlyAsksForTheCount) {
  // No array is left at all, which is accepted here because there is no buffer to fill.
  serviceReads(3, -1);
  INT32 count = 5;
  INT32 returned = -1;
  EXPECT_FALSE(CatchStructured([&] { returned = SPAPI_BREEZE_GetData(nullptr, &count); }).raised);
  EXPECT_EQ(returned, 0);
  EXPECT_EQ(count, 3);
  ASSERT_EQ(dispatch.invocations.size(), 1u);
  EXPECT_EQ(dispatch.invocations[0].method, "iBREEZE_GetData");
  // The count goes by reference with the caller's own 5 in it, and the service's 3 replaces it.
  EXPECT_EQ(dispatch.invocations[0].arguments, "VARIANT& EMPTY; I4& 5");
}

TEST_F(FanTest, GetDataCopiesTheCountTheServiceLeftWhateverItsResult) {
  VARIANT unconvertible;
  unconvertible.vt = VT_BSTR;
  unconvertible.bstrVal = ::SysAllocString(L"not a number");
  // Records are 80 bytes, so a count of 3 means 240 bytes are copied out of the 400 in the reply.
  // The text result cannot become a number, yet the call returns 0 without raising.
  serviceReads(3, 400, unconvertible);
  Bytes8 buffer(400, kUntouched);
  INT32 count = 1;
  INT32 returned = -1;
  EXPECT_FALSE(
      CatchStructured([&] { returned = SPAPI_BREEZE_GetData(buffer.data(), &count); }).raised);
  EXPECT_EQ(returned, 0);
  EXPECT_EQ(Bytes8(buffer.begin(), buffer.begin() + 240), PatternBytes(240));
  EXPECT_EQ(Bytes8(buffer.begin() + 240, buffer.end()), Bytes8(160, kUntouched));
  // The responder holds a shallow copy of the BSTR, so it is dropped before the string is freed.
  dispatch.respond = nullptr;
  ::VariantClear(&unconvertible);
}

TEST_F(FanTest, GetDataWithZeroLeftStillNeedsAnArray) {
  uint8_t buffer[80];
  std::memset(buffer, kUntouched, sizeof buffer);
  INT32 count = 2;
  // A count of 0 with an empty array succeeds and copies nothing; the second half repeats it
  // without the array.
  serviceReads(0, 0);
  EXPECT_FALSE(CatchStructured([&] { SPAPI_BREEZE_GetData(buffer, &count); }).raised);

  serviceReads(0, -1);
  const Raised raised = CatchStructured([&] { SPAPI_BREEZE_GetData(buffer, &count); });
  ASSERT_TRUE(raised.raised);
  EXPECT_EQ(raised.kind, static_cast<ULONG_PTR>(PYLIX_FAILURE_VARIANT));
  EXPECT_EQ(raised.message, "Variant is not an array");
  EXPECT_EQ(Bytes8(buffer, buffer + 80), Bytes8(80, kUntouched));
}

TEST_F(FanTest, GetDataBrokenContractsCopyNothing) {
  struct Case {
    const char* name;
    int32_t countLeft;
    int replyBytes;
    bool nullCount;
  };
  // Three records need 240 bytes, so 239 is one short. 0x40000000 times 80 is a multiple of 2^32,
  // so a 32-bit product would be 0 and pass as an empty copy.
  const Case cases[] = {
      {"reply shorter than the count", 3, 239, false},
      {"negative count left", -1, 400, false},
      {"count overflowing 32 bits", 0x40000000, 400, false},
      {"null count pointer", 1, 80, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dispatch.invocations.clear();
    serviceReads(c.countLeft, c.replyBytes);
    Bytes8 buffer(400, kUntouched);
    INT32 count = 0;
    const Raised raised = CatchStructured(
        [&] { SPAPI_BREEZE_GetData(buffer.data(), c.nullCount ? nullptr : &count); });
    ASSERT_TRUE(raised.raised);
    EXPECT_EQ(raised.code, PYLIX_EXCEPTION_CODE);
    EXPECT_EQ(raised.kind, static_cast<ULONG_PTR>(PYLIX_FAILURE_CONTRACT)) << raised.message;
    EXPECT_EQ(buffer, Bytes8(400, kUntouched));
    // A null count pointer is refused before the service is invoked. The other cases depend on
    // what the service leaves, so they are found only after one invocation.
    EXPECT_EQ(dispatch.invocations.size(), c.nullCount ? 0u : 1u);
  }
}

TEST_F(FanTest, SetDataWithNothingToWriteAnswers1WithoutInvoking) {
  const Bytes8 records = PatternBytes(160);
  struct Case {
    const void* records;
    INT32 count;
  };
  // Either a null pointer or a zero count is enough to give 1, whatever the other one holds.
  for (Case c : {Case{nullptr, 2}, Case{records.data(), 0}, Case{nullptr, 0}}) {
    win.calls.clear();
    EXPECT_EQ(SPAPI_BREEZE_SetData(c.records, c.count, 7), 1);
    EXPECT_EQ(win.callsStartingWith("CoCreateInstance").size(), 1u) << "object still created";
  }
  EXPECT_TRUE(dispatch.invocations.empty());
}

TEST_F(FanTest, SetDataSendsTheRecordsCountAndOptionAndReturnsTheConvertedResult) {
  const Bytes8 records = PatternBytes(160, 0x30);
  const Bytes8 before = records;
  Bytes8 sent;
  dispatch.respond = [&](Invocation& call, VARIANT* result, EXCEPINFO*, UINT*) {
    SAFEARRAY* array = call.slots[0]->parray;
    const uint8_t* data = static_cast<const uint8_t*>(array->pvData);
    // Copied during the call, because the array belongs to the arguments of the invocation.
    sent.assign(data, data + array->rgsabound[0].cElements);
    result->vt = VT_BSTR;  // Converted like any other result.
    result->bstrVal = ::SysAllocString(L"-3");
    return S_OK;
  };
  // The option has its top bit set and must arrive unsigned, as 3221225473.
  EXPECT_EQ(SPAPI_BREEZE_SetData(records.data(), 2, 0xC0000001u), -3);
  ASSERT_EQ(dispatch.invocations.size(), 1u);
  EXPECT_EQ(dispatch.invocations[0].method, "iBREEZE_SetData");
  const std::string& arguments = dispatch.invocations[0].arguments;
  EXPECT_EQ(arguments.substr(0, 9), "UI1[161] ");
  const std::string tail = " 00; I4 2; UI4 3221225473";
  ASSERT_GT(arguments.size(), tail.size());
  EXPECT_EQ(arguments.substr(arguments.size() - tail.size()), tail);
  // Two records of 80 bytes are followed by one zero byte, which makes 161.
  ASSERT_EQ(sent.size(), 161u);
  EXPECT_EQ(Bytes8(sent.begin(), sent.end() - 1), records);
  EXPECT_EQ(sent.back(), 0);
  EXPECT_EQ(records, before);
}

TEST_F(FanTest, SetDataRejectsCountsThatDoNotFit) {
  const Bytes8 records(80, 1);
  // 26843546 times 80 is 2147483680, just above the largest 32-bit signed value of 2147483647; one
  // record fewer would fit. The buffer holds a single record, so the refusal has to come before
  // any copying.
  for (INT32 count : {-1, 26843546}) {
    SCOPED_TRACE(count);
    const Raised raised = CatchStructured([&] { SPAPI_BREEZE_SetData(records.data(), count, 0); });
    ASSERT_TRUE(raised.raised);
    EXPECT_EQ(raised.kind, static_cast<ULONG_PTR>(PYLIX_FAILURE_CONTRACT));
  }
  EXPECT_TRUE(dispatch.invocations.empty());
}

}  // namespace
