// The threads one read spreads its independent pylix calls over. Wine (and a
// provider that answers calls concurrently) runs out-of-process calls side by
// side, so a read of N independent calls on N threads takes about one call's
// time instead of N.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace exporter {

class CallPool {
 public:
  // `threads` calling threads in all: the one that calls RunAll() and
  // threads - 1 more, each with a single-threaded apartment of its own
  // (readers in the multithreaded apartment crash inside Wine's combase now
  // and then when several call at once; one apartment per thread also keeps
  // no proxy shared between them). 1 (or 0): every task on the calling
  // thread, in order. Throws std::system_error when a thread cannot start.
  explicit CallPool(unsigned threads);
  // Waits for the threads, which are idle: RunAll() returns only once every
  // task has ended.
  ~CallPool();
  CallPool(const CallPool&) = delete;
  CallPool& operator=(const CallPool&) = delete;

  unsigned threads() const { return static_cast<unsigned>(workers_.size()) + 1; }

  // Runs every task, the calling thread taking part, and returns when all
  // have ended; then rethrows the first exception a task threw. With one
  // thread the tasks run in their order; otherwise in any order, at once.
  void RunAll(const std::vector<std::function<void()>>& tasks);

 private:
  void Work();
  void StopWorkers();
  // Runs tasks of the current batch until none is left unstarted.
  void RunTasks(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable changed_;
  const std::vector<std::function<void()>>* tasks_ = nullptr;  // The batch under way.
  size_t next_ = 0;     // Its first task that no thread has taken.
  size_t running_ = 0;  // Its tasks taken and not ended.
  std::exception_ptr error_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace exporter
