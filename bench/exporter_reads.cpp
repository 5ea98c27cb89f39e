// What the exporter's read of the simulated board costs, side by side in one
// run against the simulator out of process (registered in the prefix; pylix
// starts it): the read before the cached lists (every read a full one of 22
// calls, on one thread), the steady read of 13 calls on one thread, and the
// steady read spread over 2, 4 and 8 readers. Each round reads once in every
// way, the order turned round by round.
//
//   pylix_bench_exporter_reads.exe [--rounds=30]
//
// Prints, per way, the calls a read made, the median and the slowest read,
// and the median against the one-thread 22-call read.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "tools/exporter/collectors.h"

namespace {

struct Way {
  const char* name;
  unsigned fullReadEvery;
  unsigned readers;
  std::unique_ptr<exporter::Collectors> collectors;
  std::vector<double> ms;
  unsigned calls = 0;
};

double ReadOnce(Way& way) {
  const double start = bench::NowMicroseconds();
  const exporter::Snapshot snapshot = way.collectors->Read();
  const double ms = (bench::NowMicroseconds() - start) / 1000.0;
  if (snapshot.failure) {
    bench::Fail(std::string(way.name) + ": the read failed: " + snapshot.failure->message);
  }
  if (!snapshot.layoutsDecoded) bench::Fail(std::string(way.name) + ": not the simulated board");
  way.calls = snapshot.calls;
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = static_cast<int>(bench::Option(argc, argv, "rounds", 30));
  // The reads' own threads have apartments of their own; this one is the
  // reader's, as in the exporter.
  const win::ComApartment apartment(COINIT_APARTMENTTHREADED);
  if (!apartment.ok()) bench::Fail("COM cannot be initialised");
  std::vector<Way> ways;
  ways.push_back({"one thread, every read full", 1, 1, nullptr, {}});
  ways.push_back({"one thread, steady", exporter::Collectors::kFullReadEvery, 1, nullptr, {}});
  for (const unsigned readers : {2u, 4u, 8u}) {
    static const char* const names[] = {"2 readers, steady", "4 readers, steady",
                                        "8 readers, steady"};
    ways.push_back({names[readers == 2   ? 0
                          : readers == 4 ? 1
                                         : 2],
                    exporter::Collectors::kFullReadEvery,
                    readers,
                    nullptr,
                    {}});
  }
  for (Way& way : ways) {
    way.collectors = std::make_unique<exporter::Collectors>(
        tools::Layouts::Auto, exporter::BoardCollectors(), way.fullReadEvery, way.readers);
    // The first read starts the simulator, which a loaded machine may not
    // have ready within pylix's wait: up to three tries.
    for (int tries = 1; tries < 3 && way.collectors->Read().failure; ++tries) {
    }
    for (int warm = 0; warm < 2; ++warm) ReadOnce(way);
  }
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < ways.size(); ++i) {
      Way& way = ways[(i + round) % ways.size()];
      way.ms.push_back(ReadOnce(way));
    }
  }
  const double baseline = bench::Median(ways[0].ms);
  std::printf("exporter reads of the simulated board, %d rounds, out of process:\n", rounds);
  for (const Way& way : ways) {
    const double median = bench::Median(way.ms);
    std::printf("  %-28s %2u calls: median %7.1f ms, slowest %7.1f; %.2fx the first\n", way.name,
                way.calls, median, *std::max_element(way.ms.begin(), way.ms.end()),
                median / baseline);
  }
  return 0;
}
