// The one thread that reads the board. A scrape asks for a read and waits for
// it up to a bound; a read that takes longer (pylix waits up to 30 s for a
// service provider that is starting) goes on, and the scrapes that come
// meanwhile wait for that same read: there is never a second one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "tools/exporter/snapshot.h"

namespace exporter {

// The reads' state as one scrape found it.
struct ReadOutcome {
  std::shared_ptr<const Snapshot> snapshot;  // Null: the read did not finish within the wait.
  bool readInProgress = false;
  uint64_t readsTotal = 0;         // Reads started.
  uint64_t readFailuresTotal = 0;  // Reads finished with a failure.
  // The last read that finished, whether or not this scrape answers with it.
  double lastReadSeconds = 0;
  unsigned lastReadCalls = 0;
};

class ReadThread {
 public:
  // One read, run on the thread, with COM initialised there. A read that
  // throws is a failed read of kind resource.
  using Read = std::function<Snapshot()>;

  explicit ReadThread(Read read);
  ReadThread(const ReadThread&) = delete;
  ReadThread& operator=(const ReadThread&) = delete;
  // Does not wait for a read that is under way: the thread finishes it on its
  // own (pylix's wait is bounded) and then ends.
  ~ReadThread();

  // Starts a read unless one runs, and waits for it up to `wait`.
  ReadOutcome Await(std::chrono::milliseconds wait);

  // The same without waiting, for scrapes that wait elsewhere: Ask() starts a
  // read unless one runs and gives the number of the read a scrape coming now
  // answers with; Outcome() gives the reads' state at once, with that read's
  // snapshot (or a later one's) once it has finished.
  uint64_t Ask();
  ReadOutcome Outcome(uint64_t awaited);
  // Runs after every read ends, on the reading thread with the reads' lock
  // held: it must only hand the news on (post it), never call back here. An
  // empty function removes it; once that returns, it is not called again.
  void SetFinishedListener(std::function<void()> listener);

 private:
  // Shared with the thread, which may outlive the ReadThread by one read.
  struct State {
    explicit State(Read function) : read(std::move(function)) {}
    const Read read;
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    bool requested = false;
    bool running = false;
    uint64_t started = 0;   // Reads started: the number of the running or the last one.
    uint64_t finished = 0;  // Reads finished.
    uint64_t failures = 0;
    std::shared_ptr<const Snapshot> last;
    std::function<void()> finishedListener;
  };
  static void Work(std::shared_ptr<State> state);

  std::shared_ptr<State> state_;
};

}  // namespace exporter
