/*
 * One read takes two passes over the collectors: each pass queues calls, the pool runs them
 * together, and the second pass builds on what the first found. Between reads, the kept CPU
 * record, a counter and the provider's process decide whether the next read is full. A read whose
 * pylix calls failed tells every collector so and hands out only the failure and the call figures.
 */
#include "tools/exporter/collectors.h"

#include <chrono>

#include "pylix.h"
#include "tools/exporter/decoded_collector.h"
#include "tools/exporter/items_collector.h"

namespace exporter {

std::vector<std::unique_ptr<BoardCollector>> BoardCollectors() {
  std::vector<std::unique_ptr<BoardCollector>> collectors;
  collectors.push_back(MakeItemsCollector());
  collectors.push_back(MakeDecodedCollector());
  return collectors;
}

Collectors::Collectors(tools::Layouts layouts,
                       std::vector<std::unique_ptr<BoardCollector>> collectors,
                       unsigned fullReadEvery, unsigned readers)
    : layouts_(layouts),
      fullReadEvery_(fullReadEvery),
      collectors_(std::move(collectors)),
      pool_(readers) {}

Snapshot Collectors::Read() {
  const auto start = std::chrono::steady_clock::now();
  ReadContext read(pool_);
  // With fullReadEvery_ at 100, 99 steady reads follow a full one; the counter then stands at 99,
  // and 99 + 1 reaches 100. The provider is looked up last, only when nothing else asks for a full
  // read.
  read.full = !cpu_ || readsSinceFull_ + 1 >= fullReadEvery_ || ProviderChanged();
  if (read.full) {
    PYLIX_SIM_CPU_STATIC_INFO* cpuAddress = &read.cpu;
    read.calls([&] { SPAPI_CPU_GetCpuStaticInfo(cpuAddress); });
  } else {
    read.cpu = *cpu_;
  }
  read.layouts = tools::Resolve(layouts_, tools::NamesSimulator(&read.cpu));
  try {
    for (auto& collector : collectors_) collector->Read(read);
    read.RunQueued();
    for (auto& collector : collectors_) collector->AfterFirstPass(read);
    for (auto& collector : collectors_) collector->ReadAfterOthers(read);
    read.RunQueued();
  } catch (...) {
    // RunAll() has ended its tasks before it throws, so the collectors may drop what those tasks
    // wrote to.
    cpu_.reset();
    for (auto& collector : collectors_) collector->Failed();
    throw;
  }
  // What the next read takes from this one.
  if (read.calls.failed() || read.listsStale) {
    // Without a kept CPU record the next read is full.
    cpu_.reset();
  } else if (read.full) {
    cpu_ = read.cpu;
    readsSinceFull_ = 0;
    // After the read: a provider that the read itself started is the one it read.
    providerAtFullRead_ = findProvider_();
  } else {
    ++readsSinceFull_;
  }

  Snapshot snapshot;
  snapshot.failure = read.calls.failure();
  // A read that failed gives no values, only what the failure was.
  for (auto& collector : collectors_) {
    if (snapshot.failure) {
      collector->Failed();
    } else if (auto collected = collector->Finish()) {
      snapshot.parts.push_back({collector->name(), std::move(collected)});
    }
  }
  snapshot.layoutsDecoded = !snapshot.failure && read.layouts == tools::Layouts::Simulated;
  snapshot.calls = read.calls.count();
  snapshot.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return snapshot;
}

}  // namespace exporter
