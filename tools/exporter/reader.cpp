#include "tools/exporter/reader.h"

#include <exception>
#include <thread>

#include "pylix.h"
#include "win/owners.h"

namespace exporter {

Reader::Reader(Layouts layouts) { std::thread(Work, state_, layouts).detach(); }

Reader::~Reader() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
  }
  state_->changed.notify_all();
}

Reader::Outcome Reader::Scrape(std::chrono::milliseconds wait) {
  State& state = *state_;
  std::unique_lock<std::mutex> lock(state.mutex);
  if (!state.running && !state.requested) {
    state.requested = true;
    state.changed.notify_all();
  }
  // The read this scrape answers with: the one running, or the one just asked for.
  const uint64_t awaited = state.running ? state.started : state.started + 1;
  const bool done = state.changed.wait_for(lock, wait, [&] { return state.finished >= awaited; });
  Outcome outcome;
  if (done) outcome.reading = state.last;
  outcome.readInProgress = state.running || state.requested;
  outcome.readsTotal = state.started;
  outcome.readFailuresTotal = state.failures;
  if (state.last) {
    outcome.lastReadSeconds = state.last->seconds;
    outcome.lastReadCalls = state.last->calls;
  }
  return outcome;
}

namespace {

// A read that runs out of memory is a failed read, not the worker's end.
Reading ReadOrFail(Board& board) {
  try {
    return board.Read();
  } catch (const std::exception& error) {
    Reading reading;
    reading.failure = PylixFailure{PYLIX_FAILURE_RESOURCE, static_cast<DWORD>(E_OUTOFMEMORY),
                                   error.what()};
    return reading;
  }
}

}  // namespace

void Reader::Work(std::shared_ptr<State> shared, Layouts layouts) {
  State& state = *shared;
  // An apartment of its own: pylix needs COM on the calling thread.
  const win::ComApartment apartment(COINIT_APARTMENTTHREADED);
  Board board(layouts);
  std::unique_lock<std::mutex> lock(state.mutex);
  for (;;) {
    state.changed.wait(lock, [&] { return state.requested || state.stopping; });
    if (state.stopping) break;
    state.requested = false;
    state.running = true;
    ++state.started;
    lock.unlock();
    auto reading = std::make_shared<const Reading>(ReadOrFail(board));
    lock.lock();
    state.running = false;
    ++state.finished;
    if (reading->failure) ++state.failures;
    state.last = std::move(reading);
    state.changed.notify_all();
  }
}

}  // namespace exporter
