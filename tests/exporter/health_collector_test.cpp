// The health metrics for a read that succeeded, failed or did not finish
// within the scrape's wait.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "pylix.h"
#include "tools/exporter/health_collector.h"

namespace {

using exporter::ReadOutcome;
using exporter::Snapshot;

// Fills in ReadOutcome values by hand, has WriteHealth turn each into metrics text, and searches
// that text, so no read runs here. HealthText does the writing and Has the searching: it wants a
// whole line, ended by a line feed and starting the text or following one, so "pylix_up 1" is not
// found in "pylix_up 12". An outcome's snapshot is the read this scrape got, null when it did not
// finish in time; lastFinished is the latest read that ended, whichever scrape it was for. The two
// parameterized suites vary these two pointers and the failure inside the snapshot.
bool Has(const std::string& text, const std::string& line) {
  return text.find("\n" + line + "\n") != std::string::npos || text.rfind(line + "\n", 0) == 0;
}

// Uses a new writer for each call, so the text holds one outcome's metrics and an absence check
// cannot be upset by an earlier one. Tests that do not look at the scrape's duration leave it at
// 0.
std::string HealthText(const ReadOutcome& outcome, double scrapeSeconds = 0) {
  exporter::MetricWriter out;
  exporter::WriteHealth(out, outcome, scrapeSeconds);
  return out.text();
}

TEST(HealthCollector, AReadThatSucceededGivesUpTheCountsAndWhetherItDecoded) {
  // Runs both ways because a raw read must still write pylix_layouts_decoded, with the value 0,
  // and not drop the series.
  for (const bool decoded : {false, true}) {
    SCOPED_TRACE(decoded ? "decoded" : "raw");
    auto snapshot = std::make_shared<Snapshot>();
    snapshot->layoutsDecoded = decoded;
    ReadOutcome outcome;
    outcome.snapshot = snapshot;
    // The same snapshot in both places: this scrape's read is also the last that finished. The
    // outcome's own read then tells the whole story, so no pylix_last_finished_read_info is
    // expected below.
    outcome.lastFinished = snapshot;
    outcome.readsTotal = 12;
    outcome.readFailuresTotal = 2;
    outcome.lastReadSeconds = 0.25;
    outcome.lastReadCalls = 22;
    const std::string text = HealthText(outcome, 0.5);
    EXPECT_TRUE(Has(text, "pylix_up 1")) << text;
    // Looks for the bare name, so a HELP or TYPE line left without its series would fail this too.
    EXPECT_EQ(text.find("pylix_last_failure_info"), std::string::npos) << text;
    EXPECT_TRUE(Has(text, "pylix_read_in_progress 0")) << text;
    // 0.5 and 0.25 are exact in binary, so the expected text does not depend on how a double is
    // rounded.
    EXPECT_TRUE(Has(text, "pylix_scrape_duration_seconds 0.5")) << text;
    EXPECT_TRUE(Has(text, "pylix_read_duration_seconds 0.25")) << text;
    EXPECT_TRUE(Has(text, "pylix_read_calls 22")) << text;
    EXPECT_TRUE(Has(text, "# TYPE pylix_reads_total counter")) << text;
    EXPECT_TRUE(Has(text, "pylix_reads_total 12")) << text;
    EXPECT_TRUE(Has(text, "pylix_read_failures_total 2")) << text;
    EXPECT_TRUE(Has(text, std::string("pylix_layouts_decoded ") + (decoded ? "1" : "0"))) << text;
    EXPECT_EQ(text.find("pylix_last_finished_read_info"), std::string::npos) << text;
  }
}

TEST(HealthCollector, GivesTheAbandonedReadsAndTheReadersMadeAnew) {
  ReadOutcome outcome;
  outcome.snapshot = std::make_shared<Snapshot>();
  // Three different numbers, so a count written under another's name is noticed.
  outcome.readsAbandonedTotal = 5;
  outcome.abandonedReaders = 2;
  outcome.readersRenewedTotal = 3;
  const std::string text = HealthText(outcome);
  EXPECT_TRUE(Has(text, "# TYPE pylix_reads_abandoned_total counter")) << text;
  EXPECT_TRUE(Has(text, "pylix_reads_abandoned_total 5")) << text;
  EXPECT_TRUE(Has(text, "pylix_abandoned_readers 2")) << text;
  EXPECT_TRUE(Has(text, "# TYPE pylix_readers_renewed_total counter")) << text;
  EXPECT_TRUE(Has(text, "pylix_readers_renewed_total 3")) << text;
}

// A scrape that timed out says what the last finished read found, its message
// with the numbers that change from read to read masked, and cut at a bound.
struct Timeout {
  const char* name;
  // When false the snapshot carries no failure, and `message` goes unused.
  bool lastFailed;
  // As pylix gives it, before masking, cutting and label escaping.
  const char* message;
  // The whole expected line, with quotes and backslashes escaped as a label value needs them and
  // the sample value 1 at its end.
  const char* infoLine;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of Timeout. Without it the struct would be printed as raw bytes.
void PrintTo(const Timeout& timeout, std::ostream* out) { *out << timeout.name; }

class TimeoutTest : public ::testing::TestWithParam<Timeout> {};

TEST_P(TimeoutTest, SaysWhatTheLastFinishedReadFound) {
  const Timeout& timeout = GetParam();
  auto last = std::make_shared<Snapshot>();
  if (timeout.lastFailed) {
    // The HRESULT is the one the timeout itself is reported with below, so the kind tells the two
    // apart: "not_ready" for the last finished read, "timeout" for this scrape.
    last->failure = exporter::PylixFailure{PYLIX_FAILURE_NOT_READY, 0x800705B4, timeout.message};
  }
  ReadOutcome outcome;
  // outcome.snapshot stays null, which makes this a scrape that timed out although an earlier read
  // has finished.
  outcome.lastFinished = last;
  outcome.readInProgress = true;
  const std::string text = HealthText(outcome);
  // The closing brace right after the HRESULT also checks that a timeout has no message label
  // here.
  EXPECT_TRUE(Has(text, "pylix_last_failure_info{kind=\"timeout\",hresult=\"0x800705B4\"} 1"))
      << text;
  EXPECT_TRUE(Has(text, timeout.infoLine)) << text;
  // The first and the last occurrence are the same only if there is at most one; the check above
  // has already asked for one. The brace in the pattern keeps HELP and TYPE lines out of the
  // search.
  EXPECT_EQ(text.find("pylix_last_finished_read_info{"),
            text.rfind("pylix_last_finished_read_info{"))
      << "more than one series\n"
      << text;
}

// In the first case "process 1234" becomes "process N", while "30.0 s" and the HRESULT in the text
// stay as they are. In the second "x1234567890" becomes "xN", and the text stops after fewer y's
// than went in, with no mark where it was cut. A last read that succeeded still gets its series,
// with kind "none", a zero HRESULT and an empty message. The lambda names the tests, so the names
// must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    LastFinished, TimeoutTest,
    ::testing::Values(
        Timeout{
            "NotReadyWithProcessAndTime", true,
            "The service provider did not become ready: \"C:\\sim.exe\" was started by another "
            "caller as process 1234, 30.0 s ago (0x800706BA)",
            "pylix_last_finished_read_info{kind=\"not_ready\",hresult=\"0x800705B4\",message=\"The "
            "service provider did not become ready: \\\"C:\\\\sim.exe\\\" was started by another "
            "caller as process N, 30.0 s ago (0x800706BA)\"} 1"},
        Timeout{
            "LongMessageCut", true,
            "x1234567890"
            "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy"
            "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy"
            "yyyyyyyyyyyyyyyyyyyyyyyyyyyy",
            "pylix_last_finished_read_info{kind=\"not_ready\",hresult=\"0x800705B4\",message=\"xN"
            "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy"
            "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy\"} 1"},
        Timeout{
            "Succeeded", false, "",
            "pylix_last_finished_read_info{kind=\"none\",hresult=\"0x00000000\",message=\"\"} 1"}),
    [](const ::testing::TestParamInfo<Timeout>& param) { return param.param.name; });

// A scrape that got no values, either because its read failed or because it is still running, with
// the failure series expected for it.
struct Down {
  const char* name;
  bool finished;  // The read finished (and failed); else it is still running.
  // Held as a plain number, so that a case can also give a kind that has no name, such as 99.
  ULONG_PTR kind;
  DWORD hr;
  const char* infoLine;
};

void PrintTo(const Down& down, std::ostream* out) { *out << down.name; }

class DownTest : public ::testing::TestWithParam<Down> {};

TEST_P(DownTest, GivesUpZeroWithTheFailuresKindAndHresult) {
  const Down& down = GetParam();
  auto snapshot = std::make_shared<Snapshot>();
  // Filled in for each case, but it reaches the outcome only if the read finished; the zeros of
  // StillReading are never written.
  snapshot->failure = exporter::PylixFailure{down.kind, down.hr, "message"};
  ReadOutcome outcome;
  outcome.snapshot = down.finished ? snapshot : nullptr;
  // Null for a running read as well: no read has finished yet, unlike in TimeoutTest, where an
  // earlier one had.
  outcome.lastFinished = down.finished ? snapshot : nullptr;
  outcome.readInProgress = !down.finished;
  outcome.readsTotal = 7;
  outcome.readFailuresTotal = 3;
  const std::string text = HealthText(outcome);
  EXPECT_TRUE(Has(text, "pylix_up 0")) << text;
  EXPECT_TRUE(Has(text, down.infoLine)) << text;
  EXPECT_TRUE(Has(text, "# TYPE pylix_last_failure_info gauge")) << text;
  EXPECT_TRUE(Has(text, std::string("pylix_read_in_progress ") + (down.finished ? "0" : "1")));
  EXPECT_TRUE(Has(text, "pylix_reads_total 7")) << text;
  EXPECT_TRUE(Has(text, "pylix_read_failures_total 3")) << text;
  // A read that failed says why itself; with no read finished, there is nothing more to tell.
  EXPECT_EQ(text.find("pylix_last_finished_read_info"), std::string::npos) << text;
  // Whether a read decoded is told only for a read that succeeded.
  EXPECT_EQ(text.find("pylix_layouts_decoded"), std::string::npos) << text;
}

// The first four rows pair each failure constant with its label, and 99 must come out as "unknown"
// with its HRESULT and message kept. StillReading gives 0 for both kind and HRESULT, yet "timeout"
// and 0x800705B4 are expected: they follow from the null snapshot.
INSTANTIATE_TEST_SUITE_P(
    Failures, DownTest,
    ::testing::Values(Down{"NotReady", true, PYLIX_FAILURE_NOT_READY, 0x800705B4,
                           "pylix_last_failure_info{kind=\"not_ready\",hresult=\"0x800705B4\","
                           "message=\"message\"} 1"},
                      Down{"Automation", true, PYLIX_FAILURE_AUTOMATION, 0x800706BA,
                           "pylix_last_failure_info{kind=\"automation\",hresult=\"0x800706BA\","
                           "message=\"message\"} 1"},
                      Down{"Contract", true, PYLIX_FAILURE_CONTRACT, 0x80070057,
                           "pylix_last_failure_info{kind=\"contract\",hresult=\"0x80070057\","
                           "message=\"message\"} 1"},
                      Down{"Resource", true, PYLIX_FAILURE_RESOURCE, 0x8007000E,
                           "pylix_last_failure_info{kind=\"resource\",hresult=\"0x8007000E\","
                           "message=\"message\"} 1"},
                      Down{"UnknownKind", true, 99, 0x80004005,
                           "pylix_last_failure_info{kind=\"unknown\",hresult=\"0x80004005\","
                           "message=\"message\"} 1"},
                      Down{"StillReading", false, 0, 0,
                           "pylix_last_failure_info{kind=\"timeout\",hresult=\"0x800705B4\"} 1"}),
    [](const ::testing::TestParamInfo<Down>& param) { return param.param.name; });

}  // namespace
