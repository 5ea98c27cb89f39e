#include "tools/exporter/routes.h"

#include <exception>
#include <utility>

#include "tools/exporter/text_format.h"

namespace exporter {
namespace {

Response Answer(http::status status, unsigned version, bool keepAlive, std::string body) {
  Response response(status, version);
  response.set(http::field::server, "pylix_exporter");
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.keep_alive(keepAlive);
  if (!body.empty() && body.back() != '\n') body += '\n';
  response.body() = std::move(body);
  return response;
}

Response Routed(const Request& request, const MetricsHandler& metrics, const std::string& metricsPath) {
  const boost::beast::string_view target = request.target();
  const boost::beast::string_view path = target.substr(0, target.find('?'));
  const bool keepAlive = request.keep_alive();
  const unsigned version = request.version();
  const bool isMetrics = path == metricsPath;
  if (!isMetrics && path != "/") {
    return Answer(http::status::not_found, version, keepAlive, "not found: the metrics are at " + metricsPath);
  }
  if (request.method() != http::verb::get && request.method() != http::verb::head) {
    Response response = Answer(http::status::method_not_allowed, version, keepAlive, "method not allowed: use GET");
    response.set(http::field::allow, "GET, HEAD");
    return response;
  }
  if (!isMetrics) {
    return Answer(http::status::ok, version, keepAlive, "pylix_exporter: the metrics are at " + metricsPath);
  }
  std::string body;
  // Nothing that one answer runs into (memory, above all) ends the server.
  try {
    body = metrics();
  } catch (const std::exception& error) {
    return Answer(http::status::internal_server_error, version, false, std::string("cannot answer: ") + error.what());
  }
  Response response = Answer(http::status::ok, version, keepAlive, std::move(body));
  response.set(http::field::content_type, kTextFormatContentType);
  return response;
}

}  // namespace

Response Route(const Request& request, const MetricsHandler& metrics, const std::string& metricsPath) {
  Response response = Routed(request, metrics, metricsPath);
  if (request.method() == http::verb::head) {
    response.content_length(response.body().size());
    response.body().clear();
  } else {
    response.prepare_payload();
  }
  return response;
}

Response BadRequest(const std::string& reason) {
  Response response = Answer(http::status::bad_request, 11, false, "bad request: " + reason);
  response.prepare_payload();
  return response;
}

}  // namespace exporter
