// Reading a block of records whose count the service gives. pylix copies as
// many records as the count that the service leaves in the count variable,
// whatever the size of the caller's buffer, and that count may have grown
// since the count query. So the buffer gets room for more records than the
// query said, and when the count left exceeds even that room the records are
// read again into a buffer sized for the new count.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace tools {

struct RecordBlock {
  std::vector<uint8_t> bytes;  // count records, whole.
  INT32 count = 0;
  INT32 result = 0;  // What the last read returned.
};

// One read: the export with its other arguments bound, e.g.
// [](void* r, INT32* c) { return SPAPI_SENSOR_GetData("", r, c); }.
using RecordReader = std::function<INT32(void* records, INT32* count)>;

// Room for `count` records and more.
size_t RoomFor(INT32 count);

// A count query (records null), then reads with headroom until the count left
// fits the buffer. With `expected` (a count an earlier read gave), no count
// query: the first read has room for that many and more. Throws
// std::runtime_error when the count outgrows the buffer on every one of a few
// reads.
RecordBlock ReadRecords(size_t recordSize, const RecordReader& read, INT32 expected = 0);

// The block's records as `Record`s.
template <typename Record>
std::vector<Record> RecordsOf(const RecordBlock& block) {
  std::vector<Record> records(block.bytes.size() / sizeof(Record));
  if (!records.empty())
    std::memcpy(records.data(), block.bytes.data(), records.size() * sizeof(Record));
  return records;
}

}  // namespace tools
