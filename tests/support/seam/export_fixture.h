// Shared set-up of the tests of the exports and their call frame: the seam
// scripted, an in-process automation object that answers as scripted, every
// COM allocation, reference and handle checked at the end, and helpers to
// describe what crossed to the service.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pylix.h"
#include "tests/support/caller/structured_exception.h"
#include "tests/support/memory/leak_check.h"
#include "tests/support/memory/sentinels.h"
#include "tests/support/seam/fake_dispatch.h"
#include "tests/support/seam/fake_win.h"
#include "tests/support/variants/variant_text.h"

namespace testing_support {

using Bytes8 = std::vector<uint8_t>;

// How the scripted service answers one invocation.
struct Answer {
  VARTYPE resultType = VT_EMPTY;
  LONG resultBits = 0;                  // lVal / boolVal of the result
  const wchar_t* resultText = nullptr;  // with VT_BSTR
  std::optional<Bytes8> reply;          // stored in the by-reference VARIANT argument
  std::map<UINT, LONG> leaves;          // slot -> value left in a by-reference I4/UI4
  HRESULT hr = S_OK;
};

inline Answer Returns(VARTYPE type, LONG bits) {
  Answer answer;
  answer.resultType = type;
  answer.resultBits = bits;
  return answer;
}

// One row of an export table test: the call, the service's answer, what must
// cross and what the export must return.
struct CrossingCase {
  const char* name;
  std::function<int64_t()> call;
  Answer answer;
  std::string sent;  // "method(arguments)"
  int64_t returns;
};

class ExportTest : public ::testing::Test {
 protected:
  ExportTest() { win.object = &dispatch; }
  void SetUp() override { leaks.emplace(); }
  void TearDown() override {
    EXPECT_EQ(dispatch.outstandingReferences(), 0) << "object not released";
    EXPECT_TRUE(win.openHandles.empty()) << "handles left open";
    leaks.reset();
  }

  void serviceAnswers(const Answer& answer) {
    dispatch.respond = [answer](Invocation& call, VARIANT* result, EXCEPINFO*, UINT*) {
      for (UINT slot = 1; slot <= call.slots.size(); ++slot) {
        VARIANT& argument = *call.slots[slot - 1];
        if (argument.vt == (VT_BYREF | VT_VARIANT) && answer.reply) {
          StoreReplyBytes(argument, *answer.reply);
        }
        auto left = answer.leaves.find(slot);
        if (left != answer.leaves.end() && (argument.vt & VT_BYREF)) *argument.plVal = left->second;
      }
      if (FAILED(answer.hr)) return answer.hr;
      result->vt = answer.resultType;
      if (answer.resultType == VT_BSTR) {
        result->bstrVal = ::SysAllocString(answer.resultText);
      } else {
        result->lVal = answer.resultBits;
      }
      return S_OK;
    };
  }

  // Runs each case against its scripted answer: exactly the one invocation it
  // names (a method without arguments gets no argument array at all) and the
  // value it names.
  void expectCrossings(const std::vector<CrossingCase>& cases) {
    for (const CrossingCase& c : cases) {
      SCOPED_TRACE(c.name);
      dispatch.invocations.clear();
      serviceAnswers(c.answer);
      int64_t returned = -12345;
      Raised raised;
      {
        LeakCheck rowLeaks;
        raised = CatchStructured([&] { returned = c.call(); });
      }
      ASSERT_FALSE(raised.raised) << raised.message;
      EXPECT_EQ(sent(), std::vector<std::string>{c.sent});
      EXPECT_EQ(returned, c.returns);
      if (c.sent.find("()") != std::string::npos) {
        EXPECT_TRUE(dispatch.invocations.at(0).nullArgumentArray) << "no argument list at all";
      }
    }
  }

  // "method(arguments)" of every invocation so far.
  std::vector<std::string> sent() const {
    std::vector<std::string> calls;
    for (const Invocation& call : dispatch.invocations) {
      calls.push_back(call.method + "(" + call.arguments + ")");
    }
    return calls;
  }

  FakeWin win;
  FakeDispatch dispatch;
  std::optional<LeakCheck> leaks;
};

// `function` as a caller would call it through a differently typed pointer,
// e.g. a one-byte flag passed in a full 32-bit word.
template <typename As, typename Function>
As CalledAs(Function* function) {
  return reinterpret_cast<As>(reinterpret_cast<void*>(function));
}

}  // namespace testing_support
