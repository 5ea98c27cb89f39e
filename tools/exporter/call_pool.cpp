/*
 * Runs a batch of tasks on the calling thread together with a set of workers. RunAll publishes the
 * batch under mutex_ and wakes the workers; caller and workers then draw from it in RunTasks,
 * sharing next_, running_ and error_. One condition variable, changed_, signals new work, the end
 * of a batch and stopping.
 */
#include "tools/exporter/call_pool.h"

#include <utility>

#include "win/owners.h"

namespace exporter {

CallPool::CallPool(unsigned threads) {
  try {
    // Starts at 1 because RunAll's caller works too: 4 threads means 3 workers.
    for (unsigned i = 1; i < threads; ++i) workers_.emplace_back([this] { Work(); });
  } catch (...) {
    // The destructor does not run when the constructor throws, and destroying a joinable
    // std::thread would end the process.
    StopWorkers();
    throw;
  }
}

CallPool::~CallPool() { StopWorkers(); }

void CallPool::StopWorkers() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  workers_.clear();
}

void CallPool::RunAll(const std::vector<std::function<void()>>& tasks) {
  if (workers_.empty() || tasks.size() < 2) {
    for (const auto& task : tasks) task();
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  tasks_ = &tasks;
  next_ = 0;
  error_ = nullptr;
  changed_.notify_all();
  RunTasks(lock);
  // Every task has been taken by now, but workers may still be running some, and those refer into
  // the caller's vector.
  changed_.wait(lock, [&] { return running_ == 0; });
  tasks_ = nullptr;
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

void CallPool::RunTasks(std::unique_lock<std::mutex>& lock) {
  while (tasks_ && next_ < tasks_->size()) {
    const std::function<void()>& task = (*tasks_)[next_++];
    ++running_;
    lock.unlock();
    std::exception_ptr error;
    try {
      task();
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    if (error && !error_) error_ = error;
    if (--running_ == 0 && next_ == tasks_->size()) changed_.notify_all();
  }
}

void CallPool::Work() {
  // pylix needs COM on the calling thread; see the class's comment for why
  // single-threaded.
  const win::ComApartment apartment(COINIT_APARTMENTTHREADED);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || (tasks_ && next_ < tasks_->size()); });
    if (stopping_) return;
    RunTasks(lock);
  }
}

}  // namespace exporter
