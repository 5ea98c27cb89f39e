// One read of the board through pylix.dll: what every service provider gives
// without knowing its record layouts, and, where the layouts are known (the
// simulated board), the decoded sensors, fans and CPU.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pylix_simulated_board.h"
#include "tools/common/board_layouts.h"
#include "tools/exporter/guarded_call.h"

namespace exporter {

using tools::Layouts;

struct NameList {
  const char* key;  // "sensors", "fans", "items": the list label's value.
  uint32_t selector;
  std::vector<std::string> names;
};

struct Item {
  uint32_t number = 0;  // Its position in the item list.
  std::string name;
  bool supported = false;
  bool valueRead = false;  // value holds the item's current value.
  bool fromSensorBlock = false;  // It came with the sensor records, not from its own call.
  INT32 result = 0;  // SPAPI_GetItemCurrentValue's result (nonzero: value read), when called.
  INT32 value = 0;
};

struct Decoded {
  std::vector<PYLIX_SIM_SENSOR_RECORD> sensors;
  std::vector<PYLIX_SIM_FAN_RECORD> fans;
  PYLIX_SIM_CPU_STATIC_INFO cpu{};
  std::vector<PYLIX_SIM_CPU_DYNAMIC_INFO> cores;
};

struct Reading {
  std::optional<PylixFailure> failure;  // Set: the read stopped at this failure.
  std::vector<NameList> lists;
  std::vector<Item> items;
  UINT32 statusWord = 0;
  std::string cpuName;
  std::optional<Decoded> decoded;  // Set where the layouts are known.
  unsigned calls = 0;              // pylix calls the read made.
  double seconds = 0;              // How long it took.
};

// Reads the board, each time anew except for the items' support, which is a
// property of the board: it is read again when the item list changes or a
// read failed. Use from one thread, with COM initialised on it.
class Board {
 public:
  explicit Board(Layouts layouts) : layouts_(layouts) {}
  Reading Read();

 private:
  const Layouts layouts_;
  std::vector<std::string> supportedFor_;  // The item names that support_ belongs to.
  std::vector<bool> support_;
};

}  // namespace exporter
