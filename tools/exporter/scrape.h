// One scrape of /metrics: the read it waits for, the process's figures, and
// every collector's metrics in the order they are written.
#pragma once

#include <chrono>
#include <string>

#include "tools/exporter/process_collector.h"
#include "tools/exporter/read_thread.h"
#include "tools/exporter/text_format.h"

namespace exporter {

// The health first, then the board's collectors (only for a read that
// succeeded), then the process, then the build's info.
void WriteScrape(MetricWriter& out, const ReadOutcome& outcome, double scrapeSeconds,
                 const ProcessFigures& process);

// Waits for a read up to `wait` and answers with the exposition.
std::string Scrape(ReadThread& reads, std::chrono::milliseconds wait);

// The same without the process's figures, for the textfile: they would tell
// of a writer that comes and goes, and windows_exporter, which serves the
// file, has process_* series of its own.
std::string TextfileScrape(ReadThread& reads, std::chrono::milliseconds wait);

}  // namespace exporter
