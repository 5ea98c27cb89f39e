// The exporter's own figures as its process metrics: handles counted (Wine
// gives no count of its own), memory and CPU time read, the start time now.
#include <gtest/gtest.h>

#include <windows.h>

#include <ctime>
#include <string>
#include <vector>

#include "tools/exporter/process_collector.h"
#include "win/owners.h"

namespace {

TEST(ProcessCollector, CountsTheHandlesThatTheProcessOpens) {
  const exporter::ProcessFigures before = exporter::ReadProcessFigures();
  std::vector<win::UniqueHandle> events;
  // Events without a name are separate kernel objects, so each call adds a handle to the process.
  for (int i = 0; i < 40; ++i) events.emplace_back(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const exporter::ProcessFigures during = exporter::ReadProcessFigures();
  events.clear();
  const exporter::ProcessFigures after = exporter::ReadProcessFigures();
  EXPECT_GT(before.handles, 0);
  // At least 40 more, not exactly 40, as the runtime or the system libraries may open handles of
  // their own meanwhile.
  EXPECT_GE(during.handles, before.handles + 40);
  EXPECT_LE(after.handles, during.handles - 40);
}

TEST(ProcessCollector, ReadsMemoryCpuTimeAndAStartTimeOfToday) {
  const exporter::ProcessFigures figures = exporter::ReadProcessFigures();
  EXPECT_GT(figures.residentBytes, 1e5);
  EXPECT_GT(figures.privateBytes, 1e5);
  EXPECT_GE(figures.cpuSeconds, 0);
  const double now = static_cast<double>(std::time(nullptr));
  // time() drops the fraction of a second: a start at 100.7 read in the same second gives now =
  // 100, so one second is allowed for.
  EXPECT_LE(figures.startTimeSeconds, now + 1);
  EXPECT_GT(figures.startTimeSeconds, now - 24 * 3600);
}

// The figures are set by hand, so the text is known exactly. Private bytes are written as the
// virtual memory metric and handles as open file descriptors.
TEST(ProcessCollector, WritesTheFiguresAsTheStandardProcessMetrics) {
  exporter::ProcessFigures figures;
  figures.residentBytes = 12582912;
  figures.privateBytes = 8388608;
  figures.handles = 56;
  figures.cpuSeconds = 1.5;
  figures.startTimeSeconds = 1735000000;
  exporter::MetricWriter out;
  exporter::WriteProcess(out, figures);
  const std::string& text = out.text();
  for (const char* line :
       {"process_resident_memory_bytes 12582912", "process_virtual_memory_bytes 8388608",
        "process_open_fds 56", "# TYPE process_cpu_seconds_total counter",
        "process_cpu_seconds_total 1.5", "process_start_time_seconds 1735000000"}) {
    // The newline ties the match to the end of the line; without it, "process_open_fds 56" would
    // also be found in "process_open_fds 567".
    EXPECT_NE(text.find(std::string(line) + "\n"), std::string::npos) << line << " in\n" << text;
  }
}

}  // namespace
