/*
 * Counts open handles by probing values up to a fixed bound, and takes each memory figure from a
 * new GetProcessMemoryInfo query.
 */
#include "tests/support/memory/process_probes.h"

#include <psapi.h>

#include "win/handles.h"

namespace testing_support {
namespace {

constexpr ULONG_PTR kHighestProbedHandle = 0x4000;

PROCESS_MEMORY_COUNTERS MemoryCounters() {
  // Zeroed first, because the query's result is not checked: a failed one reads as 0 bytes.
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters);
  return counters;
}

}  // namespace

int OpenHandleCount() { return static_cast<int>(win::ProbedHandleCount(kHighestProbedHandle)); }

std::size_t PrivateBytes() { return MemoryCounters().PagefileUsage; }

std::size_t PeakPrivateBytes() { return MemoryCounters().PeakPagefileUsage; }

std::size_t PeakWorkingSetBytes() { return MemoryCounters().PeakWorkingSetSize; }

}  // namespace testing_support
