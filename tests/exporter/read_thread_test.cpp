// The read thread with reads the test holds and lets go: a scrape waits for
// the read up to its bound and no longer, the scrapes that come while a read
// runs wait for that same read, there is never a second read at a time, a
// scrape answers only with a read that finished while it waited, and neither
// a throwing read nor the thread's owner going away stops what runs.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <chrono>
#include <iterator>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "pylix.h"
#include "tests/exporter/held_reads.h"
#include "tools/exporter/read_thread.h"

namespace {

using exporter::ReadOutcome;
using exporter::ReadThread;
using exporter::Snapshot;
using exporter_test::Eventually;
using exporter_test::HeldReads;
using std::chrono::milliseconds;

constexpr milliseconds kShortWait{50};
// Far longer than any read here takes once let go.
constexpr milliseconds kLongWait{30000};

TEST(ReadThread, AScrapeStartsAReadAndAnswersWithItWhenItEndsWithinTheWait) {
  HeldReads held;
  held.release();
  ReadThread reads(held.reads());
  const ReadOutcome outcome = reads.Await(kLongWait);
  ASSERT_TRUE(outcome.snapshot);
  EXPECT_EQ(outcome.snapshot->calls, 1u);
  EXPECT_FALSE(outcome.readInProgress);
  EXPECT_EQ(outcome.readsTotal, 1u);
  EXPECT_EQ(outcome.lastReadCalls, 1u);
}

TEST(ReadThread, AScrapeWaitsNoLongerThanItsBoundAndTheNextWaitsForTheSameRead) {
  HeldReads held;
  ReadThread reads(held.reads());
  // The read is held for as long as the test wants: the scrape comes back
  // only because its wait ran out.
  const ReadOutcome first = reads.Await(kShortWait);
  EXPECT_FALSE(first.snapshot);
  EXPECT_TRUE(first.readInProgress);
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
  ReadThread reads(held.reads());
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
  ReadThread reads(held.reads());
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
  ReadThread reads(held.reads());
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
  ReadThread reads([&read] {
    return ReadThread::Read([&read]() -> Snapshot {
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
  auto reads = std::make_unique<ReadThread>([held] { return held->read(); });
  EXPECT_FALSE(reads->Await(kShortWait).snapshot);
  ASSERT_TRUE(held->awaitStarted(1));
  reads.reset();  // Returns with the read still held.
  held->release();
  // The thread drops its read, and with it its share of `held`, as it ends.
  for (int tries = 0; held.use_count() > 1 && tries < 1000; ++tries)
    std::this_thread::sleep_for(milliseconds(10));
  EXPECT_EQ(held.use_count(), 1) << "the thread did not end after its read";
}

// A read held beyond the bound is abandoned at the next scrape: a new reader,
// on a thread and in a single-threaded apartment of its own, reads instead,
// and what the abandoned read finds when it ends is never answered with.
TEST(ReadThread, AReadStuckBeyondTheBoundIsAbandonedAndANewReaderReadsInItsPlace) {
  HeldReads held(2);
  exporter::ReaderBounds bounds;
  bounds.abandonAfter = milliseconds(200);
  ReadThread reads(held.reads(), bounds);
  const ReadOutcome stuck = reads.Await(kShortWait);
  EXPECT_FALSE(stuck.snapshot);
  EXPECT_EQ(stuck.readsAbandonedTotal, 0u) << "abandoned within the bound";
  // The bound counts from the read's start, which a loaded machine may delay.
  ASSERT_TRUE(held.awaitStarted(1));
  std::this_thread::sleep_for(bounds.abandonAfter);
  held.releaseOnly(2);
  const ReadOutcome next = reads.Await(kLongWait);
  ASSERT_TRUE(next.snapshot) << "no new reader took over";
  EXPECT_EQ(next.snapshot->calls, 2u);
  EXPECT_EQ(next.readsTotal, 2u);
  EXPECT_EQ(next.readsAbandonedTotal, 1u);
  EXPECT_EQ(next.abandonedReaders, 1u);
  EXPECT_NE(held.threadOf(2), held.threadOf(1));
  EXPECT_TRUE(held.singleThreadedApartment(2));

  held.releaseOnly(1);  // The abandoned read ends: its values are dropped.
  ASSERT_TRUE(Eventually([&] { return held.running() == 0; }));
  const ReadOutcome held3 = reads.Await(kShortWait);
  EXPECT_FALSE(held3.snapshot);
  ASSERT_TRUE(held3.lastFinished);
  EXPECT_EQ(held3.lastFinished->calls, 2u) << "the abandoned read's values were kept";
  held.releaseOnly(3);
  const ReadOutcome after = reads.Await(kLongWait);
  ASSERT_TRUE(after.snapshot);
  EXPECT_EQ(after.snapshot->calls, 3u);
  EXPECT_EQ(after.lastFinished->calls, 3u);
  EXPECT_EQ(after.abandonedReaders, 0u) << "the abandoned reader that ended is still counted";
  EXPECT_EQ(after.readsAbandonedTotal, 1u);
  EXPECT_EQ(after.readFailuresTotal, 0u);
  held.release(100);
  EXPECT_TRUE(Eventually([&] { return held.running() == 0; }));
}

// With as many abandoned readers as the bound allows still in their reads,
// the stuck read stays the one scrapes wait for; once one of them ends, its
// place frees and the stuck read is abandoned in turn.
TEST(ReadThread, AtTheBoundOfAbandonedReadersTheStuckReadStaysUntilOneOfThemEnds) {
  HeldReads held(3);
  exporter::ReaderBounds bounds;
  bounds.abandonAfter = milliseconds(100);
  bounds.maxAbandoned = 2;
  ReadThread reads(held.reads(), bounds);
  // Read 1 started, then abandoned for read 2, which is abandoned for read 3.
  for (unsigned read = 1; read <= 3; ++read) {
    reads.Await(kShortWait);
    ASSERT_TRUE(Eventually([&] { return held.started() == read; }));
    std::this_thread::sleep_for(bounds.abandonAfter);
  }
  for (int scrape = 0; scrape < 3; ++scrape) {
    const ReadOutcome bounded = reads.Await(kShortWait);
    EXPECT_FALSE(bounded.snapshot);
    EXPECT_EQ(bounded.readsTotal, 3u) << "a read was abandoned beyond the bound";
    EXPECT_EQ(bounded.readsAbandonedTotal, 2u);
    EXPECT_EQ(bounded.abandonedReaders, 2u);
    EXPECT_TRUE(bounded.readInProgress);
  }
  held.releaseOnly(1);
  ASSERT_TRUE(Eventually([&] { return held.running() == 2; }));
  held.releaseOnly(4);
  const ReadOutcome freed = reads.Await(kLongWait);
  ASSERT_TRUE(freed.snapshot);
  EXPECT_EQ(freed.snapshot->calls, 4u);
  EXPECT_EQ(freed.readsAbandonedTotal, 3u);
  EXPECT_EQ(freed.abandonedReaders, 2u);
  held.release(100);
  EXPECT_TRUE(Eventually([&] { return held.running() == 0; }));
}

// Failed reads in a row make the reader anew before the next read (a new
// thread, with its own apartment and its own read); a read that succeeds in
// between starts the count again.
TEST(ReadThread, FailedReadsInARowMakeTheReaderAnewBeforeTheNextRead) {
  const bool fails[] = {true, true, false, true, false, true, true, false};
  std::vector<DWORD> threads;
  std::atomic<int> readsMade{0};
  exporter::ReaderBounds bounds;
  bounds.renewAfterFailures = 2;
  ReadThread reads(
      [&] {
        ++readsMade;
        return ReadThread::Read([&]() -> Snapshot {
          const size_t number = threads.size();
          threads.push_back(::GetCurrentThreadId());
          Snapshot snapshot;
          if (fails[number])
            snapshot.failure =
                exporter::PylixFailure{PYLIX_FAILURE_AUTOMATION, 0x80004002, "stale"};
          return snapshot;
        });
      },
      bounds);
  ReadOutcome last;
  for (size_t read = 0; read < std::size(fails); ++read) {
    last = reads.Await(kLongWait);
    ASSERT_TRUE(last.snapshot);
    EXPECT_EQ(static_cast<bool>(last.snapshot->failure), fails[read]) << "read " << read + 1;
  }
  // Reads 1-2 failed: read 3 on a new reader; 4 failed alone and 5 went on
  // there; 6-7 failed: read 8 on another new reader.
  EXPECT_EQ(threads[1], threads[0]);
  EXPECT_NE(threads[2], threads[1]);
  EXPECT_EQ(threads[3], threads[2]);
  EXPECT_EQ(threads[4], threads[2]);
  EXPECT_EQ(threads[6], threads[5]);
  EXPECT_NE(threads[7], threads[6]);
  EXPECT_EQ(last.readersRenewedTotal, 2u);
  EXPECT_EQ(readsMade.load(), 3) << "each reader makes a read of its own";
  EXPECT_EQ(last.readFailuresTotal, 5u);
}

// While the reads go on failing, the reader is made anew after twice as many
// failed reads each time (a reader costs handles in Wine's RPC while the
// provider is away), and a read that succeeds starts the count again.
TEST(ReadThread, WhileReadsGoOnFailingTheReaderIsMadeAnewEverTwiceAsLate) {
  std::vector<DWORD> threads;
  exporter::ReaderBounds bounds;
  bounds.renewAfterFailures = 2;
  bounds.maxFailuresBetweenRenewals = 4;
  const size_t succeeding = 20;  // Read 21 succeeds, the others fail.
  ReadThread reads(
      [&] {
        return ReadThread::Read([&]() -> Snapshot {
          threads.push_back(::GetCurrentThreadId());
          Snapshot snapshot;
          if (threads.size() != succeeding + 1) {
            snapshot.failure = exporter::PylixFailure{PYLIX_FAILURE_AUTOMATION, 0x800706BA, "gone"};
          }
          return snapshot;
        });
      },
      bounds);
  ReadOutcome last;
  for (int read = 0; read < 24; ++read) {
    last = reads.Await(kLongWait);
    ASSERT_TRUE(last.snapshot);
  }
  // Made anew after failed reads 2, 4, 8, then every 4: 12, 16, 20; then,
  // counted again after read 21's success, after read 23.
  std::vector<size_t> firstReadsOfAReader;
  for (size_t read = 1; read < threads.size(); ++read) {
    if (threads[read] != threads[read - 1]) firstReadsOfAReader.push_back(read + 1);
  }
  EXPECT_EQ(firstReadsOfAReader, (std::vector<size_t>{3, 5, 9, 13, 17, 21, 24}));
  EXPECT_EQ(last.readersRenewedTotal, 7u);
}

}  // namespace
