#include "tools/exporter/read_thread.h"

#include <algorithm>
#include <exception>
#include <new>
#include <system_error>
#include <thread>

#include "pylix.h"
#include "win/owners.h"

namespace exporter {

std::chrono::milliseconds AbandonBound(std::chrono::milliseconds readWait) {
  constexpr int kWaitsBeforeAbandoning = 8;
  constexpr std::chrono::milliseconds kLongestReadThatEnds{std::chrono::seconds(40)};
  return std::max(readWait * kWaitsBeforeAbandoning, kLongestReadThatEnds);
}

ReadThread::ReadThread(MakeRead makeRead, ReaderBounds bounds)
    : state_(std::make_shared<State>(std::move(makeRead), bounds)) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->nextRenewalAt = bounds.renewAfterFailures;
  if (!StartReader(state_))
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

ReadThread::~ReadThread() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
  }
  state_->changed.notify_all();
}

bool ReadThread::StartReader(const std::shared_ptr<State>& state) {
  const uint64_t reader = state->reader + 1;
  try {
    std::thread(Work, state, reader).detach();
  } catch (const std::system_error&) {
    return false;
  }
  state->reader = reader;
  return true;
}

ReadOutcome ReadThread::Await(std::chrono::milliseconds wait) {
  const uint64_t awaited = Ask();
  {
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->changed.wait_for(lock, wait, [&] { return state_->answered >= awaited; });
  }
  return Outcome(awaited);
}

uint64_t ReadThread::Ask() {
  State& state = *state_;
  std::lock_guard<std::mutex> lock(state.mutex);
  // A read stuck beyond the bound is left to its thread; a new reader takes
  // over, and this scrape waits for its read.
  if (state.running &&
      std::chrono::steady_clock::now() - state.runningSince >= state.bounds.abandonAfter &&
      state.abandonedRunning < state.bounds.maxAbandoned && StartReader(state_)) {
    state.running = false;
    ++state.abandoned;
    ++state.abandonedRunning;
  }
  if (!state.running && !state.requested) {
    state.requested = true;
    state.changed.notify_all();
  }
  // The read this scrape answers with: the one running, or the one asked for.
  return state.running ? state.started : state.started + 1;
}

ReadOutcome ReadThread::Outcome(uint64_t awaited) {
  State& state = *state_;
  std::lock_guard<std::mutex> lock(state.mutex);
  ReadOutcome outcome;
  if (state.answered >= awaited) outcome.snapshot = state.last;
  outcome.lastFinished = state.last;
  outcome.readInProgress = state.running || state.requested;
  outcome.readsTotal = state.started;
  outcome.readFailuresTotal = state.failures;
  outcome.readsAbandonedTotal = state.abandoned;
  outcome.readersRenewedTotal = state.renewed;
  outcome.abandonedReaders = state.abandonedRunning;
  if (state.last) {
    outcome.lastReadSeconds = state.last->seconds;
    outcome.lastReadCalls = state.last->calls;
  }
  return outcome;
}

void ReadThread::SetFinishedListener(std::function<void()> listener) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->finishedListener = std::move(listener);
}

namespace {

// A read that runs out of memory is a failed read, not the thread's end.
Snapshot ReadOrFail(const ReadThread::Read& read) {
  try {
    if (!read) throw std::bad_alloc();  // The reader's read could not be made.
    return read();
  } catch (const std::exception& error) {
    Snapshot snapshot;
    snapshot.failure =
        PylixFailure{PYLIX_FAILURE_RESOURCE, static_cast<DWORD>(E_OUTOFMEMORY), error.what()};
    return snapshot;
  }
}

}  // namespace

void ReadThread::Work(std::shared_ptr<State> shared, uint64_t reader) {
  State& state = *shared;
  // An apartment of its own: pylix needs COM on the calling thread. A
  // single-threaded one: readers in the multithreaded apartment crash inside
  // Wine's combase now and then when several of them call at once.
  const win::ComApartment apartment(COINIT_APARTMENTTHREADED);
  ReadThread::Read read;
  try {
    read = state.makeRead();
  } catch (const std::exception&) {
    // Without a read of its own the reader fails its reads, and is made anew.
  }
  std::unique_lock<std::mutex> lock(state.mutex);
  for (;;) {
    state.changed.wait(lock,
                       [&] { return state.requested || state.stopping || state.reader != reader; });
    if (state.stopping || state.reader != reader) break;
    state.requested = false;
    state.running = true;
    state.runningSince = std::chrono::steady_clock::now();
    const uint64_t number = ++state.started;
    lock.unlock();
    auto snapshot = std::make_shared<const Snapshot>(ReadOrFail(read));
    lock.lock();
    if (state.reader != reader) {
      // Abandoned while it read: what it found is dropped.
      --state.abandonedRunning;
      break;
    }
    state.running = false;
    state.answered = number;
    if (snapshot->failure) {
      ++state.failures;
      ++state.failuresInARow;
    } else {
      state.failuresInARow = 0;
      state.nextRenewalAt = state.bounds.renewAfterFailures;
    }
    state.last = std::move(snapshot);
    state.changed.notify_all();
    if (state.finishedListener) state.finishedListener();
    if (state.bounds.renewAfterFailures > 0 && state.failuresInARow >= state.nextRenewalAt &&
        !state.stopping && StartReader(shared)) {
      state.nextRenewalAt += std::min(state.nextRenewalAt, state.bounds.maxFailuresBetweenRenewals);
      ++state.renewed;
      break;
    }
  }
  lock.unlock();
  // The read (and what it holds) goes before the apartment does.
  read = nullptr;
}

}  // namespace exporter
