#include "tools/exporter/serve.h"

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/system_error.hpp>

#include "tools/exporter/board_state_log.h"
#include "tools/exporter/collectors.h"
#include "tools/exporter/http_server.h"
#include "tools/exporter/read_thread.h"
#include "tools/exporter/scrape.h"
#include "tools/exporter/textfile.h"

namespace exporter {
namespace {

// The server that Ctrl-C or the service's stop request ends.
std::atomic<MetricsServer*> g_server{nullptr};

// The same request for the textfile's loop, which waits on it between writes.
std::mutex g_stopMutex;
std::condition_variable g_stopChanged;
bool g_stopping = false;

// Writes the exposition to options.textfile once, or every interval until
// stopped. Status 1 when a write fails (the loop goes on after logging it).
int WriteTextfiles(const Options& options, ReadThread& reads, void (*ready)()) {
  const std::chrono::milliseconds wait(options.readWaitMs);
  const std::chrono::milliseconds interval(options.textfileIntervalMs);
  ProcessLog().info("writing", {{"textfile", options.textfile},
                                {"interval", std::to_string(options.textfileIntervalMs) + "ms"}});
  if (ready) ready();
  int status = kDone;
  for (;;) {
    const auto started = std::chrono::steady_clock::now();
    std::string error;
    if (ReplaceFileAtomically(options.textfile, TextfileScrape(reads, wait), error)) {
      status = kDone;
    } else {
      std::fprintf(stderr, "pylix_exporter: cannot write %s: %s\n", options.textfile.c_str(),
                   error.c_str());
      ProcessLog().error("cannot write the textfile",
                         {{"textfile", options.textfile}, {"error", error}});
      status = kFailed;
    }
    if (interval.count() == 0) return status;
    std::unique_lock<std::mutex> lock(g_stopMutex);
    if (g_stopChanged.wait_until(lock, started + interval, [] { return g_stopping; }))
      return status;
  }
}

// The address to bind: a numeric one as it is, a host name ("localhost") as
// its first IPv4 address, else its first. Throws boost::system::system_error
// for a name that does not resolve.
std::string ListenAddress(const std::string& host) {
  boost::system::error_code numeric;
  boost::asio::ip::make_address(host, numeric);
  if (!numeric) return host;
  boost::asio::io_context io;
  boost::asio::ip::tcp::resolver resolver(io);
  const auto found = resolver.resolve(host, "", boost::asio::ip::resolver_base::passive);
  for (const auto& entry : found) {
    if (entry.endpoint().address().is_v4()) return entry.endpoint().address().to_string();
  }
  return found.begin()->endpoint().address().to_string();
}

// Why an address cannot be served, in words (Wine has no text for Winsock's codes).
std::string BindFailureText(const boost::system::error_code& code) {
  namespace error = boost::asio::error;
  if (code == error::address_in_use)
    return "the address is in use: another program listens on this port";
  if (code == error::access_denied) return "access denied to this address and port";
  if (code.value() == WSAEADDRNOTAVAIL) return "not an address of this machine";
  if (code == error::host_not_found || code == error::host_not_found_try_again)
    return "host name not found";
  return code.message() + " (error " + std::to_string(code.value()) + ")";
}

int CannotServe(const Options& options, const char* why) {
  std::fprintf(stderr, "pylix_exporter: cannot serve at %s port %u: %s\n", options.address.c_str(),
               options.port, why);
  std::fflush(stderr);
  ProcessLog().error(
      "cannot serve",
      {{"address", options.address}, {"port", std::to_string(options.port)}, {"error", why}});
  return kFailed;
}

}  // namespace

void StopServing() {
  {
    const std::lock_guard<std::mutex> lock(g_stopMutex);
    g_stopping = true;
  }
  g_stopChanged.notify_all();
  if (MetricsServer* server = g_server.load()) server->Stop();
}

int Serve(const Options& options, void (*ready)()) {
  // Each reader has collectors of its own, which belong to its read: its
  // thread may outlive this frame. The state's log is shared by the readers.
  const std::chrono::milliseconds wait(options.readWaitMs);
  ReaderBounds bounds;
  bounds.abandonAfter = AbandonBound(wait);
  ReadThread reads(
      [layouts = options.layouts, readers = options.readers,
       states = std::make_shared<BoardStateLog>(ProcessLog())]() -> ReadThread::Read {
        return [collectors = std::make_shared<Collectors>(layouts, BoardCollectors(),
                                                          Collectors::kFullReadEvery, readers),
                states] {
          Snapshot snapshot = collectors->Read();
          states->Observe(snapshot);
          return snapshot;
        };
      },
      bounds);
  if (!options.textfile.empty()) return WriteTextfiles(options, reads, ready);
  ServerLimits limits;
  limits.maxScrapes = options.maxRequests;
  // Outlives the scraper and the server: what waits in them belongs to it.
  boost::asio::io_context io(static_cast<int>(limits.threads));
  Scraper scraper(reads, wait, io.get_executor());
  try {
    const std::string address = ListenAddress(options.address);
    MetricsServer server(
        io, address, options.port, options.telemetryPath,
        [&scraper](auto done) { scraper.Scrape(std::move(done)); }, limits);
    g_server = &server;
    const bool v6 = address.find(':') != std::string::npos;
    std::fprintf(stderr, "pylix_exporter: serving http://%s%s%s:%u%s\n", v6 ? "[" : "",
                 address.c_str(), v6 ? "]" : "", server.port(), options.telemetryPath.c_str());
    std::fflush(stderr);
    ProcessLog().info("serving", {{"address", address}, {"port", std::to_string(server.port())}});
    if (ready) ready();
    server.Run();
    g_server = nullptr;
  } catch (const boost::system::system_error& error) {
    // Asio's: an address in use, not this machine's, or a name that does not resolve.
    g_server = nullptr;
    return CannotServe(options, BindFailureText(error.code()).c_str());
  } catch (const std::system_error& error) {
    g_server = nullptr;
    return CannotServe(options, error.what());
  }
  return kDone;
}

}  // namespace exporter
