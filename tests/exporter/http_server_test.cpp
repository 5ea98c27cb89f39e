// The HTTP server on loopback, with reads the test holds: scrapes wait for
// the read without holding the server's threads (two threads here answer
// other requests while forty scrapes wait), the cap answers 503 at once and
// frees its places as scrapes are answered, connections that send nothing
// or half a request make room for a scrape, and a connection finds no room
// only while every one is in a request.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/exporter/held_reads.h"
#include "tools/exporter/http_server.h"
#include "tools/exporter/scrape.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using exporter_test::HeldReads;
using std::chrono::milliseconds;

const char kScrape[] = "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n";

// A client connection whose answers are taken in without blocking.
class Client {
 public:
  Client(asio::io_context& io, uint16_t port) : socket_(io) {
    socket_.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    socket_.non_blocking(true);
  }
  void Send(const std::string& text) {
    socket_.non_blocking(false);
    asio::write(socket_, asio::buffer(text));
    socket_.non_blocking(true);
  }
  // Takes in what has arrived; notes the server closing.
  void Pump() {
    char block[4096];
    for (;;) {
      boost::system::error_code error;
      const size_t got = socket_.read_some(asio::buffer(block), error);
      if (error == asio::error::would_block) return;
      if (error) {
        closed_ = true;
        return;
      }
      received_.append(block, got);
    }
  }
  // The first whole answer's status line ("HTTP/1.1 200 OK"), or "" while
  // it has not all come.
  std::string Status() const {
    const size_t end = received_.find("\r\n\r\n");
    if (end == std::string::npos) return "";
    const size_t length = received_.find("Content-Length: ");
    if (length == std::string::npos || length > end) return "";
    if (received_.size() < end + 4 + std::stoul(received_.substr(length + 16))) return "";
    return received_.substr(0, received_.find("\r\n"));
  }
  const std::string& received() const { return received_; }
  bool closed() const { return closed_; }
  void Forget() { received_.clear(); }

 private:
  tcp::socket socket_;
  std::string received_;
  bool closed_ = false;
};

// Pumps the clients until `done` holds or 20 s have passed.
bool Until(std::vector<std::unique_ptr<Client>>& clients, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    for (auto& client : clients) client->Pump();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
}

size_t CountIf(const std::vector<std::unique_ptr<Client>>& clients,
               const std::function<bool(const Client&)>& what) {
  size_t count = 0;
  for (const auto& client : clients) count += what(*client) ? 1 : 0;
  return count;
}

// The server on a port of its own, on `limits.threads` threads, scraping
// through a Scraper of the held reads (a scrape waits up to 30 s).
class ServerTest : public ::testing::Test {
 protected:
  // Read 1 is the read thread's first, let go at once: COM's first
  // apartment in a process can take seconds under Wine, and the tests' reads
  // (from 2 on) are then held by them alone.
  void SetUp() override {
    held_.release();
    ASSERT_TRUE(reads_.Await(std::chrono::seconds(60)).snapshot);
  }
  void Serve(exporter::ServerLimits limits) {
    scraper_ = std::make_unique<exporter::Scraper>(reads_, milliseconds(30000), io_.get_executor());
    server_ = std::make_unique<exporter::MetricsServer>(
        io_, "127.0.0.1", 0, "/metrics",
        [this](std::function<void(exporter::Scraped)> done) {
          ++scrapesStarted_;
          scraper_->Scrape(std::move(done));
        },
        limits);
    serving_ = std::thread([this] { server_->Run(); });
  }
  ~ServerTest() override {
    held_.release(1000);
    // The read thread leaves the held reads before they go.
    reads_.Await(std::chrono::seconds(30));
    if (server_) server_->Stop();
    if (serving_.joinable()) serving_.join();
    // What waits in the scraper goes before the server and the io_context.
    scraper_.reset();
    server_.reset();
  }
  std::unique_ptr<Client> Connect() { return std::make_unique<Client>(clientIo_, server_->port()); }

  HeldReads held_;
  exporter::ReadThread reads_{held_.reads()};
  asio::io_context io_;
  asio::io_context clientIo_;
  std::unique_ptr<exporter::Scraper> scraper_;
  std::unique_ptr<exporter::MetricsServer> server_;
  std::thread serving_;
  std::atomic<unsigned> scrapesStarted_{0};
};

