// What the benchmarks share: a clock, medians, COM on the thread, the
// service's named objects, and a table printer.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "provider/presence.h"
#include "win/owners.h"

namespace bench {

// Microseconds since an arbitrary start, from the performance counter.
double NowMicroseconds();

double Median(std::vector<double> samples);

// COM in the multithreaded apartment for the owner's lifetime; the program
// stops when it cannot be initialised.
class ComApartment {
 public:
  ComApartment();

 private:
  win::ComApartment com_;
};

// The presence event and the data-ready mutex, held as a running and ready
// service provider holds them (for a provider that lives in this process);
// the program stops when they cannot be created.
class ReadyProviderObjects {
 public:
  ReadyProviderObjects();

 private:
  provider::ReadyObjects objects_;
};

// The value of --name=N among the arguments, or `fallback`.
uint64_t Option(int argc, char** argv, const char* name, uint64_t fallback);

// Stops the program with a message (benchmarks have no failure to report
// other than "could not measure").
[[noreturn]] void Fail(const std::string& what);

}  // namespace bench
