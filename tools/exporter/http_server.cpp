#include "tools/exporter/http_server.h"

#include <atomic>
#include <exception>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <optional>
#include <thread>
#include <vector>

#include "tools/exporter/routes.h"

namespace exporter {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

constexpr unsigned kHeaderLimit = 8192;

// One connection: requests read and answered in turn until it closes, breaks
// or stays idle too long.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, const MetricsHandler& metrics, const std::string& metricsPath, unsigned idleSeconds,
          std::atomic<unsigned>& connections)
      : stream_(std::move(socket)),
        metrics_(metrics),
        metricsPath_(metricsPath),
        idle_(idleSeconds),
        connections_(connections) {}
  ~Session() { --connections_; }

  void Start() { ReadRequest(); }

 private:
  void ReadRequest() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    stream_.expires_after(std::chrono::seconds(idle_));
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code error, size_t) {
                       self->OnRequest(error);
                     });
  }

  void OnRequest(beast::error_code error) {
    if (error == http::error::end_of_stream || error == beast::error::timeout ||
        error == asio::error::operation_aborted || error == asio::error::connection_reset ||
        error == asio::error::eof) {
      return Close();
    }
    if (error) {
      // Malformed: say why, and close (the rest of the stream is unreadable).
      return Answer(BadRequest(error.message()));
    }
    Answer(Route(parser_->get(), metrics_, metricsPath_));
  }

  void Answer(Response response) {
    response_ = std::move(response);
    stream_.expires_after(std::chrono::seconds(idle_));
    http::async_write(stream_, response_, [self = shared_from_this()](beast::error_code error, size_t) {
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
  const MetricsHandler& metrics_;
  const std::string& metricsPath_;
  const unsigned idle_;
  std::atomic<unsigned>& connections_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
  Response response_;
};

}  // namespace

struct MetricsServer::Impl {
  Impl(const std::string& address, uint16_t port, MetricsHandler handler, ServerLimits serverLimits,
       std::string path)
      : metrics(std::move(handler)),
        metricsPath(std::move(path)),
        limits(serverLimits),
        io(static_cast<int>(serverLimits.threads)),
        acceptor(asio::make_strand(io)) {
    const tcp::endpoint endpoint(asio::ip::make_address(address), port);
    acceptor.open(endpoint.protocol());
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);
  }

  void Accept() {
    acceptor.async_accept(asio::make_strand(io), [this](beast::error_code error, tcp::socket socket) {
      if (error == asio::error::operation_aborted || !acceptor.is_open()) return;
      if (!error) {
        if (++connections > limits.maxConnections) {
          --connections;
          beast::error_code ignored;
          socket.close(ignored);
        } else {
          std::make_shared<Session>(std::move(socket), metrics, metricsPath, limits.idleSeconds, connections)
              ->Start();
        }
      }
      Accept();
    });
  }

  // Sessions refer to `metrics` and `connections` until `io` destroys them.
  MetricsHandler metrics;
  const std::string metricsPath;
  ServerLimits limits;
  std::atomic<unsigned> connections{0};
  asio::io_context io;
  tcp::acceptor acceptor;
};

MetricsServer::MetricsServer(const std::string& address, uint16_t port, MetricsHandler metrics,
                             ServerLimits limits, std::string metricsPath)
    : impl_(std::make_unique<Impl>(address, port, std::move(metrics), limits, std::move(metricsPath))) {}

MetricsServer::~MetricsServer() = default;

uint16_t MetricsServer::port() const { return impl_->acceptor.local_endpoint().port(); }

void MetricsServer::Run() {
  impl_->Accept();
  std::vector<std::thread> threads;
  for (unsigned i = 1; i < impl_->limits.threads; ++i) threads.emplace_back([this] { impl_->io.run(); });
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
