// main() of the reliability test programs: the run-size options first, then
// GoogleTest's own.
#include <gtest/gtest.h>

#include "tests/support/process/run_size.h"

int main(int argc, char** argv) {
  testing_support::ParseRunSize(&argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
