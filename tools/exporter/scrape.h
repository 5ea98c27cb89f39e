// One scrape of /metrics: the read it waits for, the process's figures, and
// every collector's metrics in the order they are written; and the scrapes
// of the HTTP server, which wait for their read without holding a thread.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "tools/exporter/process_collector.h"
#include "tools/exporter/read_thread.h"
#include "tools/exporter/text_format.h"

namespace exporter {

// What one scrape found.
struct Scraped {
  ReadOutcome outcome;
  ProcessFigures process;
  double seconds = 0;  // From the scrape's start until the read ended or the wait ran out.
};

// The health first, then the board's collectors (only for a read that
// succeeded), then the process.
void WriteScrape(MetricWriter& out, const ReadOutcome& outcome, double scrapeSeconds,
                 const ProcessFigures& process);

// The exposition of what a scrape found.
std::string MetricsText(const Scraped& scraped);

// Waits for a read up to `wait` on the calling thread and answers with the
// exposition.
std::string Scrape(ReadThread& reads, std::chrono::milliseconds wait);

// The same without the process's figures, for the textfile: they would tell
// of a writer that comes and goes, and windows_exporter, which serves the
// file, has process_* series of its own.
std::string TextfileScrape(ReadThread& reads, std::chrono::milliseconds wait);

// Scrapes that wait on an executor's timer and on the read's end, not on a
// thread: any number may wait for the one read at a time. Every scrape that
// a read's end or the end of the wait answers at the same moment shares one
// reading of the process's figures.
class Scraper {
 public:
  using Done = std::function<void(Scraped)>;

  using ReadFigures = std::function<ProcessFigures()>;
  // `readFigures`: how the process's figures are read (the tests' own).
  Scraper(ReadThread& reads, std::chrono::milliseconds wait, boost::asio::any_io_executor executor,
          ReadFigures readFigures = ReadProcessFigures);
  // Once the executor's threads have stopped: the scrapes still waiting are
  // dropped unanswered, and the read's end is no longer listened to.
  ~Scraper();
  Scraper(const Scraper&) = delete;
  Scraper& operator=(const Scraper&) = delete;

  // Returns at once; `done` runs on the executor once, when the read the
  // scrape awaits has ended or its wait has run out.
  void Scrape(Done done);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace exporter
