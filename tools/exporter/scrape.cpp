#include "tools/exporter/scrape.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <algorithm>
#include <boost/asio/strand.hpp>
#include <deque>
#include <future>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "tools/exporter/build_info.h"
#include "tools/exporter/health_collector.h"

namespace exporter {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

// `process` null: without the process's figures.
void WriteAll(MetricWriter& out, const ReadOutcome& outcome, double scrapeSeconds,
              const ProcessFigures* process) {
  WriteHealth(out, outcome, scrapeSeconds);
  if (outcome.snapshot && !outcome.snapshot->failure) {
    for (const Snapshot::Part& part : outcome.snapshot->parts) part.collected->Write(out);
  }
  if (process) WriteProcess(out, *process);
  WriteBuildInfo(out, ThisBuild());
}

}  // namespace

void WriteScrape(MetricWriter& out, const ReadOutcome& outcome, double scrapeSeconds,
                 const ProcessFigures& process) {
  WriteAll(out, outcome, scrapeSeconds, &process);
}

std::string TextfileScrape(ReadThread& reads, std::chrono::milliseconds wait) {
  const auto start = Clock::now();
  const ReadOutcome outcome = reads.Await(wait);
  MetricWriter out;
  WriteAll(out, outcome, std::chrono::duration<double>(Clock::now() - start).count(), nullptr);
  return out.text();
}

std::string MetricsText(const Scraped& scraped) {
  MetricWriter out;
  WriteScrape(out, scraped.outcome, scraped.seconds, scraped.process);
  return out.text();
}

std::string Scrape(ReadThread& reads, std::chrono::milliseconds wait) {
  const auto start = Clock::now();
  // The process figures are taken beside the read, not after it: under Wine
  // the handle probe alone takes tens of milliseconds.
  std::future<ProcessFigures> figures;
  try {
    figures = std::async(std::launch::async, ReadProcessFigures);
  } catch (const std::system_error&) {
    // No thread for them: taken after the read.
  }
  Scraped scraped;
  scraped.outcome = reads.Await(wait);
  scraped.process = figures.valid() ? figures.get() : ReadProcessFigures();
  scraped.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return MetricsText(scraped);
}

// The scrapes waiting, in the order they came (all wait as long, so the first
// is the first whose wait runs out), kept on a strand with one timer for the
// first one's end of wait. The process's figures (tens of milliseconds under
// Wine) are read beside the read, once a read: a scrape is answered with
// figures read as the read it awaits began (or later).
struct Scraper::Impl {
  struct Waiting {
    uint64_t awaited;  // The read it answers with (ReadThread::Ask).
    Clock::time_point start;
    Clock::time_point deadline;
    Done done;
  };
  struct Answer {
    Waiting scrape;
    ReadOutcome outcome;
  };
  struct Figures {
    ProcessFigures values;
    uint64_t forRead;  // Read as this read began.
  };

  Impl(ReadThread& readThread, std::chrono::milliseconds waitBound,
       asio::any_io_executor anyExecutor, ReadFigures figuresReader)
      : reads(readThread),
        wait(waitBound),
        readFigures(std::move(figuresReader)),
        executor(std::move(anyExecutor)),
        strand(asio::make_strand(executor)),
        timer(strand) {
    reads.SetFinishedListener([this] { asio::post(strand, [this] { Wake(); }); });
  }
  ~Impl() { reads.SetFinishedListener({}); }

  void Add(Done done) {
    const Clock::time_point start = Clock::now();
    waiting.push_back(Waiting{reads.Ask(), start, start + wait, std::move(done)});
    WantFigures(waiting.back().awaited);
    // A read that ends from now on posts its Wake behind this.
    if (waiting.size() == 1) ArmTimer();
  }

  // Figures for scrapes that await `read`: a reading off the strand, unless
  // one for it is there or under way (then the next begins after it).
  void WantFigures(uint64_t read) {
    figuresWanted = std::max(figuresWanted, read);
    if (readingFigures || (figures && figures->forRead >= figuresWanted)) return;
    readingFigures = true;
    asio::post(executor, [this, forRead = figuresWanted] {
      const Figures taken{readFigures(), forRead};
      asio::post(strand, [this, taken] {
        readingFigures = false;
        figures = taken;
        WantFigures(figuresWanted);
        SendReady();
      });
    });
  }

  // A read ended: the scrapes that awaited it (or an earlier one) are answered.
  void Wake() {
    std::vector<Answer> answers;
    std::deque<Waiting> still;
    for (Waiting& scrape : waiting) {
      ReadOutcome outcome = reads.Outcome(scrape.awaited);
      if (outcome.snapshot) {
        answers.push_back(Answer{std::move(scrape), std::move(outcome)});
      } else {
        still.push_back(std::move(scrape));
      }
    }
    waiting = std::move(still);
    if (answers.empty()) return;
    ArmTimer();
    Send(std::move(answers));
  }

  // The first scrapes' wait ran out: they answer with the reads' state now.
  void Expire() {
    const Clock::time_point now = Clock::now();
    std::vector<Answer> answers;
    while (!waiting.empty() && waiting.front().deadline <= now) {
      ReadOutcome outcome = reads.Outcome(waiting.front().awaited);
      answers.push_back(Answer{std::move(waiting.front()), std::move(outcome)});
      waiting.pop_front();
    }
    ArmTimer();
    Send(std::move(answers));
  }

  void ArmTimer() {
    if (waiting.empty()) {
      timer.cancel();
      return;
    }
    timer.expires_at(waiting.front().deadline);
    timer.async_wait(asio::bind_executor(strand, [this](const boost::system::error_code& error) {
      if (!error) Expire();
    }));
  }

  void Send(std::vector<Answer> answers) {
    for (Answer& answer : answers) unsent.push_back(std::move(answer));
    SendReady();
  }

  // Answers, off the strand, what has its figures; the rest waits for the
  // reading under way (or one started now).
  void SendReady() {
    std::vector<Answer> ready;
    std::vector<Answer> later;
    for (Answer& answer : unsent) {
      (figures && figures->forRead >= answer.scrape.awaited ? ready : later)
          .push_back(std::move(answer));
    }
    unsent = std::move(later);
    if (ready.empty()) return;
    asio::post(executor, [answers = std::move(ready), process = figures->values]() mutable {
      const Clock::time_point end = Clock::now();
      for (Answer& answer : answers) {
        Scraped scraped;
        scraped.outcome = std::move(answer.outcome);
        scraped.process = process;
        scraped.seconds = std::chrono::duration<double>(end - answer.scrape.start).count();
        answer.scrape.done(std::move(scraped));
      }
    });
  }

  ReadThread& reads;
  const std::chrono::milliseconds wait;
  const ReadFigures readFigures;
  asio::any_io_executor executor;
  asio::strand<asio::any_io_executor> strand;
  asio::steady_timer timer;
  std::deque<Waiting> waiting;
  std::vector<Answer> unsent;      // Answered, waiting for their figures.
  std::optional<Figures> figures;  // The latest reading.
  uint64_t figuresWanted = 0;      // The latest read that scrapes await.
  bool readingFigures = false;
};

Scraper::Scraper(ReadThread& reads, std::chrono::milliseconds wait, asio::any_io_executor executor,
                 ReadFigures readFigures)
    : impl_(std::make_unique<Impl>(reads, wait, std::move(executor), std::move(readFigures))) {}

Scraper::~Scraper() = default;

void Scraper::Scrape(Done done) {
  asio::post(impl_->strand, [impl = impl_.get(), done = std::move(done)]() mutable {
    impl->Add(std::move(done));
  });
}

}  // namespace exporter
