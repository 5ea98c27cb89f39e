#include "tools/exporter/board.h"

#include <array>
#include <chrono>
#include <cstring>

#include "pylix.h"
#include "tools/common/record_read.h"

namespace exporter {
namespace {

// Bounds on what one read takes from the service, whatever counts it gives.
constexpr INT32 kMaxEntries = 256;
constexpr uint32_t kMaxCores = 64;

std::string TextOf(const char* bytes, size_t size) {
  return std::string(bytes, strnlen(bytes, size));
}

// Counts and guards the calls of one read; after the first failure every
// further call is skipped, so the read ends there.
class Calls {
 public:
  template <typename Call>
  bool operator()(Call call) {
    if (failure_) return false;
    ++count_;
    PylixFailure failure;
    if (Guarded(failure, call)) return true;
    failure_ = std::move(failure);
    return false;
  }
  bool failed() const { return failure_.has_value(); }
  unsigned count() const { return count_; }
  std::optional<PylixFailure> failure() const { return failure_; }

 private:
  std::optional<PylixFailure> failure_;
  unsigned count_ = 0;
};

std::vector<std::string> ReadList(Calls& calls, uint32_t selector) {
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

// Thrown out of a record read once a call failed; the failure is in `calls`.
struct ReadStopped {};

// A block read with headroom, each call guarded on its own (a guarded call
// must not hold C++ objects, and tools::ReadRecords does).
template <typename Record, typename Read>
std::vector<Record> ReadRecords(Calls& calls, Read read) {
  try {
    const tools::RecordBlock block =
        tools::ReadRecords(sizeof(Record), [&](void* records, INT32* count) {
          if (!calls([&] { read(records, count); })) throw ReadStopped{};
          return INT32{0};
        });
    std::vector<Record> records = tools::RecordsOf<Record>(block);
    if (records.size() > static_cast<size_t>(kMaxEntries)) records.resize(kMaxEntries);
    return records;
  } catch (const ReadStopped&) {
    return {};
  }
}

Decoded ReadDecoded(Calls& calls, const PYLIX_SIM_CPU_STATIC_INFO& cpu) {
  Decoded decoded;
  decoded.cpu = cpu;
  decoded.sensors = ReadRecords<PYLIX_SIM_SENSOR_RECORD>(calls, [](void* records, INT32* count) {
    SPAPI_SENSOR_GetData("", records, count);
  });
  decoded.fans = ReadRecords<PYLIX_SIM_FAN_RECORD>(
      calls, [](void* records, INT32* count) { SPAPI_BREEZE_GetData(records, count); });
  const uint32_t cores = cpu.coreCount < kMaxCores ? cpu.coreCount : kMaxCores;
  for (uint32_t core = 0; core < cores && !calls.failed(); ++core) {
    PYLIX_SIM_CPU_DYNAMIC_INFO dynamic{};
    PYLIX_SIM_CPU_DYNAMIC_INFO* address = &dynamic;
    INT32 result = 0;
    if (calls([&] { result = SPAPI_CPU_GetCpuDynamicInfo(address, core); }) && result == 1) {
      decoded.cores.push_back(dynamic);
    }
  }
  return decoded;
}

}  // namespace

Reading Board::Read() {
  const auto start = std::chrono::steady_clock::now();
  Reading reading;
  Calls calls;
  // The CPU record first: its name tells whether the layouts are the
  // simulator's.
  PYLIX_SIM_CPU_STATIC_INFO cpu{};
  PYLIX_SIM_CPU_STATIC_INFO* cpuAddress = &cpu;
  calls([&] { SPAPI_CPU_GetCpuStaticInfo(cpuAddress); });
  reading.cpuName = TextOf(cpu.name, sizeof cpu.name);

  const struct {
    const char* key;
    uint32_t selector;
  } lists[] = {{"sensors", PYLIX_SIM_LIST_SENSORS},
               {"fans", PYLIX_SIM_LIST_FANS},
               {"items", PYLIX_SIM_LIST_ITEMS}};
  for (const auto& list : lists) {
    reading.lists.push_back({list.key, list.selector, ReadList(calls, list.selector)});
  }
  UINT32 status = 0;
  calls([&] { status = SPAPI_SENSOR_GetStatus(); });
  reading.statusWord = status;

  const bool decode =
      tools::Resolve(layouts_, tools::NamesSimulator(&cpu)) == tools::Layouts::Simulated;
  if (decode && !calls.failed()) reading.decoded = ReadDecoded(calls, cpu);

  const std::vector<std::string>& names = reading.lists.back().names;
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
    // The simulated board's first items are its sensors, in sensor order: the
    // sensor records already hold their values.
    const PYLIX_SIM_SENSOR_RECORD* sensor =
        reading.decoded && number < reading.decoded->sensors.size()
            ? &reading.decoded->sensors[number]
            : nullptr;
    if (sensor && sensor->index == number && TextOf(sensor->name, sizeof sensor->name) == item.name) {
      item.value = sensor->value;
      item.valueRead = true;
      item.fromSensorBlock = true;
    } else {
      INT32* valueAddress = &item.value;
      INT32 result = 0;
      calls([&] { result = SPAPI_GetItemCurrentValue(number, valueAddress); });
      item.result = result;
      item.valueRead = result != 0;
    }
    reading.items.push_back(std::move(item));
  }

  reading.failure = calls.failure();
  if (reading.failure) {
    // A read that failed gives no values, only what the failure was; the
    // service may be a new one next time.
    reading.lists.clear();
    reading.items.clear();
    reading.decoded.reset();
    supportedFor_.clear();
  } else {
    supportedFor_ = names;
  }
  reading.calls = calls.count();
  reading.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return reading;
}

}  // namespace exporter
