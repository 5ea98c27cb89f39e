// COM on a thread that calls the library, which never initialises COM itself.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include "win/owners.h"

namespace testing_support {

// COM in `model`'s apartment on the calling thread for the owner's lifetime;
// when it cannot be initialised, the running test fails (also on a thread of
// the test's own, where an exception would end the program).
class ComThread {
 public:
  explicit ComThread(DWORD model = COINIT_MULTITHREADED) : com_(model) {
    EXPECT_TRUE(com_.ok()) << "CoInitializeEx failed with 0x" << std::hex << com_.result();
  }
  bool ok() const { return com_.ok(); }

 private:
  win::ComApartment com_;
};

}  // namespace testing_support
