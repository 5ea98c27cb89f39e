/*
 * Turns a parsed HTTP request into a finished response for the telemetry path, the landing page or
 * /status.json. Route has Routed choose the status, headers and body, then Completed settle the
 * length and drop the body for HEAD. NeedsScrape repeats Routed's path and method tests without
 * running the handler, so the two must change together. BadRequest and TooManyScrapes build their
 * answers without calling the metrics handler.
 */
#include "tools/exporter/routes.h"

#include <exception>
#include <utility>

#include "tools/exporter/landing_page.h"
#include "tools/exporter/text_format.h"

namespace exporter {
namespace {

// The plain-text type is a default that callers replace with a later set(). A non-empty body is
// made to end in a newline.
Response Answer(http::status status, unsigned version, bool keepAlive, std::string body) {
  Response response(status, version);
  response.set(http::field::server, "pylix_exporter");
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.keep_alive(keepAlive);
  if (!body.empty() && body.back() != '\n') body += '\n';
  response.body() = std::move(body);
  return response;
}

// "/metrics?x=1" gives "/metrics"; without a '?', find gives npos and substr keeps the whole
// target. The view points into the request, which must outlive it.
boost::beast::string_view PathOf(const Request& request) {
  const boost::beast::string_view target = request.target();
  return target.substr(0, target.find('?'));
}

Response Routed(const Request& request, const std::string& telemetryPath,
                const MetricsHandler& metrics) {
  const boost::beast::string_view path = PathOf(request);
  const bool keepAlive = request.keep_alive();
  const unsigned version = request.version();
  // The path is tested before the method, so a POST to an unknown path gets 404, not 405.
  if (path != telemetryPath && path != "/" && path != "/status.json") {
    return Answer(http::status::not_found, version, keepAlive,
                  "not found: the metrics are at " + telemetryPath);
  }
  if (request.method() != http::verb::get && request.method() != http::verb::head) {
    Response response =
        Answer(http::status::method_not_allowed, version, keepAlive, "method not allowed: use GET");
    response.set(http::field::allow, "GET, HEAD");
    return response;
  }
  if (path == "/") {
    Response response = Answer(http::status::ok, version, keepAlive, LandingPage(telemetryPath));
    response.set(http::field::content_type, "text/html; charset=utf-8");
    return response;
  }
  const bool status = path == "/status.json";
  std::string body;
  // Nothing that one answer runs into (memory, above all) ends the server.
  try {
    body = metrics(status ? ScrapePage::Status : ScrapePage::Metrics);
  } catch (const std::exception& error) {
    // Keep-alive is false here whatever the client asked for, so the connection ends with this
    // error.
    return Answer(http::status::internal_server_error, version, false,
                  std::string("cannot answer: ") + error.what());
  }
  Response response = Answer(http::status::ok, version, keepAlive, std::move(body));
  response.set(http::field::content_type, status ? "application/json" : kTextFormatContentType);
  if (status) response.set(http::field::cache_control, "no-store");
  return response;
}

// HEAD: no body, the length GET's would have.
Response Completed(const Request& request, Response response) {
  // The length has to be taken before the body is cleared: for a 1200-byte page HEAD still
  // announces 1200. prepare_payload() after clearing would announce 0. This is also why a HEAD
  // request runs the metrics handler in full.
  if (request.method() == http::verb::head) {
    response.content_length(response.body().size());
    response.body().clear();
  } else {
    response.prepare_payload();
  }
  return response;
}

}  // namespace

bool NeedsScrape(const Request& request, const std::string& telemetryPath) {
  const boost::beast::string_view path = PathOf(request);
  return (path == telemetryPath || path == "/status.json") &&
         (request.method() == http::verb::get || request.method() == http::verb::head);
}

Response Route(const Request& request, const std::string& telemetryPath,
               const MetricsHandler& metrics) {
  return Completed(request, Routed(request, telemetryPath, metrics));
}

Response BadRequest(const std::string& reason) {
  // There is no request here to copy from, so the version is fixed at 11 (HTTP/1.1) and the
  // connection is not kept.
  Response response = Answer(http::status::bad_request, 11, false, "bad request: " + reason);
  response.prepare_payload();
  return response;
}

// The cap only appears in the message; the caller decides when it is reached. Keep-alive follows
// the request, so a client can retry on the same connection after the one second named in
// Retry-After.
Response TooManyScrapes(const Request& request, unsigned cap) {
  Response response =
      Answer(http::status::service_unavailable, request.version(), request.keep_alive(),
             "too many scrapes at once (" + std::to_string(cap) + "): try again later");
  response.set(http::field::retry_after, "1");
  return Completed(request, std::move(response));
}

}  // namespace exporter
