// The one thread that reads the board. A scrape asks for a read and waits for
// it up to a bound; a read that takes longer (pylix waits up to 30 s for a
// service provider that is starting) goes on, and the scrapes that come
// meanwhile wait for that same read: there is never a second one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "tools/exporter/board.h"

namespace exporter {

class Reader {
 public:
  explicit Reader(Layouts layouts);
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  // Does not wait for a read that is under way: the worker finishes it on its
  // own (pylix's wait is bounded) and then ends.
  ~Reader();

  struct Outcome {
    std::shared_ptr<const Reading> reading;  // Null: the read did not finish in time.
    bool readInProgress = false;
    uint64_t readsTotal = 0;
    uint64_t readFailuresTotal = 0;
    double lastReadSeconds = 0;
    unsigned lastReadCalls = 0;
  };

  // Starts a read unless one runs, and waits for it up to `wait`.
  Outcome Scrape(std::chrono::milliseconds wait);

 private:
  // Shared with the worker, which may outlive the Reader by one read.
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    bool requested = false;
    bool running = false;
    uint64_t started = 0;   // Reads started: the number of the running or the last one.
    uint64_t finished = 0;  // Reads finished.
    uint64_t failures = 0;
    std::shared_ptr<const Reading> last;
  };
  static void Work(std::shared_ptr<State> state, Layouts layouts);

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace exporter
