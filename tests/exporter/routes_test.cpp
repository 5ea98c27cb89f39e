// What each request gets, apart from the sockets: the metrics with their
// content type, HEAD as GET without the body but with its length, 404 and
// 405 with what to do instead, 500 when the answer cannot be made, 400 for
// what cannot be parsed, and keep-alive as the client asked.
#include <gtest/gtest.h>

#include <new>
#include <ostream>
#include <string>

#include "tools/exporter/landing_page.h"
#include "tools/exporter/routes.h"

namespace {

namespace http = exporter::http;
using exporter::Request;
using exporter::Response;

const char kMetrics[] = "# HELP pylix_up Up.\n# TYPE pylix_up gauge\npylix_up 1\n";
const char kStatus[] = "{\"up\":true}\n";

Request MakeRequest(http::verb method, const char* target, unsigned version = 11,
                    bool keepAlive = true) {
  Request request(method, target, version);
  // Beast picks the Connection field by the version: HTTP/1.1 needs "close" to end the connection,
  // HTTP/1.0 needs "keep-alive" to hold it. The version must be set before this call, as the
  // constructor does.
  request.keep_alive(keepAlive);
  return request;
}

// A field that is not there gives an empty string, so a case that expects an empty Allow passes
// when the answer has no such field.
std::string Header(const Response& response, http::field field) {
  const auto found = response.find(field);
  return found == response.end() ? std::string() : std::string(found->value());
}

// One request and the answer it must get. The name becomes the end of the test's name, so it must
// be unique and hold only letters, digits and underscores. telemetryPath stays last because it has
// a default, which lets most rows leave it out.
struct RouteCase {
  const char* name;
  http::verb method;
  const char* target;
  http::status status;
  const char* contentType;
  std::string body;  // What GET gives; HEAD gives its length and no body.
  const char* allow;
  const char* telemetryPath = "/metrics";  // As --web.telemetry-path sets it.
};

// GoogleTest finds this through the argument's namespace, so it must stay beside RouteCase;
// without it a failing case would be printed as raw bytes.
void PrintTo(const RouteCase& route, std::ostream* out) { *out << route.name; }

class RouteTest : public ::testing::TestWithParam<RouteCase> {};

TEST_P(RouteTest, AnswersWithTheStatusTypeAndBodyAndHeadWithTheLengthOnly) {
  const RouteCase& route = GetParam();
  unsigned scrapes = 0;
  // The two pages give different texts, so a mix-up shows in the body, and a scrape too many or
  // too few shows in the count.
  const exporter::MetricsHandler metrics = [&](exporter::ScrapePage page) {
    ++scrapes;
    return std::string(page == exporter::ScrapePage::Status ? kStatus : kMetrics);
  };
  // The first pass sends the row's own method, the second sends a GET row again as HEAD. A POST or
  // DELETE row keeps its method in the second pass and is skipped, so it is sent once.
  for (const bool head : {false, true}) {
    SCOPED_TRACE(head ? "HEAD" : "as asked");
    const http::verb method =
        head && route.method == http::verb::get ? http::verb::head : route.method;
    if (head && method != http::verb::head) continue;
    const Response response =
        exporter::Route(MakeRequest(method, route.target), route.telemetryPath, metrics);
    EXPECT_EQ(response.result(), route.status);
    EXPECT_EQ(response.version(), 11u);
    EXPECT_TRUE(response.keep_alive());
    EXPECT_EQ(Header(response, http::field::content_type), route.contentType);
    EXPECT_EQ(Header(response, http::field::server), "pylix_exporter");
    EXPECT_EQ(Header(response, http::field::allow), route.allow);
    // HEAD must announce the length GET would send: for /status.json both say 12, the size of
    // kStatus, though the body of HEAD is empty.
    EXPECT_EQ(Header(response, http::field::content_length), std::to_string(route.body.size()));
    EXPECT_EQ(response.body(), head ? "" : route.body);
  }
  // Of the rows answered with 200, the root is the one whose page is made without the handler.
  const bool scraped = route.status == http::status::ok && std::string(route.target) != "/";
  // A scraped GET row counts 2, one for GET and one for HEAD, whose length is that of the
  // handler's text. The root and the rows refused with 404 or 405 count 0.
  EXPECT_EQ(scrapes, scraped ? (route.method == http::verb::get ? 2u : 1u) : 0u)
      << "only GET and HEAD of the telemetry path and /status.json scrape";
  // NeedsScrape has to agree with what Route was just seen to do, or a caller would be told
  // wrongly whether the handler will run.
  EXPECT_EQ(exporter::NeedsScrape(MakeRequest(route.method, route.target), route.telemetryPath),
            scraped);
}

constexpr const char* kMetricsType = "text/plain; version=0.0.4; charset=utf-8";
constexpr const char* kText = "text/plain; charset=utf-8";

// Some rows pin which rule wins. POST to /nothing is 404 and not 405, so an unknown path counts
// before a wrong method. /metrics/more is 404, so the path must match whole, while a query after
// it is dropped. With /board/metrics as the telemetry path, /metrics itself becomes 404 and the
// message names the new path, but /status.json stays where it is.
INSTANTIATE_TEST_SUITE_P(
    Requests, RouteTest,
    ::testing::Values(
        RouteCase{"Metrics", http::verb::get, "/metrics", http::status::ok, kMetricsType, kMetrics,
                  ""},
        RouteCase{"QueryIgnored", http::verb::get, "/metrics?x=1&y", http::status::ok, kMetricsType,
                  kMetrics, ""},
        RouteCase{"Root", http::verb::get, "/", http::status::ok, "text/html; charset=utf-8",
                  exporter::LandingPage("/metrics"), ""},
        RouteCase{"Status", http::verb::get, "/status.json?t=1", http::status::ok,
                  "application/json", kStatus, ""},
        RouteCase{"PostStatus", http::verb::post, "/status.json", http::status::method_not_allowed,
                  kText, "method not allowed: use GET\n", "GET, HEAD"},
        RouteCase{"OtherPath", http::verb::get, "/nothing", http::status::not_found, kText,
                  "not found: the metrics are at /metrics\n", ""},
        RouteCase{"MetricsBelow", http::verb::get, "/metrics/more", http::status::not_found, kText,
                  "not found: the metrics are at /metrics\n", ""},
        RouteCase{"Post", http::verb::post, "/metrics", http::status::method_not_allowed, kText,
                  "method not allowed: use GET\n", "GET, HEAD"},
        RouteCase{"Delete", http::verb::delete_, "/metrics", http::status::method_not_allowed,
                  kText, "method not allowed: use GET\n", "GET, HEAD"},
        RouteCase{"PostRoot", http::verb::post, "/", http::status::method_not_allowed, kText,
                  "method not allowed: use GET\n", "GET, HEAD"},
        RouteCase{"PostElsewhere", http::verb::post, "/nothing", http::status::not_found, kText,
                  "not found: the metrics are at /metrics\n", ""},
        RouteCase{"TelemetryPath", http::verb::get, "/board/metrics?x", http::status::ok,
                  kMetricsType, kMetrics, "", "/board/metrics"},
        RouteCase{"MetricsMovedAway", http::verb::get, "/metrics", http::status::not_found, kText,
                  "not found: the metrics are at /board/metrics\n", "", "/board/metrics"},
        RouteCase{"StatusStaysWithAnotherPath", http::verb::get, "/status.json", http::status::ok,
                  "application/json", kStatus, "", "/board/metrics"},
        RouteCase{"RootLinksToTheTelemetryPath", http::verb::get, "/", http::status::ok,
                  "text/html; charset=utf-8", exporter::LandingPage("/board/metrics"), "",
                  "/board/metrics"}),
    [](const ::testing::TestParamInfo<RouteCase>& param) { return param.param.name; });

TEST(Route, HeadOfAMissingPathHasNoBodyEither) {
  // The handler gives an empty text, so the expected length of 39 can only be that of the "not
  // found" message.
  const Response response = exporter::Route(MakeRequest(http::verb::head, "/nothing"), "/metrics",
                                            [](exporter::ScrapePage) { return std::string(); });
  EXPECT_EQ(response.result(), http::status::not_found);
  EXPECT_EQ(response.body(), "");
  EXPECT_EQ(Header(response, http::field::content_length),
            std::to_string(std::string("not found: the metrics are at /metrics\n").size()));
}

// The two versions have opposite defaults: HTTP/1.0 closes unless asked to stay, HTTP/1.1 stays
// unless asked to close. HTTP/1.1 kept open is checked by RouteTest.
TEST(Route, KeepsTheClientsVersionAndKeepAlive) {
  const auto metrics = [](exporter::ScrapePage) { return std::string(kMetrics); };
  const Response once =
      exporter::Route(MakeRequest(http::verb::get, "/metrics", 10, false), "/metrics", metrics);
  EXPECT_EQ(once.version(), 10u);
  EXPECT_FALSE(once.keep_alive());
  const Response kept =
      exporter::Route(MakeRequest(http::verb::get, "/metrics", 10, true), "/metrics", metrics);
  EXPECT_TRUE(kept.keep_alive());
  const Response closed =
      exporter::Route(MakeRequest(http::verb::get, "/metrics", 11, false), "/metrics", metrics);
  EXPECT_FALSE(closed.keep_alive());
}

TEST(Route, AnAnswerThatCannotBeMadeIsA500ThatClosesTheConnection) {
  // The request asks for keep-alive by default, so the close below is Route's own decision. The
  // lambda needs its return type written out, because a body that only throws would be deduced as
  // void.
  const Response response =
      exporter::Route(MakeRequest(http::verb::get, "/metrics"), "/metrics",
                      [](exporter::ScrapePage) -> std::string { throw std::bad_alloc(); });
  EXPECT_EQ(response.result(), http::status::internal_server_error);
  EXPECT_FALSE(response.keep_alive());
  // Only the start is compared, since the text of std::bad_alloc differs between standard
  // libraries.
  EXPECT_EQ(response.body().rfind("cannot answer: ", 0), 0u) << response.body();
  EXPECT_EQ(Header(response, http::field::content_length), std::to_string(response.body().size()));
}

TEST(BadRequest, IsA400WithTheReasonThatClosesTheConnection) {
  // There is no parsed request to copy from, so the version 11 and the close are set by BadRequest
  // itself.
  const Response response = exporter::BadRequest("bad method");
  EXPECT_EQ(response.result(), http::status::bad_request);
  EXPECT_EQ(response.version(), 11u);
  EXPECT_FALSE(response.keep_alive());
  EXPECT_EQ(response.body(), "bad request: bad method\n");
  EXPECT_EQ(Header(response, http::field::content_length), std::to_string(response.body().size()));
}

}  // namespace
