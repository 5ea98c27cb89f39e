/*
 * Samples the exporter's own memory, handles and CPU time through Win32 and writes them out as
 * metrics. The two halves meet only in a plain struct: ReadProcessFigures makes the system calls,
 * and WriteProcess formats what it is given. A memory or time query that fails leaves its figures
 * at the struct's zero, and they are still written as samples.
 */
#include "tools/exporter/process_collector.h"

#include <windows.h>
#include <psapi.h>

#include "win/handles.h"

namespace exporter {
namespace {

// Handle values are multiples of 4. Wine reports no handle count
// (GetProcessHandleCount gives 0): there the handles are counted by probing
// each value up to this bound, far above what the exporter holds.
constexpr ULONG_PTR kHighestProbedHandle = 0x1000;

double HandleCount() {
  DWORD count = 0;
  if (::GetProcessHandleCount(::GetCurrentProcess(), &count) && count > 0) return count;
  return win::ProbedHandleCount(kHighestProbedHandle);
}

// FILETIME counts 100 ns ticks in two 32-bit halves, so 15,000,000 ticks give 1.5 s. The halves
// are joined by value because a FILETIME need not be aligned for a 64-bit read.
double Seconds(const FILETIME& time) {
  ULARGE_INTEGER ticks;
  ticks.LowPart = time.dwLowDateTime;
  ticks.HighPart = time.dwHighDateTime;
  return static_cast<double>(ticks.QuadPart) / 1e7;
}

// From 1601-01-01 (FILETIME's origin) to the Unix epoch.
constexpr double kUnixEpochInFiletimeSeconds = 11644473600.0;

}  // namespace

ProcessFigures ReadProcessFigures() {
  ProcessFigures figures;
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  if (::GetProcessMemoryInfo(::GetCurrentProcess(), &memory, sizeof memory)) {
    figures.residentBytes = static_cast<double>(memory.WorkingSetSize);
    figures.privateBytes = static_cast<double>(memory.PagefileUsage);
  }
  figures.handles = HandleCount();
  FILETIME created, exited, kernel, user;
  // The kernel and user times are durations, but the creation time is a date, so only that one is
  // moved to the Unix epoch. The exit time is undefined while the process runs; the call just
  // requires the argument.
  if (::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user)) {
    figures.cpuSeconds = Seconds(kernel) + Seconds(user);
    figures.startTimeSeconds = Seconds(created) - kUnixEpochInFiletimeSeconds;
  }
  return figures;
}

void WriteProcess(MetricWriter& out, const ProcessFigures& process) {
  out.gauge("process_resident_memory_bytes", "The exporter's working set.");
  out.sample({}, process.residentBytes);
  out.gauge("process_virtual_memory_bytes", "The exporter's private (committed) memory.");
  out.sample({}, process.privateBytes);
  out.gauge("process_open_fds", "The exporter's open handles.");
  out.sample({}, process.handles);
  out.counter("process_cpu_seconds_total", "The exporter's user and kernel CPU time.");
  out.sample({}, process.cpuSeconds);
  out.gauge("process_start_time_seconds",
            "When the exporter started, seconds since the Unix epoch.");
  out.sample({}, process.startTimeSeconds);
}

}  // namespace exporter
