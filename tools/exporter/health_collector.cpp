#include "tools/exporter/health_collector.h"

#include <windows.h>

#include <optional>
#include <string>

namespace exporter {
namespace {

// ERROR_TIMEOUT as an HRESULT: the read did not finish within the wait.
constexpr DWORD kTimeoutHresult = 0x800705B4;

// pylix's failure message as a label value that takes few values over time
// (one series at a time, only while the board is down):
// its texts are fixed but for numbers (process ids, times, counts) and the
// configuration's paths, so numbers of three digits or more become N (an
// HRESULT's hexadecimal "0x..." stays), and it is cut at a bound.
std::string BoundedMessage(const std::string& message) {
  constexpr size_t kMaxMessageBytes = 160;
  std::string bounded;
  for (size_t at = 0; at < message.size() && bounded.size() < kMaxMessageBytes;) {
    const auto isDigit = [&](size_t i) {
      return i < message.size() && message[i] >= '0' && message[i] <= '9';
    };
    if (message.compare(at, 2, "0x") == 0) {
      const size_t end = message.find_first_not_of("0123456789abcdefABCDEFx", at);
      bounded += message.substr(at, end == std::string::npos ? std::string::npos : end - at);
      at = end == std::string::npos ? message.size() : end;
    } else if (isDigit(at)) {
      size_t end = at;
      while (isDigit(end)) ++end;
      bounded += end - at >= 3 ? std::string("N") : message.substr(at, end - at);
      at = end;
    } else {
      bounded += message[at++];
    }
  }
  if (bounded.size() > kMaxMessageBytes) bounded.resize(kMaxMessageBytes);
  return Utf8FromCodePage(bounded);
}

}  // namespace

void WriteHealth(MetricWriter& out, const ReadOutcome& outcome, double scrapeSeconds) {
  const Snapshot* snapshot = outcome.snapshot.get();
  const bool up = snapshot && !snapshot->failure;
  out.gauge("pylix_up",
            "1 when this scrape's read of the board through pylix.dll succeeded, else 0.");
  out.sample({}, int64_t{up});
  if (!up) {
    out.gauge(
        "pylix_last_failure_info",
        "Why the board could not be read: the pylix failure's kind, HRESULT and message (numbers "
        "of three digits or more as N, at most 160 bytes), or kind timeout when the read did not "
        "finish within the scrape's wait.");
    if (snapshot) {
      const PylixFailure& failure = *snapshot->failure;
      out.sample({{"kind", FailureKindName(failure.kind)},
                  {"hresult", HresultText(failure.hr)},
                  {"message", BoundedMessage(failure.message)}},
                 int64_t{1});
    } else {
      out.sample({{"kind", "timeout"}, {"hresult", HresultText(kTimeoutHresult)}}, int64_t{1});
    }
  }
  // A scrape that timed out says what the last finished read found, so that a
  // read that outlasts every wait (a provider that never becomes ready) shows
  // its cause.
  if (!snapshot && outcome.lastFinished) {
    out.gauge("pylix_last_finished_read_info",
              "When this scrape's read did not finish within its wait: what the last read that "
              "finished found: kind none when it succeeded, else its failure's kind, HRESULT and "
              "message (numbers of three digits or more as N, at most 160 bytes).");
    const std::optional<PylixFailure>& failure = outcome.lastFinished->failure;
    if (failure) {
      out.sample({{"kind", FailureKindName(failure->kind)},
                  {"hresult", HresultText(failure->hr)},
                  {"message", BoundedMessage(failure->message)}},
                 int64_t{1});
    } else {
      out.sample({{"kind", "none"}, {"hresult", HresultText(S_OK)}, {"message", ""}}, int64_t{1});
    }
  }
  out.gauge("pylix_read_in_progress",
            "1 when a read of the board was still running as this scrape answered.");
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
  out.counter("pylix_reads_abandoned_total",
              "Reads given up on because they ran longer than the bound; a new reader took over.");
  out.sample({}, static_cast<int64_t>(outcome.readsAbandonedTotal));
  out.gauge("pylix_abandoned_readers",
            "Abandoned readers whose read has not ended yet (at the bound, no more reads are "
            "abandoned).");
  out.sample({}, int64_t{outcome.abandonedReaders});
  out.counter("pylix_readers_renewed_total",
              "Readers made anew (thread and COM apartment) after failed reads in a row.");
  out.sample({}, static_cast<int64_t>(outcome.readersRenewedTotal));
  if (up) {
    out.gauge("pylix_layouts_decoded",
              "1 when sensors, fans and CPU are decoded with the simulated board's layouts.");
    out.sample({}, int64_t{snapshot->layoutsDecoded});
  }
}

}  // namespace exporter
