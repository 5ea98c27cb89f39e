// The threads a read spreads its calls over: the tasks of a batch run at once
// on as many threads, each in a single-threaded apartment of its own; one
// thread runs them in order on the caller's; a task's exception comes back
// once every task has ended.
#include <gtest/gtest.h>
#include <objbase.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tools/exporter/call_pool.h"
#include "win/owners.h"

namespace {

using exporter::CallPool;
using Tasks = std::vector<std::function<void()>>;

// Lets its waiters through once `count` of them wait, or after 10 s (then
// the batch did not run at once).
class Meeting {
 public:
  explicit Meeting(unsigned count) : count_(count) {}
  bool Join() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (++arrived_ == count_) changed_.notify_all();
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return arrived_ >= count_; });
  }

 private:
  const unsigned count_;
  std::mutex mutex_;
  std::condition_variable changed_;
  unsigned arrived_ = 0;
};

struct Seen {
  DWORD thread;
  APTTYPE apartment;
  bool metTheOthers;
};

TEST(CallPool, RunsABatchAtOnceOneTaskAThreadEachInAnApartmentOfItsOwn) {
  const win::ComApartment apartment(COINIT_APARTMENTTHREADED);
  for (const unsigned threads : {2u, 4u, 8u}) {
    SCOPED_TRACE(threads);
    CallPool pool(threads);
    EXPECT_EQ(pool.threads(), threads);
    for (int batch = 0; batch < 3; ++batch) {
      Meeting meeting(threads);
      std::vector<Seen> seen(threads);
      Tasks tasks;
      for (unsigned i = 0; i < threads; ++i) {
        tasks.push_back([&meeting, &slot = seen[i]] {
          APTTYPEQUALIFIER qualifier;
          if (FAILED(CoGetApartmentType(&slot.apartment, &qualifier))) slot.apartment = APTTYPE_NA;
          slot.thread = GetCurrentThreadId();
          slot.metTheOthers = meeting.Join();
        });
      }
      pool.RunAll(tasks);
      std::set<DWORD> threadsSeen;
      for (const Seen& each : seen) {
        EXPECT_TRUE(each.metTheOthers) << "the tasks did not all run at once";
        EXPECT_TRUE(each.apartment == APTTYPE_STA || each.apartment == APTTYPE_MAINSTA)
            << "apartment type " << each.apartment;
        threadsSeen.insert(each.thread);
      }
      EXPECT_EQ(threadsSeen.size(), threads);
      EXPECT_EQ(threadsSeen.count(GetCurrentThreadId()), 1u) << "the caller takes part";
    }
  }
}

TEST(CallPool, OneThreadRunsTheTasksInTheirOrderOnTheCallersThread) {
  CallPool pool(1);
  std::vector<int> order;
  std::set<DWORD> threads;
  Tasks tasks;
  for (int i = 0; i < 5; ++i) {
    tasks.push_back([&, i] {
      order.push_back(i);
      threads.insert(GetCurrentThreadId());
    });
  }
  pool.RunAll(tasks);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(threads, (std::set<DWORD>{GetCurrentThreadId()}));
}

TEST(CallPool, AThrownTaskComesBackOnceEveryTaskHasEnded) {
  CallPool pool(4);
  for (int round = 0; round < 2; ++round) {
    std::atomic<int> ended{0};
    Tasks tasks;
    tasks.push_back([] { throw std::runtime_error("out of room"); });
    for (int i = 0; i < 6; ++i) {
      tasks.push_back([&ended] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ++ended;
      });
    }
    EXPECT_THROW(pool.RunAll(tasks), std::runtime_error);
    EXPECT_EQ(ended.load(), 6) << "RunAll returned before its tasks ended";
  }
  // The pool is whole after a throw: the next batch runs.
  std::atomic<int> ran{0};
  pool.RunAll(Tasks(8, [&ran] { ++ran; }));
  EXPECT_EQ(ran.load(), 8);
}

}  // namespace
