// The thread that reads the board. A scrape asks for a read and waits for it
// up to a bound; a read that takes longer (pylix waits up to 30 s for a
// service provider that is starting) goes on, and the scrapes that come
// meanwhile wait for that same read: there is never a second one.
//
// The exporter does not depend on one call ever returning: a read that runs
// longer than ReaderBounds::abandonAfter is abandoned (its thread is left to
// end or not; what it finds is dropped) and a new reader, a thread with an
// apartment of its own, takes over. After a few failed reads in a row the
// reader is made anew in the same way before the next read, so that no COM
// state of a provider that went away outlives it.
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
  // The last read that finished, whether or not this scrape answers with it
  // (the same as `snapshot` when the scrape answers with one).
  std::shared_ptr<const Snapshot> lastFinished;
  bool readInProgress = false;
  uint64_t readsTotal = 0;           // Reads started.
  uint64_t readFailuresTotal = 0;    // Reads finished with a failure.
  uint64_t readsAbandonedTotal = 0;  // Reads given up on as stuck.
  uint64_t readersRenewedTotal = 0;  // Readers made anew after failed reads in a row.
  unsigned abandonedReaders = 0;     // Readers abandoned whose read has not ended yet.
  // The last read that finished, whether or not this scrape answers with it.
  double lastReadSeconds = 0;
  unsigned lastReadCalls = 0;
};

struct ReaderBounds {
  // A read running longer than this is abandoned at the next scrape.
  std::chrono::milliseconds abandonAfter{std::chrono::seconds(40)};
  // At most this many abandoned readers whose read has not ended exist at
  // once. Each holds a thread (its stack) and what its stuck call holds; at
  // the bound, no read is abandoned any more: the stuck read stays the one
  // that scrapes wait for (they answer timeout, pylix_abandoned_readers at
  // the bound) until an abandoned read ends and frees its place.
  unsigned maxAbandoned = 4;
  // After this many failed reads in a row, the reader (thread and apartment)
  // is made anew before the next read; while the reads go on failing, again
  // after twice as many in a row, and so on, up to every
  // `maxFailuresBetweenRenewals`. Under Wine each failed activation of a
  // provider that went away keeps a handle inside Wine's RPC (one per call
  // on a thread, three on a new thread): a reader made anew at every failure
  // would make a long outage cost three times as many.
  unsigned renewAfterFailures = 2;
  unsigned maxFailuresBetweenRenewals = 32;
};

// The bound after which the exporter abandons a read: several times the
// scrape's wait, and never below the longest read that ends on its own
// (pylix's 30 s wait for a provider that is starting, and the read's calls).
std::chrono::milliseconds AbandonBound(std::chrono::milliseconds readWait);

class ReadThread {
 public:
  // One read, run on a reader thread, with COM initialised there. A read
  // that throws is a failed read of kind resource.
  using Read = std::function<Snapshot()>;
  // Makes the read of a new reader (on its thread): each reader has a read of
  // its own, so that an abandoned one, if it ever goes on, shares nothing
  // with the reader after it.
  using MakeRead = std::function<Read()>;

  explicit ReadThread(MakeRead makeRead, ReaderBounds bounds = {});
  ReadThread(const ReadThread&) = delete;
  ReadThread& operator=(const ReadThread&) = delete;
  // Does not wait for a read that is under way: its thread finishes it on its
  // own (or never, if it is stuck) and then ends.
  ~ReadThread();

  // Starts a read unless one runs, and waits for it up to `wait`. A read that
  // has run longer than the bound is abandoned first, and a new one started.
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
  // Shared with the reader threads, which may outlive the ReadThread.
  struct State {
    State(MakeRead make, ReaderBounds limits) : makeRead(std::move(make)), bounds(limits) {}
    const MakeRead makeRead;
    const ReaderBounds bounds;
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    bool requested = false;
    bool running = false;
    std::chrono::steady_clock::time_point runningSince;
    uint64_t reader = 0;    // The number of the current reader; the others end after their read.
    uint64_t started = 0;   // Reads started: the number of the running or the last one.
    uint64_t answered = 0;  // The number of the read that `last` is.
    uint64_t failures = 0;
    unsigned failuresInARow = 0;
    unsigned nextRenewalAt = 0;  // failuresInARow at which the reader is made anew.
    uint64_t abandoned = 0;
    uint64_t renewed = 0;
    unsigned abandonedRunning = 0;
    std::shared_ptr<const Snapshot> last;
    std::function<void()> finishedListener;
  };
  // Makes the next reader the current one and starts its thread; false when
  // no thread could be started. Called with the state's lock held.
  static bool StartReader(const std::shared_ptr<State>& state);
  static void Work(std::shared_ptr<State> state, uint64_t reader);

  std::shared_ptr<State> state_;
};

}  // namespace exporter
