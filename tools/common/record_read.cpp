/*
 * Reads a block of records into a buffer with spare room, and repeats with a larger one while the
 * count left outgrows it. ReadRecords takes its first count from the caller or from a null-buffer
 * query, then sizes each attempt with RoomFor.
 */
#include "tools/common/record_read.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tools {

namespace {

// A count that outgrows the room this often is not settling.
constexpr int kReads = 4;

}  // namespace

size_t RoomFor(INT32 count) {
  const size_t wanted = count > 0 ? static_cast<size_t>(count) : 0;
  return wanted * 2 + 16;
}

RecordBlock ReadRecords(size_t recordSize, const RecordReader& read, INT32 expected) {
  RecordBlock block;
  INT32 count = expected;
  if (count <= 0) block.result = read(nullptr, &count);
  for (int attempt = 0; attempt < kReads; ++attempt) {
    if (count <= 0) {
      block.bytes.clear();
      block.count = 0;
      return block;
    }
    const size_t room = RoomFor(count);
    // Where size_t has 32 bits, a count of 2147483647 wraps RoomFor to 14, which the first test
    // catches; the second keeps room * recordSize from wrapping.
    if (room < static_cast<size_t>(count) || room > SIZE_MAX / recordSize) {
      throw std::length_error("a record count of " + std::to_string(count) +
                              " does not fit in memory");
    }
    block.bytes.assign(room * recordSize, 0);
    INT32 left = count;
    block.result = read(block.bytes.data(), &left);
    if (left >= 0 && static_cast<size_t>(left) <= room) {
      block.bytes.resize(static_cast<size_t>(left) * recordSize);
      block.count = left;
      return block;
    }
    count = left;  // It grew past the room: the records are not to be trusted.
  }
  throw std::runtime_error("the record count kept growing past the buffer (" +
                           std::to_string(count) + " records at the last read)");
}

}  // namespace tools
