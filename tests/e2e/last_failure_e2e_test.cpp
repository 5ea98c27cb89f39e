// PylixGetLastFailure through the real pylix.dll: the failure a call raised,
// read afterwards as a caller that cannot read the exception would, on the
// calling thread only, and again after a successful call.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "pylix.h"
#include "tests/support/caller/com_thread.h"
#include "tests/support/caller/structured_exception.h"
#include "tests/support/fake_provider/session.h"

namespace {

using testing_support::CatchStructured;
using testing_support::Raised;

TEST(LastFailureEndToEnd, TheLastFailureIsTheRaisedOneOnItsThreadOnly) {
  testing_support::ComThread com;
  testing_support::FakeProviderSession session(testing_support::FakeVariant::InProcess);
  std::thread caller([] {
    testing_support::ComThread threadCom;
    PYLIX_FAILURE_INFO info;
    std::memset(&info, 0xEE, sizeof info);
    EXPECT_EQ(PylixGetLastFailure(&info), 0) << "a new thread has had no failure";
    EXPECT_EQ(info.kind, 0);
    EXPECT_EQ(info.hresult, 0);
    EXPECT_EQ(info.message[0], '\0');

    // A null count is the contract failure.
    const Raised raised = CatchStructured([] { SPAPI_BREEZE_GetData(nullptr, nullptr); });
    ASSERT_TRUE(raised.raised);
    ASSERT_EQ(raised.code, PYLIX_EXCEPTION_CODE);
    INT32 count = 0;
    ASSERT_FALSE(CatchStructured([&] { SPAPI_BREEZE_GetData(nullptr, &count); }).raised);

    ASSERT_EQ(PylixGetLastFailure(&info), 1);
    EXPECT_EQ(info.kind, PYLIX_FAILURE_CONTRACT);
    EXPECT_EQ(info.kind, static_cast<LONG>(raised.kind));
    EXPECT_EQ(info.hresult, raised.hr);
    EXPECT_EQ(std::string(info.message), raised.message);
  });
  caller.join();
  std::thread other(
      [] { EXPECT_EQ(PylixGetLastFailure(nullptr), 0) << "another thread's failure"; });
  other.join();
}

}  // namespace
