// Reads of the board that the test holds and lets go, for the read thread's
// and the scrapes' tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "tools/exporter/read_thread.h"

namespace exporter_test {

// Reads numbered from 1 that finish only once the test lets them go; each
// answers with its number as its call count. Let every read go before this
// goes away: the read thread may still be in one.
class HeldReads {
 public:
  exporter::ReadThread::Read read() {
    return [this] {
      std::unique_lock<std::mutex> lock(mutex_);
      const unsigned number = ++started_;
      EXPECT_EQ(++running_, 1u) << "read " << number << " runs beside another";
      changed_.notify_all();
      changed_.wait(lock, [&] { return released_ >= number; });
      --running_;
      exporter::Snapshot snapshot;
      snapshot.calls = number;
      return snapshot;
    };
  }
  void release(unsigned reads = 1) {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ += reads;
    changed_.notify_all();
  }
  unsigned started() {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_;
  }
  // On a loaded machine the thread may start a read only after a scrape's
  // short wait has passed: waits up to a bound for `reads` to have started.
  bool awaitStarted(unsigned reads) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return started_ >= reads; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  unsigned started_ = 0;
  unsigned released_ = 0;
  unsigned running_ = 0;
};

}  // namespace exporter_test
