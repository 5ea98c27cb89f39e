// Reads of the board that the test holds and lets go, for the read thread's
// and the scrapes' tests.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "tools/exporter/read_thread.h"

namespace exporter_test {

// Reads numbered from 1 that finish only once the test lets them go; each
// answers with its number as its call count, and notes the thread it ran on.
// Let every read go before this goes away: a reader thread may still be in one.
class HeldReads {
 public:
  // Reads abandoned by the thread go on beside the reads after them.
  explicit HeldReads(unsigned mayRunAtOnce = 1) : mayRunAtOnce_(mayRunAtOnce) {}

  exporter::ReadThread::Read read() {
    return [this] {
      std::unique_lock<std::mutex> lock(mutex_);
      const unsigned number = ++started_;
      threads_.push_back(::GetCurrentThreadId());
      // A thread in a single-threaded apartment cannot join the multithreaded one.
      const HRESULT joined = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      if (SUCCEEDED(joined)) ::CoUninitialize();
      singleThreaded_.push_back(joined == RPC_E_CHANGED_MODE);
      EXPECT_LE(++running_, mayRunAtOnce_) << "read " << number << " runs beside another";
      changed_.notify_all();
      changed_.wait(lock, [&] { return released_ >= number || releasedAlone_.count(number); });
      --running_;
      exporter::Snapshot snapshot;
      snapshot.calls = number;
      return snapshot;
    };
  }
  // Every reader gets the same read.
  exporter::ReadThread::MakeRead reads() {
    return [this] { return read(); };
  }
  // The next `reads` reads, in order.
  void release(unsigned reads = 1) {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ += reads;
    changed_.notify_all();
  }
  // Read `number` alone, before those ahead of it.
  void releaseOnly(unsigned number) {
    std::lock_guard<std::mutex> lock(mutex_);
    releasedAlone_.insert(number);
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
  unsigned running() {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
  }
  DWORD threadOf(unsigned number) {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_.at(number - 1);
  }
  bool singleThreadedApartment(unsigned number) {
    std::lock_guard<std::mutex> lock(mutex_);
    return singleThreaded_.at(number - 1);
  }

 private:
  const unsigned mayRunAtOnce_;
  std::mutex mutex_;
  std::condition_variable changed_;
  unsigned started_ = 0;
  unsigned released_ = 0;
  std::set<unsigned> releasedAlone_;
  unsigned running_ = 0;
  std::vector<DWORD> threads_;
  std::vector<bool> singleThreaded_;
};

// Waits up to a few seconds for `done`.
template <typename Done>
bool Eventually(Done done) {
  for (int tries = 0; tries < 500; ++tries) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

}  // namespace exporter_test
