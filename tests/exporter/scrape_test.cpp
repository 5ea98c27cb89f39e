// What one scrape writes, in order: the health, then the parts of the read it
// answers with (only when that read succeeded), then the process; and the
// scrapes that wait on an executor for reads the test holds: many wait for
// one read without a thread each, a wait that runs out answers without
// values, and scrapes dropped unanswered let go of what they hold.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/exporter/held_reads.h"
#include "tools/exporter/build_info.h"
#include "tools/exporter/scrape.h"

namespace {

using exporter::ReadOutcome;
using exporter::Snapshot;

// A collector's part that writes one family of its own.
class Marker final : public exporter::Collected {
 public:
  explicit Marker(const char* name) : name_(name) {}
  void Write(exporter::MetricWriter& out) const override {
    out.gauge(name_, "A marker.");
    out.sample({}, int64_t{1});
  }

 private:
  const char* name_;
};

std::shared_ptr<Snapshot> WithParts() {
  auto snapshot = std::make_shared<Snapshot>();
  snapshot->parts.push_back({"first", std::make_unique<Marker>("first_part")});
  snapshot->parts.push_back({"second", std::make_unique<Marker>("second_part")});
  return snapshot;
}

std::string ScrapeText(const ReadOutcome& outcome) {
  exporter::ProcessFigures process;
  process.handles = 56;
  exporter::MetricWriter out;
  exporter::WriteScrape(out, outcome, 0, process);
  return out.text();
}

size_t At(const std::string& text, const std::string& what) {
  const size_t at = text.find(what);
  EXPECT_NE(at, std::string::npos) << what << " is missing from\n" << text;
  return at;
}

TEST(Scrape, WritesTheHealthThenTheReadsPartsInTheirOrderThenTheProcessThenTheBuild) {
  ReadOutcome outcome;
  outcome.snapshot = WithParts();
  const std::string text = ScrapeText(outcome);
  const size_t health = At(text, "# HELP pylix_up ");
  const size_t decodedFlag = At(text, "\npylix_layouts_decoded ");
  const size_t first = At(text, "\nfirst_part 1\n");
  const size_t second = At(text, "\nsecond_part 1\n");
  const size_t process = At(text, "\nprocess_open_fds 56\n");
  const size_t build = At(text, "\n# TYPE pylix_exporter_build_info gauge\n");
  EXPECT_EQ(health, 0u);
  EXPECT_LT(decodedFlag, first);
  EXPECT_LT(first, second);
  EXPECT_LT(second, process);
  EXPECT_LT(process, build);
}

TEST(Scrape, AFailedOrUnfinishedReadWritesNoPartsButHealthAndProcess) {
  auto failed = WithParts();
  failed->failure = exporter::PylixFailure{1, 0x800706BA, "gone"};
  for (const auto& snapshot : {std::shared_ptr<Snapshot>(failed), std::shared_ptr<Snapshot>()}) {
    SCOPED_TRACE(snapshot ? "failed" : "unfinished");
    ReadOutcome outcome;
    outcome.snapshot = snapshot;
    const std::string text = ScrapeText(outcome);
    EXPECT_NE(text.find("\npylix_up 0\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("_part"), std::string::npos) << text;
    EXPECT_NE(text.find("\nprocess_open_fds 56\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\npylix_exporter_build_info{"), std::string::npos) << text;
  }
}

// The threads of this process.
unsigned ThreadCount() {
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  EXPECT_NE(snapshot, INVALID_HANDLE_VALUE);
  unsigned count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Thread32First(snapshot, &entry); more;
       more = ::Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == ::GetCurrentProcessId()) ++count;
  }
  ::CloseHandle(snapshot);
  return count;
}

// A Scraper of held reads on an executor of one thread, and the answers its
// scrapes got.
class ScraperTest : public ::testing::Test {
 protected:
  explicit ScraperTest(std::chrono::milliseconds wait = std::chrono::milliseconds(30000))
      : scraper_(std::make_unique<exporter::Scraper>(reads_, wait, io_.get_executor(),
                                                     [this] { return Figures(); })),
        running_([this] { io_.run(); }) {}
  // Read 1 is the read thread's first, let go at once: COM's first
  // apartment in a process can take seconds under Wine, and the tests' reads
  // (from 2 on) are then held by them alone.
  void SetUp() override {
    held_.release();
    ASSERT_TRUE(reads_.Await(std::chrono::seconds(60)).snapshot);
  }
  ~ScraperTest() override {
    held_.release(1000);
    // The read thread leaves the held reads before they go.
    reads_.Await(std::chrono::seconds(30));
    work_.reset();
    io_.stop();
    running_.join();
  }
  exporter::Scraper::Done Collect() {
    return [this](exporter::Scraped scraped) {
      std::lock_guard<std::mutex> lock(mutex_);
      answers_.push_back(std::move(scraped));
      changed_.notify_all();
    };
  }
  // The answers once there are `count`, or what there is after 20 s.
  std::vector<exporter::Scraped> Answers(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return answers_.size() >= count; });
    return answers_;
  }

  // The process's figures, numbered by reading in their handle count.
  exporter::ProcessFigures Figures() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++figuresRead_;
    changed_.notify_all();
    exporter::ProcessFigures figures;
    figures.handles = static_cast<double>(figuresRead_);
    return figures;
  }
  // The readings made, once there are `count`, or how many there are after 20 s.
  size_t FiguresRead(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return figuresRead_ >= count; });
    return figuresRead_;
  }

  exporter_test::HeldReads held_;
  exporter::ReadThread reads_{held_.reads()};
  size_t figuresRead_ = 0;
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{
      io_.get_executor()};
  std::unique_ptr<exporter::Scraper> scraper_;
  std::thread running_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<exporter::Scraped> answers_;
};

