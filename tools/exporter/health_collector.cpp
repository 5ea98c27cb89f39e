#include "tools/exporter/health_collector.h"

#include <windows.h>

#include <string>

namespace exporter {
namespace {

// The failure's message as a label: one series at a time (only the current
// failure, only while the board is down), cut short so that a provider's
// long texts cannot make it large.
constexpr size_t kFailureMessageLabelBytes = 120;

// ERROR_TIMEOUT as an HRESULT: the read did not finish within the wait.
constexpr DWORD kTimeoutHresult = 0x800705B4;

}  // namespace

void WriteHealth(MetricWriter& out, const ReadOutcome& outcome, double scrapeSeconds) {
  const Snapshot* snapshot = outcome.snapshot.get();
  const bool up = snapshot && !snapshot->failure;
  out.gauge("pylix_up", "1 when this scrape's read of the board through pylix.dll succeeded, else 0.");
  out.sample({}, int64_t{up});
  if (!up) {
    out.gauge("pylix_last_failure_info",
              "Why the board could not be read: the pylix failure's kind, HRESULT and message (at most "
              "120 bytes), or kind timeout when the read did not finish within the scrape's wait.");
    if (snapshot) {
      const PylixFailure& failure = *snapshot->failure;
      out.sample({{"kind", FailureKindName(failure.kind)},
                  {"hresult", HresultText(failure.hr)},
                  {"message", FailureMessageText(failure.message, kFailureMessageLabelBytes)}},
                 int64_t{1});
    } else {
      out.sample({{"kind", "timeout"}, {"hresult", HresultText(kTimeoutHresult)}}, int64_t{1});
    }
  }
  out.gauge("pylix_read_in_progress", "1 when a read of the board was still running as this scrape answered.");
  out.sample({}, int64_t{outcome.readInProgress});
  out.gauge("pylix_scrape_duration_seconds", "How long this scrape took.");
  out.sample({}, scrapeSeconds);
  out.gauge("pylix_read_duration_seconds", "How long the last finished read took.");
  out.sample({}, outcome.lastReadSeconds);
  out.gauge("pylix_read_calls", "How many pylix calls the last finished read made.");
  out.sample({}, int64_t{outcome.lastReadCalls});
  out.counter("pylix_reads_total", "Reads of the board started.");
  out.sample({}, static_cast<int64_t>(outcome.readsTotal));
  out.counter("pylix_read_failures_total", "Reads of the board that pylix failed.");
  out.sample({}, static_cast<int64_t>(outcome.readFailuresTotal));
  if (up) {
    out.gauge("pylix_layouts_decoded",
              "1 when sensors, fans and CPU are decoded with the simulated board's layouts.");
    out.sample({}, int64_t{snapshot->layoutsDecoded});
  }
}

}  // namespace exporter
