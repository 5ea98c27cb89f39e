// What the exporter answers to each request: one function from request to
// response, apart from the sockets.
#pragma once

#include <boost/beast/http.hpp>
#include <functional>
#include <string>

#include "tools/exporter/options.h"

namespace exporter {

namespace http = boost::beast::http;
using Request = http::request<http::empty_body>;
using Response = http::response<http::string_body>;

// Makes the answer of /metrics; may throw (running out of memory).
using MetricsHandler = std::function<std::string()>;

// GET `metricsPath`: the metrics; GET /: where they are; another path: 404;
// another method: 405 with Allow. A query string is ignored. HEAD answers as
// GET does, with an empty body and the length GET's body would have. The
// response is complete (its length set).
Response Route(const Request& request, const MetricsHandler& metrics,
               const std::string& metricsPath = kDefaultMetricsPath);

// The answer to a request that could not be parsed: 400 with the parser's
// reason, and the connection is closed.
Response BadRequest(const std::string& reason);

}  // namespace exporter
