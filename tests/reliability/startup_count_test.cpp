// The start-up fast path counted on the real platform: with the service
// provider running and ready, the library's own code (linked in, its seam
// forwarding to the system and counting) opens and closes the two named
// objects and does nothing else before it creates the object: no registry,
// no sleep, no start lock, no process.
#include <gtest/gtest.h>
#include <objbase.h>

#include <string>

#include "core/service_start.h"
#include "provider/presence.h"
#include "pylix.h"
#include "tests/support/caller/structured_exception.h"
#include "tests/support/fake_provider/control.h"
#include "tests/support/fake_provider/identity.h"
#include "tests/support/seam/counting_win_api.h"

namespace {

using testing_support::CountingWinApi;
using testing_support::SeamCall;

class StartupCountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(readyProvider.held());
    ASSERT_TRUE(com.ok());
  }

  provider::ReadyObjects readyProvider;
  win::ComApartment com;
  CountingWinApi seam;
};

TEST_F(StartupCountTest, ReadyProviderCostsTwoOpensAndTwoClosesAndNothingElse) {
  constexpr int kRounds = 100;
  for (int round = 0; round < kRounds; ++round) core::EnsureServiceProvider();
  EXPECT_EQ(seam.count(SeamCall::kOpenEvent), kRounds);
  EXPECT_EQ(seam.count(SeamCall::kOpenMutex), kRounds);
  EXPECT_EQ(seam.count(SeamCall::kCloseHandle), 2 * kRounds);
  EXPECT_EQ(seam.summary(), "OpenEventA 100, OpenMutexA 100, CloseHandle 200")
      << "anything else (registry, sleep, start lock) is off the fast path";
}

TEST_F(StartupCountTest, AWholeExportAddsOnlyTheObjectAndTheTraceLine) {
  ASSERT_EQ(testing_support::RegisterFakeProvider(
                testing_support::FakeVariant::InProcess,
                testing_support::BesideThisProgram(testing_support::kInProcessFileName)),
            S_OK);
  testing_support::FakeControl control(CLSCTX_INPROC_SERVER);
  control.reset();
  seam.clear();
  UINT32 level = 0;
  const testing_support::Raised raised =
      testing_support::CatchStructured([&] { TorqueGetLevel(&level); });
  ASSERT_FALSE(raised.raised) << raised.message;
  EXPECT_EQ(seam.summary(),
            "OpenEventA 1, OpenMutexA 1, CloseHandle 2, OutputDebugStringA 1, CLSIDFromProgID 1, "
            "CoCreateInstance 1");
  EXPECT_EQ(control.log(), std::vector<std::string>{"iTQ_GetLevel(UI4& 0)"});
  EXPECT_EQ(control.otherObjectsAlive(), 0);
}

}  // namespace
