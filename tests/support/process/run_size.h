// Sizes of a reliability run. The suite runs every program at its small
// default size; the same program runs longer from the command line, e.g.
//   pylix_reliability_inproc_tests.exe --fuzz-calls=1000000 --seed=7
#pragma once

#include <cstdint>
#include <string>

namespace testing_support {

// Takes the --name=value options out of argv (GoogleTest gets the rest).
void ParseRunSize(int* argc, char** argv);

// The value given for `name`, or `fallback`.
uint64_t RunSize(const std::string& name, uint64_t fallback);
bool RunFlag(const std::string& name);

}  // namespace testing_support
