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

#include "tools/exporter/exposition.h"

namespace exporter {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr unsigned kHeaderLimit = 8192;

// One connection: requests read and answered in turn until it closes, breaks
// or stays idle too long.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, const MetricsServer::Handler& metrics, unsigned idleSeconds,
          std::atomic<unsigned>& connections)
      : stream_(std::move(socket)),
        metrics_(metrics),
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
      return Answer(Response(http::status::bad_request, 11, false, "bad request: " + error.message()));
    }
    const auto& request = parser_->get();
    Answer(Route(request));
  }

  static http::response<http::string_body> Response(http::status status, unsigned version,
                                                    bool keepAlive, std::string body) {
    http::response<http::string_body> response(status, version);
    response.set(http::field::server, "pylix_exporter");
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.keep_alive(keepAlive);
    response.body() = std::move(body);
    if (!response.body().empty() && response.body().back() != '\n') response.body() += '\n';
    return response;
  }

  http::response<http::string_body> Route(const http::request<http::empty_body>& request) {
    const beast::string_view target = request.target();
    const beast::string_view path = target.substr(0, target.find('?'));
    const bool keepAlive = request.keep_alive();
    const bool head = request.method() == http::verb::head;
    const bool readable = request.method() == http::verb::get || head;
    if (path != "/metrics" && path != "/") {
      return Response(http::status::not_found, request.version(), keepAlive,
                      "not found: the metrics are at /metrics\n");
    }
    if (!readable) {
      auto response = Response(http::status::method_not_allowed, request.version(), keepAlive,
                               "method not allowed: use GET\n");
      response.set(http::field::allow, "GET, HEAD");
      return response;
    }
    std::string body = "pylix_exporter: the metrics are at /metrics\n";
    if (path == "/metrics") {
      // Nothing that one answer runs into (memory, above all) ends the server.
      try {
        body = metrics_();
      } catch (const std::exception& error) {
        return Response(http::status::internal_server_error, request.version(), false,
                        std::string("cannot answer: ") + error.what());
      }
    }
    auto response = Response(http::status::ok, request.version(), keepAlive, std::move(body));
    if (path == "/metrics") response.set(http::field::content_type, kExpositionContentType);
    if (head) {
      response.content_length(response.body().size());
      response.body().clear();
      head_ = true;
    }
    return response;
  }

  void Answer(http::response<http::string_body> response) {
    if (!head_) response.prepare_payload();
    head_ = false;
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
  const MetricsServer::Handler& metrics_;
  const unsigned idle_;
  std::atomic<unsigned>& connections_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
  http::response<http::string_body> response_;
  bool head_ = false;
};

}  // namespace

struct MetricsServer::Impl {
  Impl(const std::string& address, uint16_t port, Handler handler, ServerLimits serverLimits)
      : metrics(std::move(handler)),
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
          std::make_shared<Session>(std::move(socket), metrics, limits.idleSeconds, connections)
              ->Start();
        }
      }
      Accept();
    });
  }

  // Sessions refer to `metrics` and `connections` until `io` destroys them.
  Handler metrics;
  ServerLimits limits;
  std::atomic<unsigned> connections{0};
  asio::io_context io;
  tcp::acceptor acceptor;
};

MetricsServer::MetricsServer(const std::string& address, uint16_t port, Handler metrics,
                             ServerLimits limits)
    : impl_(std::make_unique<Impl>(address, port, std::move(metrics), limits)) {}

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
