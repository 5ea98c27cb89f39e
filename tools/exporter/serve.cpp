#include "tools/exporter/serve.h"

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>

#include "tools/exporter/collectors.h"
#include "tools/exporter/http_server.h"
#include "tools/exporter/read_thread.h"
#include "tools/exporter/scrape.h"

namespace exporter {
namespace {

// The server that Ctrl-C or the service's stop request ends.
std::atomic<MetricsServer*> g_server{nullptr};

}  // namespace

void StopServing() {
  if (MetricsServer* server = g_server.load()) server->Stop();
}

int Serve(const Options& options, void (*ready)()) {
  // Each reader has collectors of its own, which belong to its read: its
  // thread may outlive this frame.
  const std::chrono::milliseconds wait(options.readWaitMs);
  ReaderBounds bounds;
  bounds.abandonAfter = AbandonBound(wait);
  ReadThread reads(
      [layouts = options.layouts]() -> ReadThread::Read {
        return [collectors = std::make_shared<Collectors>(layouts)] { return collectors->Read(); };
      },
      bounds);
  ServerLimits limits;
  limits.maxScrapes = options.maxRequests;
  // Outlives the scraper and the server: what waits in them belongs to it.
  boost::asio::io_context io(static_cast<int>(limits.threads));
  Scraper scraper(reads, wait, io.get_executor());
  try {
    MetricsServer server(
        io, options.address, options.port, [&scraper](auto done) { scraper.Scrape(std::move(done)); }, limits);
    g_server = &server;
    const bool v6 = options.address.find(':') != std::string::npos;
    std::fprintf(stderr, "pylix_exporter: serving http://%s%s%s:%u/metrics\n", v6 ? "[" : "",
                 options.address.c_str(), v6 ? "]" : "", server.port());
    std::fflush(stderr);
    if (ready) ready();
    server.Run();
    g_server = nullptr;
  } catch (const std::system_error& error) {
    g_server = nullptr;
    std::fprintf(stderr, "pylix_exporter: cannot serve at %s port %u: %s\n", options.address.c_str(),
                 options.port, error.what());
    return kFailed;
  }
  return kDone;
}

}  // namespace exporter
