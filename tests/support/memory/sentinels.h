// What caller memory holds before a call, so that a test tells what the call
// wrote from what it left alone, and what guards a block's edges.
#pragma once

#include <cstdint>

namespace testing_support {

// Every byte of a caller's buffer or record block before the call.
inline constexpr uint8_t kUntouched = 0xEE;
// A caller's by-reference variable before the call.
inline constexpr uint32_t kUntouchedVariable = 0xDEADBEEF;
// The bytes in front of a guarded block (memory/guarded_memory.h), a value of
// their own, so that kUntouched bytes written in front of a block still show.
inline constexpr uint8_t kCanary = 0xC5;

}  // namespace testing_support
