// What the benchmarks share: a clock, medians, COM on the thread, the
// service's named objects, and a table printer.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// Microseconds since an arbitrary start, from the performance counter.
double NowMicroseconds();

double Median(std::vector<double> samples);

// COM in the multithreaded apartment for the owner's lifetime.
class ComApartment {
 public:
  ComApartment();
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment();

 private:
  HRESULT hr_;
};

// The presence event and the data-ready mutex, held as a running and ready
// service provider holds them (for a provider that lives in this process).
class ReadyProviderObjects {
 public:
  ReadyProviderObjects();
  ReadyProviderObjects(const ReadyProviderObjects&) = delete;
  ReadyProviderObjects& operator=(const ReadyProviderObjects&) = delete;
  ~ReadyProviderObjects();

 private:
  HANDLE presence_;
  HANDLE ready_;
};

// The value of --name=N among the arguments, or `fallback`.
uint64_t Option(int argc, char** argv, const char* name, uint64_t fallback);

// Stops the program with a message (benchmarks have no failure to report
// other than "could not measure").
[[noreturn]] void Fail(const std::string& what);

}  // namespace bench
