// The exporter's own health at a scrape: whether this scrape's read of the
// board succeeded, why not, and the reads' counts and durations.
#pragma once

#include "tools/exporter/read_thread.h"
#include "tools/exporter/text_format.h"

namespace exporter {

void WriteHealth(MetricWriter& out, const ReadOutcome& outcome, double scrapeSeconds);

}  // namespace exporter
