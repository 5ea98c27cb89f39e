// The read thread with reads the test holds and lets go: a scrape waits for
// the read up to its bound and no longer, the scrapes that come while a read
// runs wait for that same read, there is never a second read at a time, a
// scrape answers only with a read that finished while it waited, and neither
// a throwing read nor the thread's owner going away stops what runs.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "pylix.h"
#include "tests/exporter/held_reads.h"
#include "tools/exporter/read_thread.h"

namespace {

using exporter::ReadOutcome;
using exporter_test::HeldReads;
using exporter::ReadThread;
using exporter::Snapshot;
using std::chrono::milliseconds;

constexpr milliseconds kShortWait{50};
// Far longer than any read here takes once let go.
constexpr milliseconds kLongWait{30000};

TEST(ReadThread, AScrapeStartsAReadAndAnswersWithItWhenItEndsWithinTheWait) {
  HeldReads held;
  held.release();
  ReadThread reads(held.read());
  const ReadOutcome outcome = reads.Await(kLongWait);
  ASSERT_TRUE(outcome.snapshot);
  EXPECT_EQ(outcome.snapshot->calls, 1u);
  EXPECT_FALSE(outcome.readInProgress);
  EXPECT_EQ(outcome.readsTotal, 1u);
  EXPECT_EQ(outcome.lastReadCalls, 1u);
}

TEST(ReadThread, AScrapeWaitsNoLongerThanItsBoundAndTheNextWaitsForTheSameRead) {
  HeldReads held;
  ReadThread reads(held.read());
  // The read is held for as long as the test wants: the scrape comes back
  // only because its wait ran out.
  const ReadOutcome first = reads.Await(kShortWait);
  EXPECT_FALSE(first.snapshot);
  // On a loaded machine the thread may not have started the read yet.
  EXPECT_LE(first.readsTotal, 1u);
  ASSERT_TRUE(held.awaitStarted(1));
  EXPECT_EQ(first.lastReadCalls, 0u) << "no read has finished";
  for (int scrape = 0; scrape < 5; ++scrape) {
    const ReadOutcome again = reads.Await(kShortWait);
    EXPECT_FALSE(again.snapshot);
    EXPECT_EQ(again.readsTotal, 1u) << "a scrape started a read while one ran";
  }
  std::thread letGo([&] {
    while (held.started() < 1) std::this_thread::yield();
    std::this_thread::sleep_for(kShortWait);
    held.release();
  });
  const ReadOutcome waited = reads.Await(kLongWait);
  letGo.join();
  ASSERT_TRUE(waited.snapshot) << "the scrape did not wait for the running read";
  EXPECT_EQ(waited.snapshot->calls, 1u);
  EXPECT_EQ(waited.readsTotal, 1u);
  EXPECT_EQ(held.started(), 1u);
}

TEST(ReadThread, ScrapesFromManyThreadsWhileAReadRunsStartNoOtherReadThenOrAfter) {
  HeldReads held;
  ReadThread reads(held.read());
  std::atomic<bool> stop{false};
  std::vector<std::thread> scrapers;
  for (int i = 0; i < 8; ++i) {
    scrapers.emplace_back([&] {
      while (!stop) {
        const ReadOutcome outcome = reads.Await(milliseconds(5));
        EXPECT_FALSE(outcome.snapshot);
        EXPECT_LE(outcome.readsTotal, 1u);  // 0 while the thread has yet to start it.
      }
    });
  }
  EXPECT_TRUE(held.awaitStarted(1));
  std::this_thread::sleep_for(milliseconds(300));
  stop = true;
  for (std::thread& scraper : scrapers) scraper.join();
  // None of those scrapes left a read asked for once the running one ends.
  held.release();
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_EQ(held.started(), 1u);
  held.release();
  const ReadOutcome next = reads.Await(kLongWait);
  ASSERT_TRUE(next.snapshot);
  EXPECT_EQ(next.snapshot->calls, 2u);
}

TEST(ReadThread, ScrapesFromManyThreadsWhileReadsComeAndGoEachGetAReadThatEndedWhileTheyWaited) {
  HeldReads held;
  ReadThread reads(held.read());
  std::atomic<bool> stop{false};
  std::atomic<unsigned> answered{0};
  std::vector<std::thread> scrapers;
  for (int i = 0; i < 8; ++i) {
    scrapers.emplace_back([&] {
      while (!stop) {
        const unsigned before = held.started();
        const ReadOutcome outcome = reads.Await(milliseconds(20));
        if (!outcome.snapshot) continue;
        ++answered;
        // The read it answers with was at most running when the scrape came.
        EXPECT_GE(outcome.snapshot->calls, before);
        EXPECT_LE(outcome.snapshot->calls, outcome.readsTotal);
      }
    });
  }
  for (unsigned read = 1; read <= 30; ++read) {
    while (held.started() < read) std::this_thread::yield();
    std::this_thread::sleep_for(milliseconds(2));
    held.release();
  }
  stop = true;
  held.release(100);
  for (std::thread& scraper : scrapers) scraper.join();
  EXPECT_GT(answered.load(), 0u);
}

TEST(ReadThread, AScrapeNeverAnswersWithAReadThatEndedBeforeItCame) {
  HeldReads held;
  held.release();
  ReadThread reads(held.read());
  ASSERT_TRUE(reads.Await(kLongWait).snapshot);
  // Read 2 is held: the scrape that started it has nothing to answer with,
  // though read 1's values are there.
  const ReadOutcome outcome = reads.Await(kShortWait);
  EXPECT_FALSE(outcome.snapshot);
  EXPECT_TRUE(outcome.readInProgress);
  EXPECT_EQ(outcome.readsTotal, 2u);
  EXPECT_EQ(outcome.lastReadCalls, 1u) << "the last finished read is still read 1";
  held.release();
}

TEST(ReadThread, ReadsThatFailOrThrowAreCountedAndTheThreadReadsOn) {
  int read = 0;
  ReadThread reads([&read]() -> Snapshot {
    switch (++read) {
      case 1:
        throw std::bad_alloc();
      case 2: {
        Snapshot failed;
        failed.failure = exporter::PylixFailure{PYLIX_FAILURE_AUTOMATION, 0x800706BA, "gone"};
        return failed;
      }
      default:
        return Snapshot{};
    }
  });
  const ReadOutcome thrown = reads.Await(kLongWait);
  ASSERT_TRUE(thrown.snapshot);
  ASSERT_TRUE(thrown.snapshot->failure);
  EXPECT_EQ(thrown.snapshot->failure->kind, static_cast<ULONG_PTR>(PYLIX_FAILURE_RESOURCE));
  EXPECT_EQ(thrown.snapshot->failure->hr, static_cast<DWORD>(E_OUTOFMEMORY));
  EXPECT_FALSE(thrown.snapshot->failure->message.empty());
  EXPECT_EQ(thrown.readFailuresTotal, 1u);

  const ReadOutcome failed = reads.Await(kLongWait);
  ASSERT_TRUE(failed.snapshot && failed.snapshot->failure);
  EXPECT_EQ(failed.snapshot->failure->hr, 0x800706BAu);
  EXPECT_EQ(failed.readFailuresTotal, 2u);

  const ReadOutcome back = reads.Await(kLongWait);
  ASSERT_TRUE(back.snapshot);
  EXPECT_FALSE(back.snapshot->failure);
  EXPECT_EQ(back.readsTotal, 3u);
  EXPECT_EQ(back.readFailuresTotal, 2u);
}

TEST(ReadThread, ItsOwnerGoesAwayAtOnceWhileAReadRunsAndTheThreadEndsAfterIt) {
  auto held = std::make_shared<HeldReads>();
  auto reads = std::make_unique<ReadThread>([held, read = held->read()] { return read(); });
  EXPECT_FALSE(reads->Await(kShortWait).snapshot);
  ASSERT_TRUE(held->awaitStarted(1));
  reads.reset();  // Returns with the read still held.
  EXPECT_EQ(held->started(), 1u);
  held->release();
  // The thread drops its read, and with it its share of `held`, as it ends.
  for (int tries = 0; held.use_count() > 1 && tries < 1000; ++tries) std::this_thread::sleep_for(milliseconds(10));
  EXPECT_EQ(held.use_count(), 1) << "the thread did not end after its read";
}

}  // namespace
