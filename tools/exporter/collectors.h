// The board's collectors, and one read through all of them.
#pragma once

#include <memory>
#include <vector>

#include "tools/common/board_layouts.h"
#include "tools/exporter/collector.h"
#include "tools/exporter/snapshot.h"

namespace exporter {

// The board's collectors, in the order their metrics are written.
std::vector<std::unique_ptr<BoardCollector>> BoardCollectors();

class Collectors {
 public:
  explicit Collectors(tools::Layouts layouts,
                      std::vector<std::unique_ptr<BoardCollector>> collectors = BoardCollectors());

  // One read of the board: the CPU static record (which tells the layouts),
  // then every collector's first pass, then every collector's second pass.
  // Use from one thread at a time, with COM initialised on it. Throws what a
  // collector throws (running out of memory); the collectors then count the
  // read as failed.
  Snapshot Read();

 private:
  const tools::Layouts layouts_;
  std::vector<std::unique_ptr<BoardCollector>> collectors_;  // In the order their metrics are written.
};

}  // namespace exporter
