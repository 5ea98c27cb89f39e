#include "tools/exporter/scrape.h"

#include "tools/exporter/build_info.h"
#include "tools/exporter/health_collector.h"

namespace exporter {

void WriteScrape(MetricWriter& out, const ReadOutcome& outcome, double scrapeSeconds,
                 const ProcessFigures& process) {
  WriteHealth(out, outcome, scrapeSeconds);
  if (outcome.snapshot && !outcome.snapshot->failure) {
    for (const Snapshot::Part& part : outcome.snapshot->parts) part.collected->Write(out);
  }
  WriteProcess(out, process);
  WriteBuildInfo(out, ThisBuild());
}

std::string Scrape(ReadThread& reads, std::chrono::milliseconds wait) {
  const auto start = std::chrono::steady_clock::now();
  const ReadOutcome outcome = reads.Await(wait);
  const ProcessFigures process = ReadProcessFigures();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  MetricWriter out;
  WriteScrape(out, outcome, seconds, process);
  return out.text();
}

}  // namespace exporter
