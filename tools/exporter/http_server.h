// The exporter's HTTP side, on Boost.Beast and Boost.Asio: connections,
// their limits and deadlines, and the scrapes they wait for without holding
// a thread; what each request gets is routes.h's.
#pragma once

#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tools/exporter/routes.h"
#include "tools/exporter/scrape.h"

namespace exporter {

struct ServerLimits {
  unsigned threads = 4;  // Threads that answer requests; none of them waits for a read.
  // Connections open at once. At the limit, the connection that has waited
  // longest for a request (idle, or with half a request sent) is closed to
  // make room; only when every one is in a request is the new one closed.
  unsigned maxConnections = 64;
  unsigned idleSeconds = 10;  // A connection that sends no whole request in this time is closed.
  unsigned maxScrapes = 40;   // Scrapes waiting at once; one more is answered 503. 0: no cap.
};

// Starts a scrape; `done` runs once, on any thread, with what it found.
using ScrapeStarter = std::function<void(std::function<void(Scraped)> done)>;

class MetricsServer {
 public:
  // Listens at once; throws boost::system::system_error when the address
  // cannot be bound. Serves on `io`, which must outlive it.
  // Scrapes answer at `telemetryPath` (and the landing page's /status.json).
  MetricsServer(boost::asio::io_context& io, const std::string& address, uint16_t port,
                std::string telemetryPath, ScrapeStarter scrape, ServerLimits limits);
  ~MetricsServer();
  MetricsServer(const MetricsServer&) = delete;
  MetricsServer& operator=(const MetricsServer&) = delete;

  // The port listened on (the one the system chose when asked for port 0).
  uint16_t port() const;

  // Serves until Stop(), running `io` on the calling thread and
  // limits.threads - 1 more.
  void Run();
  // From any thread.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace exporter
