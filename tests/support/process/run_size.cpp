/*
 * Sorts the command line into options kept in a static map and arguments left in argv;
 * ParseRunSize() must therefore run before RunSize() or RunFlag() is asked.
 */
#include "tests/support/process/run_size.h"

#include <cstdlib>
#include <map>

namespace testing_support {
namespace {

std::map<std::string, std::string>& Options() {
  static std::map<std::string, std::string> options;
  return options;
}

}  // namespace

void ParseRunSize(int* argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    const std::string argument = argv[i];
    const bool ours = argument.rfind("--", 0) == 0 && argument.rfind("--gtest", 0) != 0;
    if (!ours) {
      argv[kept++] = argv[i];
      continue;
    }
    const std::size_t equals = argument.find('=');
    // For "--seed=7" equals is 6, so four characters from 2 give "seed" and the value "7". An
    // option without "=" stores "1", which RunFlag() reads as true.
    Options()[argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2)] =
        equals == std::string::npos ? "1" : argument.substr(equals + 1);
  }
  *argc = kept;
  argv[kept] = nullptr;
}

uint64_t RunSize(const std::string& name, uint64_t fallback) {
  auto found = Options().find(name);
  // Base 0 also takes hexadecimal after 0x and octal after a leading 0; text without a number
  // gives 0.
  return found == Options().end() ? fallback : std::strtoull(found->second.c_str(), nullptr, 0);
}

bool RunFlag(const std::string& name) { return RunSize(name, 0) != 0; }

}  // namespace testing_support
