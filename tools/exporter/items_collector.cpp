#include "tools/exporter/items_collector.h"

#include <array>
#include <iterator>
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
      QueueLists(read);
    } else {
      found_->lists = lists_;
    }
    read.Queue([&calls = read.calls, &status = found_->statusWord] {
      calls([&] { status = SPAPI_SENSOR_GetStatus(); });
    });
  }

  void ReadAfterOthers(ReadContext& read) override {
    if (read.listsStale && !read.full) {
      QueueLists(read);
      read.RunQueued();
    }
    const std::vector<std::string>& names = found_->lists.back().names;
    const bool supportKnown = names == supportedFor_;
    if (!supportKnown) support_.assign(names.size(), false);
    found_->items.resize(names.size());
    for (uint32_t number = 0; number < names.size(); ++number) {
      Item& item = found_->items[number];
      item.number = number;
      item.name = names[number];
      item.supported = support_[number];
      const auto known = read.itemValues.find(number);
      const bool fromRecords = known != read.itemValues.end() && known->second.name == item.name;
      if (fromRecords) {
        item.value = known->second.value;
        item.valueRead = true;
        item.fromRecords = true;
      }
      if (supportKnown && fromRecords) continue;
      read.Queue([&calls = read.calls, &item, supportKnown, fromRecords] {
        const uint32_t itemNumber = item.number;
        if (!supportKnown) {
          PYLIX_BOOL8 supported = 0;
          calls([&] { supported = SPAPI_CheckItemSupport(itemNumber); });
          item.supported = supported != 0;
        }
        if (!fromRecords) {
          INT32* valueAddress = &item.value;
          INT32 result = 0;
          calls([&] { result = SPAPI_GetItemCurrentValue(itemNumber, valueAddress); });
          item.result = result;
          item.valueRead = result != 0;
        }
      });
    }
  }

  std::unique_ptr<const Collected> Finish() override {
    supportedFor_ = found_->lists.back().names;
    support_.clear();
    for (const Item& item : found_->items) support_.push_back(item.supported);
    lists_ = found_->lists;
    return std::move(found_);
  }

  void Failed() override {
    supportedFor_.clear();
    lists_.clear();
    found_.reset();
  }

 private:
  void QueueLists(ReadContext& read) {
    const struct {
      const char* key;
      uint32_t selector;
    } lists[] = {{"sensors", PYLIX_SIM_LIST_SENSORS},
                 {"fans", PYLIX_SIM_LIST_FANS},
                 {"items", PYLIX_SIM_LIST_ITEMS}};
    found_->lists.assign(std::size(lists), NameList{});
    for (size_t i = 0; i < std::size(lists); ++i) {
      NameList& list = found_->lists[i];
      list.key = lists[i].key;
      read.Queue([&calls = read.calls, &list, selector = lists[i].selector] {
        list.names = ReadList(calls, selector);
      });
    }
  }

  std::vector<NameList> lists_;            // The name lists of the last full read.
  std::unique_ptr<Items> found_;           // This read's findings.
  std::vector<std::string> supportedFor_;  // The item names that support_ belongs to.
  std::vector<bool> support_;
};

}  // namespace

std::unique_ptr<BoardCollector> MakeItemsCollector() { return std::make_unique<ItemsCollector>(); }

}  // namespace exporter
