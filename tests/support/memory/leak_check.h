// Leaks that fail the test that made them: COM task allocations (strings,
// arrays, EXCEPINFO texts) that outlive a call, and releases that failed
// where a failure means a leak (a locked array that cannot be destroyed).
#pragma once

#include <gtest/gtest.h>

#include "tests/support/memory/task_allocations.h"
#include "win/owners.h"

namespace testing_support {

// Counts from construction to destruction and fails the running test when
// anything allocated in between is still alive, or a release failed. Needs
// OANOCACHE=1 in the environment, without which freed strings linger in the
// cache and the count means nothing.
class LeakCheck {
 public:
  LeakCheck() : allocations_(LiveTaskAllocations()), failedReleases_(win::FailedReleases().load()) {
    EXPECT_TRUE(StringCacheOff()) << "run with OANOCACHE=1";
  }
  LeakCheck(const LeakCheck&) = delete;
  LeakCheck& operator=(const LeakCheck&) = delete;
  ~LeakCheck() {
    EXPECT_EQ(LiveTaskAllocations() - allocations_, 0)
        << "COM task allocations left alive (strings, arrays or EXCEPINFO texts)";
    EXPECT_EQ(win::FailedReleases().load() - failedReleases_, 0)
        << "VariantClear, SafeArrayDestroy or SafeArrayUnaccessData failed";
  }

 private:
  long allocations_;
  long failedReleases_;
};

}  // namespace testing_support
