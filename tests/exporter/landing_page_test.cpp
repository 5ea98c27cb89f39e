// What the landing page's /status.json says for a read that succeeded, one
// that pylix failed (its kind, HRESULT and message, escaped as JSON wants
// it) and one that did not end within the wait; and that the page fetches
// nothing from elsewhere.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pylix.h"
#include "tools/exporter/landing_page.h"

namespace {

// Builds scrape results by hand and searches the JSON and HTML made from them for fragments that
// must or must not be there; no server or browser runs. WithSnapshot wraps one read's snapshot,
// null for a read that did not end in time, and sets a total of 7 that must turn up in the
// exposition inside the JSON.
exporter::Scraped WithSnapshot(std::shared_ptr<exporter::Snapshot> snapshot) {
  exporter::Scraped scraped;
  scraped.outcome.snapshot = std::move(snapshot);
  scraped.outcome.readsTotal = 7;
  return scraped;
}

struct StatusCase {
  const char* name;
  exporter::Scraped scraped;
  // Each must occur somewhere in the JSON; their order is not checked.
  std::vector<std::string> fragments;
};

TEST(StatusJson, SaysWhetherTheBoardIsUpAndWhyNotWithTheScrapesExposition) {
  auto failed = std::make_shared<exporter::Snapshot>();
  failed->failure =
      exporter::PylixFailure{PYLIX_FAILURE_AUTOMATION, 0x800706BA, "RPC \"server\"\nunavailable\\"};
  const StatusCase cases[] = {
      {"up",
       WithSnapshot(std::make_shared<exporter::Snapshot>()),
       {"\"up\":true", "\"failure\":null", "\"readInProgress\":false", "pylix_up 1\\u000a",
        "pylix_reads_total 7\\u000a"}},
      {"failed",
       WithSnapshot(failed),
       {"\"up\":false", "\"kind\":\"automation\"", "\"hresult\":\"0x800706BA\"",
        "\"message\":\"RPC \\\"server\\\"\\u000aunavailable\\\\\"", "pylix_up 0\\u000a"}},
      {"timeout",
       WithSnapshot(nullptr),
       {"\"up\":false", "\"kind\":\"timeout\"", "\"hresult\":\"0x800705B4\"", "--read-wait-ms"}},
  };
  for (const StatusCase& status : cases) {
    SCOPED_TRACE(status.name);
    const std::string json = exporter::StatusJson(status.scraped);
    // The version macro is joined to its neighbours at compile time, so the build has to define it
    // as a string literal. Position 0 makes it the first member.
    EXPECT_EQ(json.find("{\"version\":\"" PYLIX_EXPORTER_TEST_VERSION "\","), 0u) << json;
    EXPECT_EQ(json.back(), '}');
    for (const std::string& fragment : status.fragments) {
      EXPECT_NE(json.find(fragment), std::string::npos) << fragment << " missing from " << json;
    }
    // No raw line feed: the exposition's lines are escaped.
    EXPECT_EQ(json.find('\n'), std::string::npos);
  }
}

TEST(LandingPage, LinksToTheTelemetryPathItServesOn) {
  // A path other than /metrics, so a link fixed in the page's text would show.
  const std::string page = exporter::LandingPage("/board/metrics");
  EXPECT_NE(page.find("<a href=\"/board/metrics\">/board/metrics</a>"), std::string::npos);
  // "/board" is 6 characters long, so the first /metrics" must begin 6 after the start of
  // /board/metrics"; a bare /metrics" ahead of it would be found first.
  EXPECT_EQ(page.find("/metrics\""), page.find("/board/metrics\"") + 6) << "no other link";
  EXPECT_EQ(page.find('@'), std::string::npos) << "a placeholder left";
}

TEST(LandingPage, FetchesOnlyFromTheExporterItself) {
  const std::string page = exporter::LandingPage("/metrics");
  EXPECT_EQ(page.find("<script src"), std::string::npos);
  EXPECT_EQ(page.find("<link"), std::string::npos);
  EXPECT_EQ(page.find("http://", page.find("</style>")), page.find("http://www.w3.org/2000/svg"))
      << "an address other than SVG's namespace";
  EXPECT_EQ(page.find("@import"), std::string::npos);
  // A path without a host, so the browser asks the server that the page came from.
  EXPECT_NE(page.find("fetch(\"/status.json\""), std::string::npos);
}

}  // namespace
