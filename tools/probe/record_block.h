// Reading a block of records with its count and option word: the shape that
// the overclocking and KICK exports share.
#pragma once

#include <windows.h>

#include "tools/common/record_read.h"

namespace probe {

struct OptionBlock {
  tools::RecordBlock block;
  UINT32 option = 0;  // What the service left in the option word.
};

// A count query, then a read with headroom (tools::ReadRecords).
inline OptionBlock ReadOptionBlock(size_t recordSize, INT32(WINAPI* read)(void*, INT32*, UINT32*)) {
  OptionBlock answer;
  answer.block = tools::ReadRecords(recordSize, [&](void* records, INT32* count) {
    return read(records, count, &answer.option);
  });
  return answer;
}

}  // namespace probe
