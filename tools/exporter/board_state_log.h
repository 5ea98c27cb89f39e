// The board's state as the reads find it, logged once per change: the first
// read, up to down (with the failure's kind, HRESULT and pylix's message), a
// different failure while down, and down to up. A steady state logs nothing
// above debug; at debug, every read is a line.
#pragma once

#include <mutex>
#include <optional>

#include "tools/exporter/log.h"
#include "tools/exporter/snapshot.h"

namespace exporter {

class BoardStateLog {
 public:
  explicit BoardStateLog(Logger& log) : log_(log) {}

  // After each read, from whichever thread made it.
  void Observe(const Snapshot& snapshot);

 private:
  Logger& log_;
  std::mutex mutex_;
  bool observed_ = false;
  std::optional<PylixFailure> failure_;  // The state last logged: set while down.
};

}  // namespace exporter
