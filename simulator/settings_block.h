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
#include <vector>

#include "simulator/board.h"
#include "simulator/server/automation_server.h"

namespace sim {

template <typename Record>
struct SettingsBlock {
  std::vector<Record> records;
  uint32_t option;
};

template <typename Record>
using ReadSettings = SettingsBlock<Record> (*)(const Board&);
// Validates every record and the option; stores them only when all are valid.
template <typename Record>
using WriteSettings = bool (*)(Board&, const std::vector<Record>&, uint32_t option);

template <typename Record>
void AddSettingsMethods(server::MethodTable& table, const char* getName, const char* setName,
                        ReadSettings<Record> read, WriteSettings<Record> write) {
  table.add(getName, 3, [read](server::MethodCall& call) {
    const SettingsBlock<Record> block = WithBoard([&](Board& board) { return read(board); });
    std::vector<uint8_t> bytes;
    for (const Record& record : block.records) Append(bytes, record);
    call.setInt32(2, static_cast<int32_t>(block.records.size()));
    call.setUInt32(3, block.option);
    call.reply(1, bytes);
    call.returnInt32(1);
  });
  table.add(setName, 3, [write](server::MethodCall& call) {
    const std::vector<uint8_t> bytes = call.bytes(1);
    const int32_t count = call.int32(2);
    const uint32_t option = call.uint32(3);
    if (count < 0 || uint64_t{static_cast<uint32_t>(count)} * sizeof(Record) > bytes.size()) {
      return call.returnInt32(0);
    }
    std::vector<Record> records;
    for (int32_t i = 0; i < count; ++i) records.push_back(RecordAt<Record>(bytes, i));
    call.returnInt32(WithBoard([&](Board& board) { return write(board, records, option); }) ? 1
                                                                                            : 0);
  });
}

}  // namespace sim
