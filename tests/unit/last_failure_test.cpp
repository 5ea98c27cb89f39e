// PylixGetLastFailure: the calling thread's last failure as the exception
// carried it, per thread, kept across successful calls, without COM, the
// service or a call through the seam.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "core/failure.h"
#include "pylix.h"
#include "tests/support/caller/structured_exception.h"
#include "tests/support/memory/sentinels.h"
#include "tests/support/seam/fake_dispatch.h"
#include "tests/support/seam/fake_win.h"

namespace {

using testing_support::CatchStructured;
using testing_support::FakeDispatch;
using testing_support::FakeWin;
using testing_support::Raised;

using testing_support::kUntouched;

// Raises failures on short-lived threads and compares what PylixGetLastFailure reports there with
// the exception that was caught. The tests run inside OnFreshThread, because a record belongs to
// its thread and outlasts later successes: on the runner's own thread one test's failure would
// reach the next. Copied keeps the return value together with the record it came with.
struct Copied {
  LONG returned;
  PYLIX_FAILURE_INFO info;
};

// The record is filled with kUntouched first, so zeros found in it must have been written by the
// call.
Copied LastFailure() {
  Copied copied;
  std::memset(&copied.info, kUntouched, sizeof copied.info);
  copied.returned = PylixGetLastFailure(&copied.info);
  return copied;
}

// Looks at all bytes of the record, including those behind the first NUL of the message.
bool ZeroFilled(const PYLIX_FAILURE_INFO& info) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&info);
  for (std::size_t i = 0; i < sizeof info; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// Runs `work` on a thread of its own, which has had no failure yet.
template <typename Work>
void OnFreshThread(Work work) {
  std::thread thread(work);
  thread.join();
}

class LastFailureTest : public ::testing::Test {
 protected:
  LastFailureTest() { win.object = &dispatch; }

  // A failing call: the service is not registered (automation failure).
  Raised failingCall() {
    win.createResult = REGDB_E_CLASSNOTREG;
    const Raised raised = CatchStructured([] { SPAPI_SENSOR_GetStatus(); });
    // Restored so that the next export call succeeds, which the test of a later success relies on.
    win.createResult = S_OK;
    return raised;
  }

  FakeWin win;
  FakeDispatch dispatch;
};

TEST_F(LastFailureTest, AThreadWithoutFailureGetsZeroAndAZeroFilledRecord) {
  OnFreshThread([] {
    const Copied copied = LastFailure();
    EXPECT_EQ(copied.returned, 0);
    EXPECT_TRUE(ZeroFilled(copied.info));
    // Null is accepted and only asks whether there was a failure: 0 here, 1 after one.
    EXPECT_EQ(PylixGetLastFailure(nullptr), 0);
  });
}

TEST_F(LastFailureTest, TheFailureArrivesAsTheExceptionCarriedItAndOutlivesSuccess) {
  OnFreshThread([&] {
    const Raised raised = failingCall();
    ASSERT_TRUE(raised.raised);
    // Drops what the failing call recorded, so an entry found below must come from reading the
    // failure.
    win.clearRecord();
    const Copied copied = LastFailure();
    EXPECT_EQ(copied.returned, 1);
    EXPECT_EQ(copied.info.kind, PYLIX_FAILURE_AUTOMATION);
    EXPECT_EQ(copied.info.kind, static_cast<LONG>(raised.kind));
    EXPECT_EQ(copied.info.hresult, REGDB_E_CLASSNOTREG);
    EXPECT_EQ(std::string(copied.info.message), raised.message);
    EXPECT_EQ(PylixGetLastFailure(nullptr), 1);
    // The message is built only when the check fails, so front() is not reached on an empty list.
    EXPECT_TRUE(win.calls.empty()) << "reached the seam: " << win.calls.front();

    // A successful call leaves the record as it was.
    ASSERT_FALSE(CatchStructured([] { SPAPI_SENSOR_GetStatus(); }).raised);
    const Copied after = LastFailure();
    EXPECT_EQ(after.returned, 1);
    EXPECT_EQ(std::memcmp(&after.info, &copied.info, sizeof after.info), 0);
  });
}

TEST_F(LastFailureTest, EachThreadHasItsOwn) {
  OnFreshThread([&] {
    ASSERT_TRUE(failingCall().raised);
    // The outer thread's failure already exists here, yet the new thread must see none, and the
    // outer one must still see its own afterwards.
    OnFreshThread([] { EXPECT_EQ(PylixGetLastFailure(nullptr), 0); });
    EXPECT_EQ(PylixGetLastFailure(nullptr), 1);
  });
}

TEST_F(LastFailureTest, ALongMessageIsCutToFitAndTerminated) {
  OnFreshThread([] {
    const std::string longMessage(2 * PYLIX_FAILURE_MESSAGE_SIZE, 'x');
    core::ReportFailure(core::FailureKind::Contract, E_INVALIDARG, longMessage.c_str());
    const Copied copied = LastFailure();
    EXPECT_EQ(copied.returned, 1);
    EXPECT_EQ(copied.info.kind, PYLIX_FAILURE_CONTRACT);
    EXPECT_EQ(copied.info.hresult, E_INVALIDARG);
    // One byte of the message field goes to the terminator, so one character less than its size
    // survives.
    EXPECT_EQ(std::string(copied.info.message),
              longMessage.substr(0, PYLIX_FAILURE_MESSAGE_SIZE - 1));
  });
}

}  // namespace
