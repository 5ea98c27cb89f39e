#include "tools/exporter/http_server.h"

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tools/exporter/landing_page.h"

namespace exporter {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr unsigned kHeaderLimit = 8192;

class Session;

// The open connections, and which of them wait for a request: at the limit,
// the one that has waited longest makes room, so that connections that send
// nothing, or half a request, cannot keep a scrape out.
class Connections {
 public:
  explicit Connections(unsigned limit) : limit_(limit) {}

  // Takes a new connection (not yet waiting); false when at the limit every
  // connection is in a request.
  bool Admit(const std::shared_ptr<Session>& session);
  void SetWaiting(const Session* session, bool waiting);
  void Remove(const Session* session);

 private:
  struct Entry {
    const Session* key;
    std::weak_ptr<Session> session;
    bool waiting;
    Clock::time_point since;
  };
  const unsigned limit_;
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

// What the server's sessions share; the last of them, or the server, frees it.
struct Shared {
  Shared(std::string telemetry, ScrapeStarter starter, ServerLimits serverLimits)
      : telemetryPath(std::move(telemetry)),
        scrape(std::move(starter)),
        limits(serverLimits),
        connections(serverLimits.maxConnections) {}
  const std::string telemetryPath;
  ScrapeStarter scrape;
  ServerLimits limits;
  Connections connections;
  std::atomic<unsigned> scrapes{0};  // Waiting for their read, or being answered.
};

// One connection: requests read and answered in turn until it closes, breaks,
// stays idle too long or makes room for another.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, std::shared_ptr<Shared> shared)
      : stream_(std::move(socket)), shared_(std::move(shared)) {}
  ~Session() { shared_->connections.Remove(this); }

  void Start() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] { self->ReadRequest(); });
  }

  // Closes the connection if it is still waiting for a request.
  void Evict() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      if (self->reading_) self->stream_.close();
    });
  }

 private:
  void ReadRequest() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    stream_.expires_after(std::chrono::seconds(shared_->limits.idleSeconds));
    reading_ = true;
    shared_->connections.SetWaiting(this, true);
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code error, size_t) { self->OnRequest(error); });
  }

  void OnRequest(beast::error_code error) {
    reading_ = false;
    shared_->connections.SetWaiting(this, false);
    if (error == http::error::end_of_stream || error == beast::error::timeout ||
        error == asio::error::operation_aborted || error == asio::error::connection_reset ||
        error == asio::error::eof) {
      return Close();
    }
    if (error) {
      // Malformed: say why, and close (the rest of the stream is unreadable).
      return Answer(BadRequest(error.message()));
    }
    const Request& request = parser_->get();
    const std::string& telemetryPath = shared_->telemetryPath;
    if (!NeedsScrape(request, telemetryPath)) {
      return Answer(Route(request, telemetryPath, [](ScrapePage) -> std::string {
        throw std::logic_error("no scrape was made");
      }));
    }
    const unsigned cap = shared_->limits.maxScrapes;
    if (shared_->scrapes++ >= cap && cap != 0) {
      --shared_->scrapes;
      return Answer(TooManyScrapes(request, cap));
    }
    // The wait for the read is the scrape's own, not the connection's.
    stream_.expires_never();
    shared_->scrape([self = shared_from_this()](Scraped scraped) {
      asio::post(self->stream_.get_executor(), [self, scraped = std::move(scraped)] {
        --self->shared_->scrapes;
        self->Answer(
            Route(self->parser_->get(), self->shared_->telemetryPath, [&scraped](ScrapePage page) {
              return page == ScrapePage::Status ? StatusJson(scraped) : MetricsText(scraped);
            }));
      });
    });
  }

  void Answer(Response response) {
    response_ = std::move(response);
    stream_.expires_after(std::chrono::seconds(shared_->limits.idleSeconds));
    http::async_write(stream_, response_,
                      [self = shared_from_this()](beast::error_code error, size_t) {
                        if (error || !self->response_.keep_alive()) return self->Close();
                        self->ReadRequest();
                      });
  }

  void Close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.close();
  }

  beast::tcp_stream stream_;
  const std::shared_ptr<Shared> shared_;
  bool reading_ = false;  // On the connection's strand: waiting for a request.
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
  Response response_;
};

bool Connections::Admit(const std::shared_ptr<Session>& session) {
  std::shared_ptr<Session> evicted;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (entries_.size() >= limit_) {
      auto oldest = entries_.end();
      for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
        if (entry->waiting && (oldest == entries_.end() || entry->since < oldest->since))
          oldest = entry;
      }
      if (oldest == entries_.end()) return false;
      evicted = oldest->session.lock();
      entries_.erase(oldest);
    }
    entries_.push_back(Entry{session.get(), session, false, Clock::now()});
  }
  if (evicted) evicted->Evict();
  return true;
}

void Connections::SetWaiting(const Session* session, bool waiting) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Entry& entry : entries_) {
    if (entry.key != session) continue;
    entry.waiting = waiting;
    // Waiting since it was accepted or since its last request came.
    if (!waiting) entry.since = Clock::now();
  }
}

void Connections::Remove(const Session* session) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
    if (entry->key == session) {
      entries_.erase(entry);
      return;
    }
  }
}

}  // namespace

struct MetricsServer::Impl {
  Impl(asio::io_context& context, const std::string& address, uint16_t port,
       std::string telemetryPath, ScrapeStarter scrape, ServerLimits limits)
      : io(context),
        shared(std::make_shared<Shared>(std::move(telemetryPath), std::move(scrape), limits)),
        acceptor(asio::make_strand(io)) {
    const tcp::endpoint endpoint(asio::ip::make_address(address), port);
    acceptor.open(endpoint.protocol());
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);
  }

  void Accept() {
    acceptor.async_accept(asio::make_strand(io),
                          [this](beast::error_code error, tcp::socket socket) {
                            if (error == asio::error::operation_aborted || !acceptor.is_open())
                              return;
                            if (!error) {
                              auto session = std::make_shared<Session>(std::move(socket), shared);
                              // Refused: the session closes its socket as it goes.
                              if (shared->connections.Admit(session)) session->Start();
                            }
                            Accept();
                          });
  }

  asio::io_context& io;
  // Sessions keep it while `io` or a waiting scrape holds them.
  const std::shared_ptr<Shared> shared;
  tcp::acceptor acceptor;
};

MetricsServer::MetricsServer(asio::io_context& io, const std::string& address, uint16_t port,
                             std::string telemetryPath, ScrapeStarter scrape, ServerLimits limits)
    : impl_(std::make_unique<Impl>(io, address, port, std::move(telemetryPath), std::move(scrape),
                                   limits)) {}

MetricsServer::~MetricsServer() = default;

uint16_t MetricsServer::port() const { return impl_->acceptor.local_endpoint().port(); }

void MetricsServer::Run() {
  impl_->Accept();
  std::vector<std::thread> threads;
  for (unsigned i = 1; i < impl_->shared->limits.threads; ++i)
    threads.emplace_back([this] { impl_->io.run(); });
  impl_->io.run();
  for (std::thread& thread : threads) thread.join();
}

void MetricsServer::Stop() {
  asio::post(impl_->acceptor.get_executor(), [this] {
    beast::error_code ignored;
    impl_->acceptor.close(ignored);
  });
  impl_->io.stop();
}

}  // namespace exporter
