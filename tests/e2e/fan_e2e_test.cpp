// Fan control from end to end: the real pylix.dll calling the recording fake,
// registered as the service, once in process and once out of process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "pylix.h"
#include "tests/support/caller/com_thread.h"
#include "tests/support/caller/structured_exception.h"
#include "tests/support/caller/trace_capture.h"
#include "tests/support/fake_provider/session.h"
#include "tests/support/memory/leak_check.h"
#include "tests/support/memory/sentinels.h"
#include "tests/support/variants/variant_text.h"

namespace {

using testing_support::CatchStructured;
using testing_support::FakeVariant;
using testing_support::PatternBytes;
using testing_support::Raised;
using testing_support::ScriptedAnswer;
using testing_support::Variant;
using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// Buffers start out filled with this byte, so comparing a whole buffer also shows writes that
// should not have happened.
constexpr uint8_t kCanary = testing_support::kUntouched;
// These bytes lie directly behind the last record, so a copy that runs too far changes them first,
// however long it is.
constexpr size_t kCanaryBytes = 16;
constexpr int kRecord = PYLIX_FAN_RECORD_SIZE;
// An HRESULT that no system message table knows.
constexpr HRESULT kServiceFailure = static_cast<HRESULT>(0x80047E57L);

// " 01 02 ..." as the fake's log shows array elements.
std::string HexBytes(const Bytes& bytes) {
  std::string text;
  // A space, two hex digits and the terminating null fill it exactly.
  char hex[4];
  for (uint8_t byte : bytes) {
    std::snprintf(hex, sizeof hex, " %02X", byte);
    text += hex;
  }
  return text;
}

// `capacity` records followed by canary bytes.
Bytes CallerBuffer(size_t capacity) { return Bytes(capacity * kRecord + kCanaryBytes, kCanary); }

// The fixture runs every test once per FakeVariant. A row scripts the fake's answer, calls the
// export in pylix.dll, then compares the fake's log with the library's trace, so both ends of one
// invocation are checked.
class FanEndToEndTest : public ::testing::TestWithParam<FakeVariant> {
 protected:
  // The check starts after the other members are constructed and ends in TearDown while they still
  // exist, which keeps their own setup and cleanup out of it.
  void SetUp() override { leaks.emplace(); }
  void TearDown() override {
    fake().reset();  // The in-process fake's scripted answers live in this process.
    leaks.reset();
    EXPECT_EQ(fake().otherObjectsAlive(), 0);
  }

  testing_support::FakeControl& fake() { return session.control(); }

  // Forgets what earlier rows of a table left behind.
  void startRow() {
    fake().reset();
    // Called for its side effect: the lines are dropped, because the rows compare the trace with
    // an exact list.
    trace.take();
  }

  // Builds the one line the library should trace for an invocation. An integer result (VT_I4 is 3)
  // after success ends in "OK, 0x0, retVT(0x3), ErrArg(0)" and a newline. The DISPID is asked of
  // the fake instead of being fixed here.
  std::string traceLine(const char* method, const char* outcome, HRESULT hr, VARTYPE resultType) {
    char line[128];
    std::snprintf(line, sizeof line, "Inv(%ld) %s, 0x%lX, retVT(0x%X), ErrArg(0)\n",
                  static_cast<long>(fake().dispidOf(method)), outcome,
                  static_cast<unsigned long>(hr), static_cast<unsigned>(resultType));
    return line;
  }

