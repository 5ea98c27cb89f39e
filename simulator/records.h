// C++ helpers for the simulated service provider's records, whose layouts
// and words are in the public header pylix_simulated_board.h.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pylix_simulated_board.h"

namespace sim {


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
void Append(std::vector<uint8_t>& block, const Record& record) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&record);
  block.insert(block.end(), bytes, bytes + sizeof record);
}

// Record `i` of a block; the caller has checked that the block holds it.
template <typename Record>
Record RecordAt(const std::vector<uint8_t>& block, size_t i) {
  Record record;
  std::memcpy(&record, block.data() + i * sizeof(Record), sizeof record);
  return record;
}

}  // namespace sim
