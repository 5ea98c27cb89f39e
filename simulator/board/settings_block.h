// The method pair that the overclocking settings and the KICK presets share:
//   Get(reply, count, option): the block in the reply, its number of records
//     in count and the option word in option (their values on entry are
//     ignored). Returns 1.
//   Set(block, count, option): the first count records of the block and the
//     option word, stored all together or not at all. Returns 1 when stored,
//     0 when refused (also for a negative count or a block shorter than count
//     records).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "simulator/family.h"
#include "simulator/records.h"

namespace sim {

template <typename Record>
struct SettingsBlock {
  std::vector<Record> records;
  uint32_t option;
};

// Answers Get with `block`.
template <typename Record>
void ReplySettings(const MethodCall& call, const SettingsBlock<Record>& block) {
  Bytes bytes;
  for (const Record& record : block.records) Append(bytes, record);
  call.setInt32(2, static_cast<int32_t>(block.records.size()));
  call.setUInt32(3, block.option);
  call.reply(1, bytes);
  call.returnInt32(1);
}

// What a Set call sent; nothing for a negative count or a block shorter than
// count records.
template <typename Record>
std::optional<SettingsBlock<Record>> SentSettings(const MethodCall& call) {
  const Bytes bytes = call.bytes(1);
  const int32_t count = call.int32(2);
  const uint32_t option = call.uint32(3);
  if (count < 0 || uint64_t{static_cast<uint32_t>(count)} * sizeof(Record) > bytes.size()) {
    return std::nullopt;
  }
  SettingsBlock<Record> sent{{}, option};
  for (int32_t i = 0; i < count; ++i) sent.records.push_back(RecordAt<Record>(bytes, i));
  return sent;
}

}  // namespace sim
