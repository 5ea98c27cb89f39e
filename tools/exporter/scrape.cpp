#include "tools/exporter/scrape.h"

#include <future>
#include <system_error>

#include "tools/exporter/health_collector.h"

namespace exporter {

void WriteScrape(MetricWriter& out, const ReadOutcome& outcome, double scrapeSeconds,
                 const ProcessFigures& process) {
  WriteHealth(out, outcome, scrapeSeconds);
  if (outcome.snapshot && !outcome.snapshot->failure) {
    for (const Snapshot::Part& part : outcome.snapshot->parts) part.collected->Write(out);
  }
  WriteProcess(out, process);
}

std::string Scrape(ReadThread& reads, std::chrono::milliseconds wait) {
  const auto start = std::chrono::steady_clock::now();
  // The process figures are taken beside the read, not after it: under Wine
  // the handle probe alone takes tens of milliseconds.
  std::future<ProcessFigures> figures;
  try {
    figures = std::async(std::launch::async, ReadProcessFigures);
  } catch (const std::system_error&) {
    // No thread for them: taken after the read.
  }
  const ReadOutcome outcome = reads.Await(wait);
  const ProcessFigures process = figures.valid() ? figures.get() : ReadProcessFigures();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  MetricWriter out;
  WriteScrape(out, outcome, seconds, process);
  return out.text();
}

}  // namespace exporter
