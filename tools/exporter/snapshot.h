// What one read of the board found: each collector's part, or the failure the
// read stopped at.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "tools/exporter/guarded_call.h"
#include "tools/exporter/text_format.h"

namespace exporter {

// A collector's findings of one read, written at every scrape that answers
// with that read.
class Collected {
 public:
  virtual ~Collected() = default;
  virtual void Write(MetricWriter& out) const = 0;
};

struct Snapshot {
  struct Part {
    const char* collector;  // The collector's name.
    std::unique_ptr<const Collected> collected;
  };

  std::optional<PylixFailure> failure;  // Set: the read stopped at this failure, and has no parts.
  std::vector<Part> parts;              // In the order their metrics are written.
  bool layoutsDecoded = false;          // Records were decoded with the simulated board's layouts.
  unsigned calls = 0;                   // pylix calls the read made.
  double seconds = 0;                   // How long it took.
};

}  // namespace exporter