TEST_F(ScraperTest, ManyScrapesWaitForOneHeldReadWithoutAThreadEachAndAllAnswerWithIt) {
  const unsigned threadsBefore = ThreadCount();
  for (int i = 0; i < 200; ++i) scraper_->Scrape(Collect());
  ASSERT_TRUE(held_.awaitStarted(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(Answers(0).empty()) << "a scrape was answered before its read ended";
  // Asio may start one thread of its own for timers; a thread a scrape would be 200.
  EXPECT_LE(ThreadCount(), threadsBefore + 2) << "the waiting scrapes hold threads";
  held_.release();
  const std::vector<exporter::Scraped> answers = Answers(200);
  ASSERT_EQ(answers.size(), 200u);
  for (const exporter::Scraped& answer : answers) {
    ASSERT_TRUE(answer.outcome.snapshot);
    EXPECT_EQ(answer.outcome.snapshot->calls, 2u);
    EXPECT_EQ(answer.outcome.readsTotal, 2u);
  }
  EXPECT_EQ(held_.started(), 2u) << "one read for them all";
}

// Under Wine the figures take tens of milliseconds: they are read while the
// read runs, once for the scrapes that come meanwhile.
TEST_F(ScraperTest, TheProcessFiguresAreReadBesideTheReadOnceForTheScrapesItAnswers) {
  const size_t before = FiguresRead(0);
  scraper_->Scrape(Collect());
  ASSERT_TRUE(held_.awaitStarted(2));
  // Read 2 is held until the figures are there: they were read beside it.
  ASSERT_EQ(FiguresRead(before + 1), before + 1) << "no figures read while the read is held";
  for (int i = 0; i < 20; ++i) scraper_->Scrape(Collect());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  held_.release();
  const std::vector<exporter::Scraped> answers = Answers(21);
  ASSERT_EQ(answers.size(), 21u);
  for (const exporter::Scraped& answer : answers) {
    EXPECT_EQ(answer.process.handles, static_cast<double>(before + 1))
        << "answered with figures of another reading";
  }
  EXPECT_EQ(FiguresRead(0), before + 1) << "the figures read more than once";
}

TEST_F(ScraperTest, ScrapesThatComeAfterAReadEndedWaitForANewOne) {
  held_.release();
  scraper_->Scrape(Collect());
  ASSERT_EQ(Answers(1).size(), 1u);
  // Read 3 is held: the next scrape does not answer with read 2.
  scraper_->Scrape(Collect());
  ASSERT_TRUE(held_.awaitStarted(3));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Answers(1).size(), 1u) << "answered with a read that ended before it came";
  held_.release();
  const std::vector<exporter::Scraped> answers = Answers(2);
  ASSERT_EQ(answers.size(), 2u);
  ASSERT_TRUE(answers[1].outcome.snapshot);
  EXPECT_EQ(answers[1].outcome.snapshot->calls, 3u);
}

TEST_F(ScraperTest, EveryScrapeIsAnsweredOnceWithAReadThatEndedAfterItCameWhileReadsComeAndGo) {
  std::vector<unsigned> startedBefore;
  // Scrapes that come as a read ends, some awaiting it and some the next.
  for (unsigned round = 0; round < 200; ++round) {
    held_.release();
    for (int i = 0; i < 3; ++i) {
      startedBefore.push_back(held_.started());
      scraper_->Scrape(Collect());
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200 * (round % 4)));
  }
  held_.release(1000);
  const std::vector<exporter::Scraped> answers = Answers(startedBefore.size());
  ASSERT_EQ(answers.size(), startedBefore.size());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Answers(0).size(), startedBefore.size()) << "a scrape was answered twice";
  for (const exporter::Scraped& answer : answers) {
    ASSERT_TRUE(answer.outcome.snapshot);
    EXPECT_LE(answer.outcome.snapshot->calls, answer.outcome.readsTotal);
  }
}

