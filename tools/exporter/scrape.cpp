#include "tools/exporter/scrape.h"

#include "tools/exporter/build_info.h"
#include "tools/exporter/health_collector.h"

namespace exporter {

namespace {

// `process` null: without the process's figures.
void WriteAll(MetricWriter& out, const ReadOutcome& outcome, double scrapeSeconds, const ProcessFigures* process) {
  WriteHealth(out, outcome, scrapeSeconds);
  if (outcome.snapshot && !outcome.snapshot->failure) {
    for (const Snapshot::Part& part : outcome.snapshot->parts) part.collected->Write(out);
  }
  if (process) WriteProcess(out, *process);
  WriteBuildInfo(out, ThisBuild());
}

std::string Scraped(ReadThread& reads, std::chrono::milliseconds wait, bool withProcess) {
  const auto start = std::chrono::steady_clock::now();
  const ReadOutcome outcome = reads.Await(wait);
  const ProcessFigures process = withProcess ? ReadProcessFigures() : ProcessFigures{};
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  MetricWriter out;
  WriteAll(out, outcome, seconds, withProcess ? &process : nullptr);
  return out.text();
}

}  // namespace

void WriteScrape(MetricWriter& out, const ReadOutcome& outcome, double scrapeSeconds,
                 const ProcessFigures& process) {
  WriteAll(out, outcome, scrapeSeconds, &process);
}

std::string Scrape(ReadThread& reads, std::chrono::milliseconds wait) { return Scraped(reads, wait, true); }

std::string TextfileScrape(ReadThread& reads, std::chrono::milliseconds wait) {
  return Scraped(reads, wait, false);
}

}  // namespace exporter
