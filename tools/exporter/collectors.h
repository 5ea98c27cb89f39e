// The board's collectors, and one read through all of them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "tools/common/board_layouts.h"
#include "tools/exporter/call_pool.h"
#include "tools/exporter/provider_process.h"
#include "tools/exporter/collector.h"
#include "tools/exporter/snapshot.h"

namespace exporter {

// The board's collectors, in the order their metrics are written.
std::vector<std::unique_ptr<BoardCollector>> BoardCollectors();

class Collectors {
 public:
  // Every `fullReadEvery` reads at the latest, a read is a full one.
  static constexpr unsigned kFullReadEvery = 100;

  // `readers`: the threads a read spreads its calls over (see CallPool); 1:
  // every call on the thread that reads, one after the other.
  explicit Collectors(tools::Layouts layouts,
                      std::vector<std::unique_ptr<BoardCollector>> collectors = BoardCollectors(),
                      unsigned fullReadEvery = kFullReadEvery, unsigned readers = 1);

  // One read of the board: the CPU static record (which tells the layouts),
  // then every collector's first pass, then every collector's second pass;
  // the calls each pass queues run together on the readers.
  // The first read, the read after a failed one, after records that disagree
  // with the last full read's, when the provider's process is another than
  // at the last full read or none is present (pylix starts one in the read),
  // and every `fullReadEvery` reads is a full read; the others take the CPU
  // static record and the name lists from the last full read. Use from one thread at a time, with
  // COM initialised on it. Throws what a collector throws (running out of memory); the collectors
  // then count the read as failed.
  Snapshot Read();

  // How the provider's process is found (the tests' own); FindProviderProcess by default.
  void SetProviderLookup(std::function<ProviderProcess()> lookup) {
    findProvider_ = std::move(lookup);
  }

 private:
  const tools::Layouts layouts_;
  const unsigned fullReadEvery_;
  std::optional<PYLIX_SIM_CPU_STATIC_INFO>
      cpu_;  // The last full read's; none: the next read is full.
  unsigned readsSinceFull_ = 0;
  // A full read's first call (the CPU record) goes alone: calls side by side
  // to a provider that Wine's COM was starting failed with E_NOINTERFACE.
  bool ProviderChanged() const {
    const ProviderProcess now = findProvider_();
    return !now.present || now != providerAtFullRead_;
  }
  std::function<ProviderProcess()> findProvider_ = FindProviderProcess;
  ProviderProcess providerAtFullRead_;  // Found after the last full read.
  std::vector<std::unique_ptr<BoardCollector>>
      collectors_;  // In the order their metrics are written.
  CallPool pool_;
};

}  // namespace exporter
