// What a guarded copy costs (core::GuardedCopy, the copy of every block that
// crosses between the caller's memory and the library's), and what copies on
// several threads cost a host that raises and handles exceptions of its own
// meanwhile. Prints figures; asserts nothing.
//   --copies=N   copies per thread and run (default 200000)
//   --rounds=N   runs of each measurement, the median printed (default 5)
//   --bytes=N    bytes per copy (default 80, one record)
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "core/guarded_copy.h"

namespace {

constexpr DWORD kHostException = 0xE0484F53;  // Raised and handled by the "host" thread.

LONG CALLBACK ResumeHostException(EXCEPTION_POINTERS* pointers) {
  return pointers->ExceptionRecord->ExceptionCode == kHostException ? EXCEPTION_CONTINUE_EXECUTION
                                                                    : EXCEPTION_CONTINUE_SEARCH;
}

// Microseconds per copy, on each of `threads` threads released together.
double PerCopy(unsigned threads, uint64_t copies, std::size_t bytes) {
  std::atomic<unsigned> ready{0};
  std::atomic<bool> go{false};
  std::vector<double> perThread(threads);
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      std::vector<char> source(bytes, 'x'), destination(bytes);
      ready.fetch_add(1);
      while (!go.load()) ::SwitchToThread();
      const double start = bench::NowMicroseconds();
      for (uint64_t i = 0; i < copies; ++i) {
        if (!core::GuardedCopy(destination.data(), source.data(), bytes))
          bench::Fail("copy failed");
      }
      perThread[t] = (bench::NowMicroseconds() - start) / static_cast<double>(copies);
    });
  }
  while (ready.load() != threads) ::SwitchToThread();
  go.store(true);
  for (std::thread& worker : workers) worker.join();
  double sum = 0;
  for (double value : perThread) sum += value;
  return sum / threads;
}

// Exceptions per second that one thread raises and its vectored handler
// resumes, over `milliseconds`, while `copiers` threads copy without pause.
double HostExceptionRate(unsigned copiers, DWORD milliseconds, std::size_t bytes) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < copiers; ++t) {
    workers.emplace_back([&] {
      std::vector<char> source(bytes, 'x'), destination(bytes);
      while (!stop.load()) core::GuardedCopy(destination.data(), source.data(), bytes);
    });
  }
  PVOID handler = ::AddVectoredExceptionHandler(1, ResumeHostException);
  if (!handler) bench::Fail("AddVectoredExceptionHandler failed");
  uint64_t raised = 0;
  const double start = bench::NowMicroseconds();
  double elapsed = 0;
  while ((elapsed = bench::NowMicroseconds() - start) < milliseconds * 1000.0) {
    ::RaiseException(kHostException, 0, 0, nullptr);
    ++raised;
  }
  ::RemoveVectoredExceptionHandler(handler);
  stop.store(true);
  for (std::thread& worker : workers) worker.join();
  return static_cast<double>(raised) / (elapsed / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t copies = bench::Option(argc, argv, "copies", 200000);
  const uint64_t rounds = bench::Option(argc, argv, "rounds", 5);
  const std::size_t bytes = bench::Option(argc, argv, "bytes", 80);
  std::printf("guarded copy: %zu bytes, %llu copies a thread, median of %llu runs\n", bytes,
              static_cast<unsigned long long>(copies), static_cast<unsigned long long>(rounds));
  for (unsigned threads : {1u, 8u}) {
    std::vector<double> samples;
    for (uint64_t r = 0; r < rounds; ++r) samples.push_back(PerCopy(threads, copies, bytes));
    std::printf("  %u thread%s: %.3f us per copy\n", threads, threads == 1 ? " " : "s",
                bench::Median(samples));
  }
  const DWORD window = copies >= 100000 ? 1000 : 100;
  std::printf("host exceptions raised and resumed by its vectored handler:\n");
  for (unsigned copiers : {0u, 8u}) {
    std::vector<double> samples;
    for (uint64_t r = 0; r < rounds; ++r)
      samples.push_back(HostExceptionRate(copiers, window, bytes));
    std::printf("  with %u threads copying: %.0f per second\n", copiers, bench::Median(samples));
  }
  return 0;
}
