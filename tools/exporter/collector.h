// A board collector: one concern's reads of the board through pylix.dll (on
// the reader's thread) and the metrics it writes from them (at each scrape).
// The collectors of the board are listed in collectors.cpp.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pylix_simulated_board.h"
#include "tools/common/board_layouts.h"
#include "tools/exporter/call_pool.h"
#include "tools/exporter/guarded_call.h"
#include "tools/exporter/snapshot.h"

namespace exporter {

// Bounds on what one read takes from the service, whatever counts it gives.
constexpr INT32 kMaxEntries = 256;

// The text of an 8-bit field: up to its first NUL.
inline std::string TextOf(const char* bytes, size_t size) {
  return std::string(bytes, strnlen(bytes, size));
}

// Counts and guards the pylix calls of one read; after the first failure every
// further call is skipped, so the read ends there. Calls may come from the
// read's several threads at once.
class PylixCalls {
 public:
  // `call` does the pylix call and nothing else (see GuardedCall).
  template <typename Call>
  bool operator()(Call call) {
    if (failed_) return false;
    ++count_;
    PylixFailure failure;
    if (Guarded(failure, call)) return true;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!failure_) failure_ = std::move(failure);  // The first one is the read's failure.
    failed_ = true;
    return false;
  }
  bool failed() const { return failed_; }
  unsigned count() const { return count_; }
  // Once the read's calls have ended.
  const std::optional<PylixFailure>& failure() const { return failure_; }

 private:
  std::mutex mutex_;
  std::optional<PylixFailure> failure_;
  std::atomic<bool> failed_{false};
  std::atomic<unsigned> count_{0};
};

// One read in progress, shared by the collectors that take part in it.
struct ReadContext {
  explicit ReadContext(CallPool& threads) : pool_(threads) {}

  PylixCalls calls;
  // The calls a pass queues run together at the pass's end (on the read's
  // threads, side by side): a task makes calls that need nothing from the
  // pass's other tasks, and writes only what is its own.
  void Queue(std::function<void()> task) { queued_.push_back(std::move(task)); }
  // Runs what is queued now, for a collector that needs its results within
  // the pass; rethrows what a task threw.
  void RunQueued() {
    std::vector<std::function<void()>> tasks;
    tasks.swap(queued_);
    pool_.RunAll(tasks);
  }
  // A full read reads what cannot change on a running provider (the CPU
  // static record and the name lists); a steady read uses what the last full
  // read found.
  bool full = true;
  // Set by a collector whose records no longer agree with what they were at
  // the last full read: the lists are read again within this read, and the
  // next read is a full one.
  bool listsStale = false;
  // The CPU static record, read first: its name tells which layouts the
  // service's records have.
  PYLIX_SIM_CPU_STATIC_INFO cpu{};
  // Simulated when the records are decoded with the simulated board's layouts, else Raw.
  tools::Layouts layouts = tools::Layouts::Raw;

  struct ItemValue {
    std::string name;
    INT32 value;
  };
  // Item values that came with records a collector read in its first pass, by
  // item number: an item of that number and name needs no call of its own.
  std::map<uint32_t, ItemValue> itemValues;

 private:
  CallPool& pool_;
  std::vector<std::function<void()>> queued_;
};

class BoardCollector {
 public:
  virtual ~BoardCollector() = default;
  // Names the collector's part of a snapshot ("items", "decoded").
  virtual const char* name() const = 0;

  // The first pass of a read, collector after collector: the calls that need
  // nothing from the others, queued (ReadContext::Queue).
  virtual void Read(ReadContext& read) = 0;
  // Once the first pass's calls have ended: what the second pass takes from them.
  virtual void AfterFirstPass(ReadContext& /*read*/) {}
  // The second pass: the calls that build on what the others found, queued.
  virtual void ReadAfterOthers(ReadContext& /*read*/) {}
  // After a read that succeeded: what it found; null when there is nothing to
  // write.
  virtual std::unique_ptr<const Collected> Finish() = 0;
  // After a read that failed: the service may be a new one next time.
  virtual void Failed() {}
};

}  // namespace exporter