TEST_F(ScraperTest, ScrapesDroppedUnansweredLetGoOfWhatTheirAnswerHolds) {
  auto token = std::make_shared<int>(0);
  for (int i = 0; i < 10; ++i) {
    scraper_->Scrape(
        [token, done = Collect()](exporter::Scraped scraped) { done(std::move(scraped)); });
  }
  ASSERT_TRUE(held_.awaitStarted(2));
  // Every scrape taken in before the io_context stops: on a loaded machine
  // some may still wait in its queue, which holds them until it goes. Two
  // hops, because a strand that was running when they came posts the rest
  // after the first.
  std::promise<void> takenIn;
  boost::asio::post(
      io_, [this, &takenIn] { boost::asio::post(io_, [&takenIn] { takenIn.set_value(); }); });
  ASSERT_EQ(takenIn.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  work_.reset();
  io_.stop();
  running_.join();
  scraper_.reset();
  EXPECT_EQ(token.use_count(), 1) << "a dropped scrape still holds its answer";
  EXPECT_TRUE(Answers(0).empty());
  running_ = std::thread([] {});
}

// On an executor the test runs by hand, a read ends while a scrape's start
// waits behind it: that scrape awaits the next read, and the end of the one
// before answers nobody and must keep it waiting.
TEST(Scraper, AReadThatEndsBeforeAScrapeIsTakenInKeepsThatScrapeForTheNextRead) {
  exporter_test::HeldReads held;
  exporter::ReadThread reads(held.reads());
  boost::asio::io_context io;
  auto scraper =
      std::make_unique<exporter::Scraper>(reads, std::chrono::seconds(30), io.get_executor());
  std::vector<exporter::Scraped> answers;
  reads.Ask();  // Read 1, asked for by another scrape.
  scraper->Scrape([&answers](exporter::Scraped scraped) { answers.push_back(std::move(scraped)); });
  held.release();
  while (!reads.Outcome(1).snapshot) std::this_thread::yield();
  io.poll();  // The scrape is taken in (it asks for read 2), then read 1's end is told.
  EXPECT_TRUE(answers.empty()) << "answered with a read that ended before it was taken in";
  ASSERT_TRUE(held.awaitStarted(2));
  held.release();
  while (!reads.Outcome(2).snapshot) std::this_thread::yield();
  for (int i = 0; i < 1000 && answers.empty(); ++i) {
    io.poll();
    io.restart();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(answers.size(), 1u) << "the scrape was lost";
  ASSERT_TRUE(answers[0].outcome.snapshot);
  EXPECT_EQ(answers[0].outcome.snapshot->calls, 2u);
  scraper.reset();
  held.release(1000);
  reads.Await(std::chrono::seconds(30));
}

class ShortWaitScraperTest : public ScraperTest {
 protected:
  ShortWaitScraperTest() : ScraperTest(std::chrono::milliseconds(50)) {}
};

TEST_F(ShortWaitScraperTest,
       AScrapeWhoseWaitRunsOutAnswersWithoutValuesAndTheNextAsksForNoOtherRead) {
  scraper_->Scrape(Collect());
  std::vector<exporter::Scraped> answers = Answers(1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].outcome.snapshot);
  EXPECT_TRUE(answers[0].outcome.readInProgress);
  EXPECT_GE(answers[0].seconds, 0.045) << "answered before its wait ran out";
  ASSERT_TRUE(held_.awaitStarted(2));
  scraper_->Scrape(Collect());
  answers = Answers(2);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_FALSE(answers[1].outcome.snapshot);
  EXPECT_EQ(answers[1].outcome.readsTotal, 2u) << "a second read while one runs";
  EXPECT_EQ(answers[1].outcome.lastReadCalls, 1u) << "the last finished read is read 1";
  EXPECT_EQ(held_.started(), 2u);
}

TEST(BuildInfo, IsOneSampleWithTheVersionsAndRevisionEscaped) {
  exporter::MetricWriter out;
  exporter::WriteBuildInfo(out, {"1.2.3", "0123456789ab", "1.2.\"4\""});
  const std::string text = out.text();
  EXPECT_NE(text.find("\n# TYPE pylix_exporter_build_info gauge\n"
                      "pylix_exporter_build_info{version=\"1.2.3\",revision=\"0123456789ab\","
                      "pylix_version=\"1.2.\\\"4\\\"\"} 1\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(exporter::VersionText({"1.2.3", "unknown", "1.2.4"}),
            "pylix_exporter, version 1.2.3 (revision: unknown)\n  pylix.dll: 1.2.4\n");
}

}  // namespace
