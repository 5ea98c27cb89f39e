// The exporter's HTTP side, on Boost.Beast and Boost.Asio: connections,
// their limits and deadlines; what each request gets is routes.h's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tools/exporter/routes.h"

namespace exporter {

struct ServerLimits {
  unsigned threads = 4;          // Requests answered at the same time.
  unsigned maxConnections = 64;  // Further connections are closed at once.
  unsigned idleSeconds = 10;     // A connection that sends no whole request in this time is closed.
};

class MetricsServer {
 public:
  // Listens at once; throws boost::system::system_error when the address cannot be bound.
  MetricsServer(const std::string& address, uint16_t port, MetricsHandler metrics, ServerLimits limits,
                std::string metricsPath = kDefaultMetricsPath);
  ~MetricsServer();
  MetricsServer(const MetricsServer&) = delete;
  MetricsServer& operator=(const MetricsServer&) = delete;

  // The port listened on (the one the system chose when asked for port 0).
  uint16_t port() const;

  // Serves until Stop(), on the calling thread and limits.threads - 1 more.
  void Run();
  // From any thread.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace exporter
