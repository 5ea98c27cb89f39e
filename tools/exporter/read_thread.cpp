#include "tools/exporter/read_thread.h"

#include <exception>
#include <thread>

#include "pylix.h"
#include "win/owners.h"

namespace exporter {

ReadThread::ReadThread(Read read) : state_(std::make_shared<State>(std::move(read))) {
  std::thread(Work, state_).detach();
}

ReadThread::~ReadThread() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
  }
  state_->changed.notify_all();
}

ReadOutcome ReadThread::Await(std::chrono::milliseconds wait) {
  const uint64_t awaited = Ask();
  {
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->changed.wait_for(lock, wait, [&] { return state_->finished >= awaited; });
  }
  return Outcome(awaited);
}

uint64_t ReadThread::Ask() {
  State& state = *state_;
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!state.running && !state.requested) {
    state.requested = true;
    state.changed.notify_all();
  }
  // The read this scrape answers with: the one running, or the one just asked for.
  return state.running ? state.started : state.started + 1;
}

ReadOutcome ReadThread::Outcome(uint64_t awaited) {
  State& state = *state_;
  std::lock_guard<std::mutex> lock(state.mutex);
  ReadOutcome outcome;
  if (state.finished >= awaited) outcome.snapshot = state.last;
  outcome.readInProgress = state.running || state.requested;
  outcome.readsTotal = state.started;
  outcome.readFailuresTotal = state.failures;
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
    return read();
  } catch (const std::exception& error) {
    Snapshot snapshot;
    snapshot.failure = PylixFailure{PYLIX_FAILURE_RESOURCE, static_cast<DWORD>(E_OUTOFMEMORY),
                                    error.what()};
    return snapshot;
  }
}

}  // namespace

void ReadThread::Work(std::shared_ptr<State> shared) {
  State& state = *shared;
  // An apartment of its own: pylix needs COM on the calling thread.
  const win::ComApartment apartment(COINIT_APARTMENTTHREADED);
  std::unique_lock<std::mutex> lock(state.mutex);
  for (;;) {
    state.changed.wait(lock, [&] { return state.requested || state.stopping; });
    if (state.stopping) break;
    state.requested = false;
    state.running = true;
    ++state.started;
    lock.unlock();
    auto snapshot = std::make_shared<const Snapshot>(ReadOrFail(state.read));
    lock.lock();
    state.running = false;
    ++state.finished;
    if (snapshot->failure) ++state.failures;
    state.last = std::move(snapshot);
    state.changed.notify_all();
    if (state.finishedListener) state.finishedListener();
  }
}

}  // namespace exporter
