// What one scrape writes, in order: the health, then the parts of the read it
// answers with (only when that read succeeded), then the process.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tools/exporter/build_info.h"
#include "tools/exporter/scrape.h"

namespace {

using exporter::ReadOutcome;
using exporter::Snapshot;

// A collector's part that writes one family of its own.
class Marker final : public exporter::Collected {
 public:
  explicit Marker(const char* name) : name_(name) {}
  void Write(exporter::MetricWriter& out) const override {
    out.gauge(name_, "A marker.");
    out.sample({}, int64_t{1});
  }

 private:
  const char* name_;
};

std::shared_ptr<Snapshot> WithParts() {
  auto snapshot = std::make_shared<Snapshot>();
  snapshot->parts.push_back({"first", std::make_unique<Marker>("first_part")});
  snapshot->parts.push_back({"second", std::make_unique<Marker>("second_part")});
  return snapshot;
}

std::string ScrapeText(const ReadOutcome& outcome) {
  exporter::ProcessFigures process;
  process.handles = 56;
  exporter::MetricWriter out;
  exporter::WriteScrape(out, outcome, 0, process);
  return out.text();
}

size_t At(const std::string& text, const std::string& what) {
  const size_t at = text.find(what);
  EXPECT_NE(at, std::string::npos) << what << " is missing from\n" << text;
  return at;
}

TEST(Scrape, WritesTheHealthThenTheReadsPartsInTheirOrderThenTheProcessThenTheBuild) {
  ReadOutcome outcome;
  outcome.snapshot = WithParts();
  const std::string text = ScrapeText(outcome);
  const size_t health = At(text, "# HELP pylix_up ");
  const size_t decodedFlag = At(text, "\npylix_layouts_decoded ");
  const size_t first = At(text, "\nfirst_part 1\n");
  const size_t second = At(text, "\nsecond_part 1\n");
  const size_t process = At(text, "\nprocess_open_fds 56\n");
  const size_t build = At(text, "\n# TYPE pylix_exporter_build_info gauge\n");
  EXPECT_EQ(health, 0u);
  EXPECT_LT(decodedFlag, first);
  EXPECT_LT(first, second);
  EXPECT_LT(second, process);
  EXPECT_LT(process, build);
}

TEST(Scrape, AFailedOrUnfinishedReadWritesNoPartsButHealthAndProcess) {
  auto failed = WithParts();
  failed->failure = exporter::PylixFailure{1, 0x800706BA, "gone"};
  for (const auto& snapshot : {std::shared_ptr<Snapshot>(failed), std::shared_ptr<Snapshot>()}) {
    SCOPED_TRACE(snapshot ? "failed" : "unfinished");
    ReadOutcome outcome;
    outcome.snapshot = snapshot;
    const std::string text = ScrapeText(outcome);
    EXPECT_NE(text.find("\npylix_up 0\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("_part"), std::string::npos) << text;
    EXPECT_NE(text.find("\nprocess_open_fds 56\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\npylix_exporter_build_info{"), std::string::npos) << text;
  }
}

TEST(BuildInfo, IsOneSampleWithTheVersionsAndRevisionEscaped) {
  exporter::MetricWriter out;
  exporter::WriteBuildInfo(out, {"1.2.3", "0123456789ab", "1.2.\"4\""});
  const std::string text = out.text();
  EXPECT_NE(text.find("\n# TYPE pylix_exporter_build_info gauge\n"
                      "pylix_exporter_build_info{version=\"1.2.3\",revision=\"0123456789ab\","
                      "pylix_version=\"1.2.\\\"4\\\"\"} 1\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(exporter::VersionText({"1.2.3", "unknown", "1.2.4"}),
            "pylix_exporter, version 1.2.3 (revision: unknown)\n  pylix.dll: 1.2.4\n");
}

}  // namespace