  // Declared first, so it is constructed before the session and destroyed after it.
  testing_support::ComThread com;
  testing_support::FakeProviderSession session{GetParam()};
  testing_support::TraceCapture trace;
  std::optional<testing_support::LeakCheck> leaks;
};

struct GetDataCase {
  const char* name;
  size_t capacity;  // Records the caller's buffer holds; 0: no buffer.
  INT32 countIn;
  INT32 countLeft;  // What the service leaves in the caller's count.
  int replyBytes;   // Size of the reply array; -1: none.
  Variant result;
};

// The count the service leaves decides how much is copied, not the caller's count or the array's
// length. In the longer-array row the caller passes 9 and the reply holds 5 records, yet exactly 2
// arrive and the canary behind them stays.
TEST_P(FanEndToEndTest, GetDataBringsBackTheCountAndTheRecords) {
  const GetDataCase cases[] = {
      {"count query without buffer", 0, 5, 3, -1, Variant::Int(0)},
      {"three records", 3, 0, 3, 3 * kRecord, Variant::Int(0)},
      {"longer array, only the count is copied", 2, 9, 2, 5 * kRecord, Variant::Int(0)},
      {"count 0 copies nothing", 1, 1, 0, kRecord, Variant::Int(0)},
      {"result is not looked at", 1, 1, 1, kRecord, Variant::Text(L"not a number")},
  };
  for (const GetDataCase& row : cases) {
    SCOPED_TRACE(row.name);
    startRow();
    ScriptedAnswer answer;
    answer.result = row.result;
    answer.references = {row.countLeft};
    // With -1 no reply is scripted; the count query has to succeed without one.
    if (row.replyBytes >= 0) answer.reply = PatternBytes(row.replyBytes);
    fake().script("iBREEZE_GetData", answer);

    Bytes buffer = CallerBuffer(row.capacity);
    INT32 count = row.countIn;
    INT32 returned = -1;
    Raised raised = CatchStructured(
        [&] { returned = SPAPI_BREEZE_GetData(row.capacity ? buffer.data() : nullptr, &count); });

    ASSERT_FALSE(raised.raised) << raised.message;
    // The text row expects 0 as well, although its result could not be converted to a number.
    EXPECT_EQ(returned, 0);
    EXPECT_EQ(count, row.countLeft);
    Bytes expected = CallerBuffer(row.capacity);
    // The count query leaves a count of 3 while expected holds just the canary bytes, so copying
    // without this condition would write past its end.
    if (row.capacity) {
      // Relies on a shorter pattern being the beginning of a longer one, since the reply may hold
      // more records than are copied.
      Bytes copied = PatternBytes(row.countLeft * kRecord);
      std::copy(copied.begin(), copied.end(), expected.begin());
    }
    EXPECT_EQ(buffer, expected);
    EXPECT_EQ(fake().log(),
              Lines{"iBREEZE_GetData(VARIANT& EMPTY; I4& " + std::to_string(row.countIn) + ")"});
    EXPECT_EQ(trace.take(), Lines{traceLine("iBREEZE_GetData", "OK", S_OK, row.result.get().vt)});
    EXPECT_EQ(fake().otherObjectsAlive(), 0);
  }
}

struct SetDataCase {
  const char* name;
  bool withRecords;
  INT32 count;
  UINT32 option;
  Variant result;
  // Rows that invoke nothing expect 1, not the scripted 5, which shows that the value comes from
  // the library itself.
  INT32 returned;
  bool invokes;
};

// Results go through the usual variant conversion: the text "12" gives 12, an empty variant 0, and
// true gives -1, the value of VARIANT_TRUE.
TEST_P(FanEndToEndTest, SetDataSendsTheRecordsAndConvertsTheResult) {
  const SetDataCase cases[] = {
      {"two records with an option", true, 2, 7, Variant::Int(5), 5, true},
      {"option keeps all its bits", true, 1, 0xFFFFFFFFu, Variant::Int(-3), -3, true},
      {"text result converts", true, 1, 0, Variant::Text(L"12"), 12, true},
      {"empty result is 0", true, 1, 0, Variant(), 0, true},
      {"boolean result", true, 1, 0, Variant::Bool(true), -1, true},
      {"null records invoke nothing", false, 2, 7, Variant::Int(5), 1, false},
      {"count 0 invokes nothing", true, 0, 7, Variant::Int(5), 1, false},
  };
  for (const SetDataCase& row : cases) {
    SCOPED_TRACE(row.name);
    startRow();
    ScriptedAnswer answer;
    answer.result = row.result;
    fake().script("iBREEZE_SetData", answer);

    // Two records are there even when the count is 1, so sending more than the count would show in
    // the log.
    const Bytes records = PatternBytes(2 * kRecord, 0x30);
    Bytes sent = records;
    INT32 returned = -1;
    Raised raised = CatchStructured([&] {
      returned =
          SPAPI_BREEZE_SetData(row.withRecords ? sent.data() : nullptr, row.count, row.option);
    });

    ASSERT_FALSE(raised.raised) << raised.message;
    EXPECT_EQ(returned, row.returned);
    EXPECT_EQ(sent, records) << "the caller's records changed";
    if (row.invokes) {
      Bytes block(records.begin(), records.begin() + row.count * kRecord);
      // The array sent is one byte longer than its records and ends in 0: two records of 80 bytes
      // make 161 elements.
      block.push_back(0);
      // The option travels as UI4, so 0xFFFFFFFF has to be logged as 4294967295 and not as -1.
      EXPECT_EQ(fake().log(), Lines{"iBREEZE_SetData(UI1[" + std::to_string(block.size()) + "]" +
                                    HexBytes(block) + "; I4 " + std::to_string(row.count) +
                                    "; UI4 " + std::to_string(row.option) + ")"});
      EXPECT_EQ(trace.take(), Lines{traceLine("iBREEZE_SetData", "OK", S_OK, row.result.get().vt)});
    } else {
      EXPECT_EQ(fake().log(), Lines{});
      EXPECT_EQ(trace.take(), Lines{});
    }
    EXPECT_EQ(fake().otherObjectsAlive(), 0);
  }
}

enum class FanExport { GetData, SetData };

struct FailureCase {
  const char* name;
  FanExport call;
  ScriptedAnswer answer;
  ULONG_PTR kind;
  HRESULT hr;  // S_OK: any failure HRESULT.
  const char* message;
  // True when the invocation itself fails; false when it succeeds and the library then fails on
  // the answer, which the trace still records as OK.
  bool invocationFails;
};

ScriptedAnswer Failing(HRESULT hr) {
  ScriptedAnswer answer;
  answer.failure = hr;
  return answer;
}

// Leaves reply unset, which is what makes the read in the failure table end without an array.
ScriptedAnswer Answering(Variant result, std::vector<int32_t> references) {
  ScriptedAnswer answer;
  answer.result = result;
  answer.references = references;
  return answer;
}

TEST_P(FanEndToEndTest, FailuresArriveAsTheLibrarysStructuredException) {
  const FailureCase cases[] = {
      {"read fails in the service", FanExport::GetData, Failing(kServiceFailure),
       PYLIX_FAILURE_AUTOMATION, kServiceFailure, "OLE error 80047e57", true},
      {"write fails in the service", FanExport::SetData, Failing(kServiceFailure),
       PYLIX_FAILURE_AUTOMATION, kServiceFailure, "OLE error 80047e57", true},
      {"read gets no reply array", FanExport::GetData, Answering(Variant::Int(0), {1}),
       PYLIX_FAILURE_VARIANT, S_OK, "Variant is not an array", false},
      {"write result does not convert", FanExport::SetData, Answering(Variant::Text(L"abc"), {}),
       PYLIX_FAILURE_VARIANT, S_OK, "Invalid variant type conversion", false},
  };
  for (const FailureCase& row : cases) {
    SCOPED_TRACE(row.name);
    startRow();
    const char* method = row.call == FanExport::GetData ? "iBREEZE_GetData" : "iBREEZE_SetData";
    fake().script(method, row.answer);
    fake().expectOnly({method});

    // Serves as destination for the read and as source for the write; neither failure may alter
    // it.
    Bytes buffer = CallerBuffer(1);
    INT32 count = 1;
    Raised raised = CatchStructured([&] {
      if (row.call == FanExport::GetData) {
        SPAPI_BREEZE_GetData(buffer.data(), &count);
      } else {
        SPAPI_BREEZE_SetData(buffer.data(), 1, 0);
      }
    });

    ASSERT_TRUE(raised.raised);
    EXPECT_EQ(raised.code, PYLIX_EXCEPTION_CODE);
    EXPECT_TRUE(raised.flags & EXCEPTION_NONCONTINUABLE);
    EXPECT_EQ(raised.parameterCount, static_cast<DWORD>(PYLIX_EXCEPTION_PARAM_COUNT));
    EXPECT_EQ(raised.kind, row.kind);
    // Conversion and array failures are held to their kind and message, with any failing HRESULT
    // accepted.
    if (row.hr != S_OK) {
      EXPECT_EQ(raised.hr, row.hr);
    } else {
      EXPECT_TRUE(FAILED(raised.hr)) << std::hex << raised.hr;
    }
    EXPECT_EQ(raised.message, row.message);
    EXPECT_EQ(buffer, CallerBuffer(1)) << "the caller's buffer changed";
    // Even failures raised inside the library come after exactly one call has reached the service.
    EXPECT_EQ(fake().log().size(), 1u);
    // A failed invocation leaves the result empty, so the scripted type is expected only after a
    // successful one.
    VARTYPE resultType = row.invocationFails ? VARTYPE{VT_EMPTY} : row.answer.result.get().vt;
    EXPECT_EQ(trace.take(), Lines{traceLine(method, row.invocationFails ? "FL" : "OK",
                                            row.invocationFails ? row.hr : S_OK, resultType)});
    EXPECT_EQ(fake().otherObjectsAlive(), 0) << "the library kept its object";
  }
}

INSTANTIATE_TEST_SUITE_P(Fake, FanEndToEndTest,
                         ::testing::Values(FakeVariant::InProcess, FakeVariant::OutOfProcess),
                         [](const ::testing::TestParamInfo<FakeVariant>& variant) {
                           // Names the instances in the test output, in place of the default
                           // index.
                           return variant.param == FakeVariant::InProcess ? "InProcess"
                                                                          : "OutOfProcess";
                         });

}  // namespace
