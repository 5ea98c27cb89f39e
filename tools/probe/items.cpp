// Item lists, item values and support, and the data polling switch.
#include <array>
#include <cstdio>
#include <cstring>

#include "pylix.h"
#include "pylix_simulated_board.h"
#include "tools/probe/probe.h"

namespace probe {
namespace {

struct List {
  uint32_t selector;
  const char* title;
  const char* key;
};

const List kLists[] = {
    {PYLIX_SIM_LIST_SENSORS, "Sensor list", "sensors"},
    {PYLIX_SIM_LIST_FANS, "Fan list", "fans"},
    {PYLIX_SIM_LIST_ITEMS, "Item list", "items"},
};

// Takes two calls: the first, with a null table, returns the number of names, and the second fills
// a table of that many pointers. A count of 0 or less gives an empty list.
std::vector<std::string> ReadList(uint32_t selector) {
  char** noTable = nullptr;
  const INT32 count = SPAPI_GENERAL_GetList(selector, &noTable, 0);
  if (count <= 0) return {};
  // One zeroed buffer per name. Nothing may be added to this vector afterwards, since growing it
  // would move the buffers and leave the pointers in `table` stale.
  std::vector<std::array<char, PYLIX_NAME_ENTRY_SIZE>> buffers(count);
  std::vector<char*> table;
  for (auto& buffer : buffers) table.push_back(buffer.data());
  char** tableAddress = table.data();
  SPAPI_GENERAL_GetList(selector, &tableAddress, 0);
  std::vector<std::string> names;
  for (const auto& buffer : buffers) {
    // strnlen stops at the entry's size, so a name that fills its entry without a NUL is taken
    // whole and not read past.
    names.emplace_back(buffer.data(), strnlen(buffer.data(), buffer.size()));
  }
  return names;
}

struct Polling {
  const char* name;
  INT32 selector;
};

// These names are the words ItemCommand accepts. "all" must stay among them, being the default
// there.
const Polling kPolling[] = {
    {"all", PYLIX_SIM_POLL_ALL},
    {"sensors", PYLIX_SIM_POLL_SENSORS},
    {"cpu", PYLIX_SIM_POLL_CPU},
};

}  // namespace

void ReadItems(Report& report) {
  Json lists = Json::Object();
  for (const List& list : kLists) {
    const std::vector<std::string> names = ReadList(list.selector);
    // The list's names are pylix's 30-byte entries; what the selector chooses
    // is the simulated board's word.
    const std::string title = SimulatedLayouts() ? list.title : Format("List %u", list.selector);
    const std::string key = SimulatedLayouts() ? list.key : Format("%u", list.selector);
    std::string line;
    Json array = Json::Array();
    for (const std::string& name : names) {
      line += (line.empty() ? "" : ", ") + name;
      array.add(Json::String(name));
    }
    report.text(
        Format("%s (%u): %s\n", title.c_str(), static_cast<unsigned>(names.size()), line.c_str()));
    lists.set(key, std::move(array));
  }
  report.text("\n");
  report.set("lists", std::move(lists));
  if (!SimulatedLayouts()) return;  // Which items exist is the simulated board's list.

  Table table("Items (sensors raw: milli-degrees C, mV, rpm; CPU Clock in MHz, CPU Load in %)",
              {{"Item", "item"},
               {"Name", "name"},
               {"Supported", "supported"},
               {"Value", "value"},
               {"Result", "result"}});
  const std::vector<std::string> items = ReadList(PYLIX_SIM_LIST_ITEMS);
  // One past the list shows how the service answers for an unknown item.
  for (uint32_t item = 0; item <= items.size(); ++item) {
    INT32 value = 0;
    // A result of 0 turns the value column into "-", null in JSON, so an unanswered item is not
    // taken for a reading of 0.
    const INT32 result = SPAPI_GetItemCurrentValue(item, &value);
    const bool known = item < items.size();
    table.add({Integer(item), known ? Word(items[item]) : Cell{"(none)", Json::Null()},
               YesNo(SPAPI_CheckItemSupport(item)),
               result ? Integer(value) : Cell{"-", Json::Null()}, Integer(result)});
  }
  report.table("items", table);
}

// polling on|off [all|sensors|cpu]
Command ItemCommand(const Arguments& arguments) {
  if (arguments.size() < 2 || arguments.size() > 3 || arguments[0] != "polling" ||
      (arguments[1] != "on" && arguments[1] != "off")) {
    throw UsageError{};
  }
  // Makes "polling on" the same as "polling on all".
  const std::string which = arguments.size() == 3 ? arguments[2] : "all";
  const bool on = arguments[1] == "on";
  for (const Polling& polling : kPolling) {
    if (which != polling.name) continue;
    // The entry and the switch are captured by copy, because the lambda runs after this function
    // has returned.
    return {true, [polling, on] {
              const INT32 result = SPAPI_GENERAL_ActivateDataPolling(polling.selector, on);
              std::printf("polling %s %s: %s (result %d)\n\n", polling.name, on ? "on" : "off",
                          result == 1 ? "switched" : "refused", result);
              // Comes after the switch, so the values shown are read under the new setting, or
              // under the old one if the service refused.
              Show(ReadItems);
              return result == 1;
            }};
  }
  // Reached when no entry's name equals the third word; no call has been made to the service by
  // then.
  throw UsageError{"polling is all, sensors or cpu, not " + which};
}

}  // namespace probe
