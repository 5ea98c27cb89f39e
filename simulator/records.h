// C++ helpers for the simulated board's records and blocks, whose layouts and
// words are in the public header pylix_simulated_board.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pylix_simulated_board.h"

namespace sim {

using Bytes = std::vector<uint8_t>;

// Copies `text` into a fixed text field: truncated to leave a NUL, NUL-padded.
template <size_t N>
void SetText(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), text.size() < N ? text.size() : N - 1);
}

// A fixed text field up to its first NUL.
template <size_t N>
std::string TextOf(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// Appends a record's bytes to a block.
template <typename Record>
void Append(Bytes& block, const Record& record) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&record);
  block.insert(block.end(), bytes, bytes + sizeof record);
}

// A block of one record.
template <typename Record>
Bytes BytesOf(const Record& record) {
  Bytes block;
  Append(block, record);
  return block;
}

// Record `i` of a block; the caller has checked that the block holds it.
template <typename Record>
Record RecordAt(const Bytes& block, size_t i = 0) {
  Record record;
  std::memcpy(&record, block.data() + i * sizeof(Record), sizeof record);
  return record;
}

// `bytes` cut or padded with zeros to `size`.
inline Bytes Sized(Bytes bytes, size_t size) {
  bytes.resize(size, 0);
  return bytes;
}

// `text` NUL-padded (or cut) to `size` bytes.
inline Bytes Padded(const char* text, size_t size) {
  return Sized(Bytes(text, text + std::strlen(text)), size);
}

}  // namespace sim
