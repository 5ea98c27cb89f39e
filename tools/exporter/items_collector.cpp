#include "tools/exporter/items_collector.h"

#include <array>
#include <string>
#include <vector>

#include "pylix.h"

namespace exporter {
namespace {

struct NameList {
  const char* key;  // "sensors", "fans", "items": the list label's value.
  std::vector<std::string> names;
};

struct Item {
  uint32_t number = 0;  // Its position in the item list.
  std::string name;
  bool supported = false;
  bool valueRead = false;    // value holds the item's current value.
  bool fromRecords = false;  // It came with another collector's records, not from its own call.
  INT32 result = 0;  // SPAPI_GetItemCurrentValue's result (nonzero: value read), when called.
  INT32 value = 0;
};

std::string Number(uint64_t value) { return std::to_string(value); }

class Items final : public Collected {
 public:
  std::vector<NameList> lists;
  std::vector<Item> items;
  UINT32 statusWord = 0;

  void Write(MetricWriter& out) const override {
    out.gauge("pylix_list_entry_info",
              "One entry of a name list (SPAPI_GENERAL_GetList): the list, position and name.");
    for (const NameList& list : lists) {
      for (size_t index = 0; index < list.names.size(); ++index) {
        out.sample({{"list", list.key},
                    {"index", Number(index)},
                    {"name", Utf8FromCodePage(list.names[index])}},
                   int64_t{1});
      }
    }
    out.gauge("pylix_item_supported",
              "1 when the service supports the item (SPAPI_CheckItemSupport), else 0.");
    for (const Item& item : items) out.sample(LabelsOf(item), int64_t{item.supported});
    out.gauge("pylix_item_value",
              "The item's current value as the service gives it (SPAPI_GetItemCurrentValue), in "
              "the service's own unit; only items whose read succeeded.");
    for (const Item& item : items) {
      if (item.valueRead) out.sample(LabelsOf(item), int64_t{item.value});
    }
    out.gauge("pylix_item_read_result",
              "What SPAPI_GetItemCurrentValue returned for the item (0: no value); not for the "
              "items whose values came with the sensor records.");
    for (const Item& item : items) {
      if (!item.fromRecords) out.sample(LabelsOf(item), int64_t{item.result});
    }
    out.gauge("pylix_sensor_status_word",
              "The sensor status word (SPAPI_SENSOR_GetStatus), unsigned.");
    out.sample({}, int64_t{statusWord});
  }

 private:
  static Labels LabelsOf(const Item& item) {
    return {{"item", Number(item.number)}, {"name", Utf8FromCodePage(item.name)}};
  }
};

std::vector<std::string> ReadList(PylixCalls& calls, uint32_t selector) {
  INT32 count = 0;
  char** noTable = nullptr;
  char*** noTableAddress = &noTable;
  if (!calls([&] { count = SPAPI_GENERAL_GetList(selector, noTableAddress, 0); })) return {};
  if (count <= 0) return {};
  if (count > kMaxEntries) count = kMaxEntries;
  std::vector<std::array<char, PYLIX_NAME_ENTRY_SIZE>> buffers(count);
  std::vector<char*> table;
  for (auto& buffer : buffers) table.push_back(buffer.data());
  char** tableStart = table.data();
  char*** tableAddress = &tableStart;
  INT32 again = 0;
  // The list may have grown between the two calls: a table of `count` entries
  // takes no more than that many names.
  if (!calls([&] { again = SPAPI_GENERAL_GetList(selector, tableAddress, 0); })) return {};
  if (again < count) buffers.resize(again > 0 ? again : 0);
  std::vector<std::string> names;
  for (const auto& buffer : buffers) names.push_back(TextOf(buffer.data(), buffer.size()));
  return names;
}

// The lists and the status word first; the items once the others have read,
// since another collector's records may carry their values. The lists are
// read in a full read only (and again when another collector's records no
// longer agree with them); the items' support is a property of the board:
// it is read again only when the item list changes or a read failed.
class ItemsCollector final : public BoardCollector {
 public:
  const char* name() const override { return "items"; }

  void Read(ReadContext& read) override {
    found_ = std::make_unique<Items>();
    if (read.full || lists_.empty()) {
      ReadLists(read);
    } else {
      found_->lists = lists_;
    }
    UINT32 status = 0;
    read.calls([&] { status = SPAPI_SENSOR_GetStatus(); });
    found_->statusWord = status;
  }

  void ReadAfterOthers(ReadContext& read) override {
    if (read.listsStale && !read.full) ReadLists(read);
    PylixCalls& calls = read.calls;
    const std::vector<std::string>& names = found_->lists.back().names;
    const bool supportKnown = names == supportedFor_;
    if (!supportKnown) support_.assign(names.size(), false);
    for (uint32_t number = 0; number < names.size() && !calls.failed(); ++number) {
      Item item;
      item.number = number;
      item.name = names[number];
      if (!supportKnown) {
        PYLIX_BOOL8 supported = 0;
        calls([&] { supported = SPAPI_CheckItemSupport(number); });
        support_[number] = supported != 0;
      }
      item.supported = support_[number];
      const auto known = read.itemValues.find(number);
      if (known != read.itemValues.end() && known->second.name == item.name) {
        item.value = known->second.value;
        item.valueRead = true;
        item.fromRecords = true;
      } else {
        INT32* valueAddress = &item.value;
        INT32 result = 0;
        calls([&] { result = SPAPI_GetItemCurrentValue(number, valueAddress); });
        item.result = result;
        item.valueRead = result != 0;
      }
      found_->items.push_back(std::move(item));
    }
  }

  std::unique_ptr<const Collected> Finish() override {
    supportedFor_ = found_->lists.back().names;
    lists_ = found_->lists;
    return std::move(found_);
  }

  void Failed() override {
    supportedFor_.clear();
    lists_.clear();
    found_.reset();
  }

 private:
  void ReadLists(ReadContext& read) {
    const struct {
      const char* key;
      uint32_t selector;
    } lists[] = {{"sensors", PYLIX_SIM_LIST_SENSORS},
                 {"fans", PYLIX_SIM_LIST_FANS},
                 {"items", PYLIX_SIM_LIST_ITEMS}};
    found_->lists.clear();
    for (const auto& list : lists)
      found_->lists.push_back({list.key, ReadList(read.calls, list.selector)});
  }

  std::vector<NameList> lists_;            // The name lists of the last full read.
  std::unique_ptr<Items> found_;           // This read's findings.
  std::vector<std::string> supportedFor_;  // The item names that support_ belongs to.
  std::vector<bool> support_;
};

}  // namespace

std::unique_ptr<BoardCollector> MakeItemsCollector() { return std::make_unique<ItemsCollector>(); }

}  // namespace exporter