TEST_F(ServerTest,
       ScrapesBeyondTheCapGet503AtOnceWhileTheOthersWaitForOneReadWithoutHoldingAThread) {
  exporter::ServerLimits limits;
  limits.threads = 2;
  limits.maxScrapes = 40;
  Serve(limits);
  std::vector<std::unique_ptr<Client>> scrapers;
  for (int i = 0; i < 45; ++i) {
    scrapers.push_back(Connect());
    scrapers.back()->Send(kScrape);
  }
  const auto refused = [](const Client& client) {
    return client.Status() == "HTTP/1.1 503 Service Unavailable";
  };
  ASSERT_TRUE(
      Until(scrapers, [&] { return CountIf(scrapers, refused) == 5 && scrapesStarted_ == 40; }))
      << CountIf(scrapers, refused) << " refused, " << scrapesStarted_ << " scrapes started";
  for (const auto& client : scrapers) {
    if (!refused(*client)) continue;
    EXPECT_NE(client->received().find("Retry-After: 1\r\n"), std::string::npos)
        << client->received();
    EXPECT_NE(client->received().find("too many scrapes at once (40)"), std::string::npos)
        << client->received();
  }
  // Forty scrapes wait on two threads, and another request is answered.
  std::vector<std::unique_ptr<Client>> other;
  other.push_back(Connect());
  other.back()->Send("GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(Until(other, [&] { return !other.back()->Status().empty(); }))
      << "the server's threads are held";
  EXPECT_EQ(other.back()->Status(), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(CountIf(scrapers, [](const Client& client) { return !client.received().empty(); }), 5u)
      << "a scrape was answered before its read ended";
  ASSERT_TRUE(Until(other, [&] { return held_.started() >= 2; }));
  EXPECT_EQ(held_.started(), 2u);

  held_.release(1000);
  const auto answered = [](const Client& client) { return client.Status() == "HTTP/1.1 200 OK"; };
  ASSERT_TRUE(Until(scrapers, [&] { return CountIf(scrapers, answered) == 40; }));
  for (const auto& client : scrapers) {
    if (!answered(*client)) continue;
    EXPECT_NE(client->received().find("\npylix_up 1\n"), std::string::npos);
    EXPECT_NE(client->received().find("\npylix_read_calls 2\n"), std::string::npos)
        << "not the held read's";
  }
  // Their places are free again: each of the 45 connections scrapes once
  // more, one after another.
  for (auto& client : scrapers) {
    client->Forget();
    client->Send(kScrape);
    ASSERT_TRUE(Until(scrapers, [&] { return !client->Status().empty(); }));
    ASSERT_EQ(client->Status(), "HTTP/1.1 200 OK") << client->received();
  }
}

TEST_F(ServerTest, ConnectionsThatSendNothingOrHalfARequestMakeRoomForAScrape) {
  held_.release(1000);
  exporter::ServerLimits limits;  // 64 connections
  Serve(limits);
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < 70; ++i) {
    idle.push_back(Connect());
    if (i % 2) idle.back()->Send("GET /metrics HTTP/1.1\r\nHost: x\r\n");
  }
  std::vector<std::unique_ptr<Client>> scraper;
  scraper.push_back(Connect());
  scraper.back()->Send(kScrape);
  ASSERT_TRUE(Until(scraper,
                    [&] { return !scraper.back()->Status().empty() || scraper.back()->closed(); }));
  EXPECT_EQ(scraper.back()->Status(), "HTTP/1.1 200 OK") << scraper.back()->received();
  // The oldest of those that wait for a request made room, unanswered.
  ASSERT_TRUE(
      Until(idle, [&] { return CountIf(idle, [](const Client& c) { return c.closed(); }) >= 7; }));
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_TRUE(idle[i]->closed()) << "connection " << i << " is not among the oldest";
    EXPECT_EQ(idle[i]->received(), "");
  }
}

TEST_F(ServerTest, ANewConnectionFindsNoRoomOnlyWhileEveryConnectionIsInARequest) {
  exporter::ServerLimits limits;
  limits.maxConnections = 4;
  Serve(limits);
  std::vector<std::unique_ptr<Client>> scrapers;
  for (int i = 0; i < 4; ++i) {
    scrapers.push_back(Connect());
    scrapers.back()->Send(kScrape);
  }
  ASSERT_TRUE(Until(scrapers, [&] { return scrapesStarted_ == 4; }));
  std::vector<std::unique_ptr<Client>> refused;
  refused.push_back(Connect());
  refused.back()->Send(kScrape);
  ASSERT_TRUE(Until(refused, [&] { return refused.back()->closed(); }));
  EXPECT_EQ(refused.back()->received(), "");
  held_.release();
  ASSERT_TRUE(Until(scrapers, [&] {
    return CountIf(scrapers,
                   [](const Client& client) { return client.Status() == "HTTP/1.1 200 OK"; }) == 4;
  }));
}

}  // namespace
