// What the exporter answers to each request: one function from request to
// response, apart from the sockets.
#pragma once

#include <boost/beast/http.hpp>
#include <functional>
#include <string>

namespace exporter {

namespace http = boost::beast::http;
using Request = http::request<http::empty_body>;
using Response = http::response<http::string_body>;

// What is answered from the scrape the server waited for.
enum class ScrapePage {
  Metrics,  // /metrics: the exposition
  Status,   // /status.json: the landing page's state and readings
};

// Makes a page from the scrape the server waited for; may throw (running out
// of memory).
using MetricsHandler = std::function<std::string(ScrapePage)>;

// Whether the request is answered from a scrape (GET or HEAD of the
// telemetry path or /status.json): the server waits for one, within its cap,
// before it routes the request.
bool NeedsScrape(const Request& request, const std::string& telemetryPath);

// GET of the telemetry path (/metrics unless --web.telemetry-path says
// otherwise): the metrics; GET /: the landing page; GET /status.json: what the
// page shows, from a scrape; another path: 404; another method: 405 with
// Allow. A query string is ignored. HEAD answers as GET does, with an empty
// body and the length GET's body would have. The response is complete (its
// length set).
Response Route(const Request& request, const std::string& telemetryPath,
               const MetricsHandler& metrics);

// The answer to a request that could not be parsed: 400 with the parser's
// reason, and the connection is closed.
Response BadRequest(const std::string& reason);

// The answer to a request that needs a scrape while `cap` scrapes wait
// already: 503, try again later; the connection stays as the client asked.
Response TooManyScrapes(const Request& request, unsigned cap);

}  // namespace exporter
