// The exporter's landing page at /: its version, the board's state and why,
// the current readings with their units and a chart of the last minutes of
// temperatures and fan speeds, drawn in the page itself (no outside scripts
// or fonts) from /status.json, which it fetches every few seconds.
#pragma once

#include <string>

#include "tools/exporter/scrape.h"

namespace exporter {

// The HTML page, linking to the metrics at `telemetryPath` (a path as
// --web.telemetry-path takes it: nothing in it needs escaping in HTML).
std::string LandingPage(const std::string& telemetryPath);

// What /status.json answers from one scrape: the version, whether the read
// succeeded, the failure's kind, HRESULT and pylix's message when not (kind
// "timeout" when the read did not end within the wait), whether a read is
// running, and the scrape's exposition, which the page takes the readings
// from.
std::string StatusJson(const Scraped& scraped);

}  // namespace exporter
