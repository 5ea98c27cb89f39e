/*
 * Gives the benchmarks their clock, median, options and setup checks; whatever keeps a run from
 * being measured ends in Fail, which exits the process with code 1.
 */
#include "bench/bench_support.h"

#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {

double NowMicroseconds() {
  // The counter's frequency stays fixed while the system runs, so one query serves every later
  // call.
  static const double ticksPerMicrosecond = [] {
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    return static_cast<double>(frequency.QuadPart) / 1e6;
  }();
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / ticksPerMicrosecond;
}

double Median(std::vector<double> samples) {
  if (samples.empty()) return 0;
  // An even count takes the upper of the two middle samples: 4 samples give index 2.
  const std::size_t middle = samples.size() / 2;
  std::nth_element(samples.begin(), samples.begin() + middle, samples.end());
  return samples[middle];
}

ComApartment::ComApartment() {
  if (!com_.ok()) Fail("CoInitializeEx");
}

ReadyProviderObjects::ReadyProviderObjects() {
  if (!objects_.held()) Fail("creating the service's named objects");
}

uint64_t Option(int argc, char** argv, const char* name, uint64_t fallback) {
  // Ending the prefix with "=" keeps --calls from matching a longer name.
  const std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) {
      return std::strtoull(argv[i] + prefix.size(), nullptr, 0);
    }
  }
  return fallback;
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "benchmark failed: %s\n", what.c_str());
  std::exit(1);
}

}  // namespace bench
