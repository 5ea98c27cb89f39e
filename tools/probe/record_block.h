// Reading a block of records with its count and option word: the shape that
// the overclocking and KICK exports share.
#pragma once

#include <windows.h>

#include <vector>

namespace probe {

template <typename Record>
struct Block {
  std::vector<Record> records;
  UINT32 option = 0;
  INT32 result = 0;
};

// Reads with a count query first, then into a buffer of that many records.
template <typename Record>
Block<Record> ReadBlock(INT32(WINAPI* read)(void*, INT32*, UINT32*)) {
  Block<Record> block;
  INT32 count = 0;
  read(nullptr, &count, &block.option);
  block.records.resize(count > 0 ? count : 0);
  block.result =
      read(block.records.empty() ? nullptr : block.records.data(), &count, &block.option);
  if (count >= 0 && static_cast<size_t>(count) < block.records.size()) block.records.resize(count);
  return block;
}

}  // namespace probe
