/*
 * Reads the sensor, fan and core records of a simulated board and writes them as metrics. The
 * first pass queues one task per record block and one per core, each filling its own place; once
 * they have ended, the results are gathered, compared with the last full read and offered to the
 * other collectors as item values. Finish() then hands the records over as a constant object that
 * is written at each scrape. Record counts and names are kept from read to read, so that a steady
 * read can save calls and notice changed records.
 */
#include "tools/exporter/decoded_collector.h"

#include <string>
#include <utility>
#include <vector>

#include "pylix.h"
#include "tools/common/record_read.h"

namespace exporter {
namespace {

// Bounds the calls of one read whatever core count the CPU record gives: 8 cores make 8 calls, 200
// make 64.
constexpr uint32_t kMaxCores = 64;

std::string Number(uint64_t value) { return std::to_string(value); }

// The field may fill all 32 bytes without a NUL, so its size bounds the search. Taking the array
// by reference keeps sizeof at 32; a pointer would give the pointer's size.
std::string Text(const char (&field)[32]) { return Utf8FromCodePage(TextOf(field, sizeof field)); }

// The records of one read. The read's tasks fill it through references; after Finish() it is
// handed out as const, so Write() must work from the records alone.
class Decoded final : public Collected {
 public:
  PYLIX_SIM_CPU_STATIC_INFO cpu{};
  std::vector<PYLIX_SIM_SENSOR_RECORD> sensors;
  std::vector<PYLIX_SIM_FAN_RECORD> fans;
  std::vector<PYLIX_SIM_CPU_DYNAMIC_INFO> cores;

  void Write(MetricWriter& out) const override {
    out.gauge("pylix_cpu_info", "The processor (simulated board's layout).");
    // The value is a constant 1; the facts are in the labels.
    out.sample({{"name", Text(cpu.name)},
                {"cores", Number(cpu.coreCount)},
                {"threads", Number(cpu.threadCount)}},
               int64_t{1});
    WriteSensors(out);
    WriteFans(out);
    WriteCores(out);
  }

 private:
  void WriteSensors(MetricWriter& out) const {
    // Each kind's reading and the record's alarm limits, hwmon's way
    // (_min, _max); the limits whether or not the board's alarm is enabled.
    struct SensorFamily {
      uint32_t kind;
      const char* name;
      const char* help;
      // Which field of the record the family shows, so that one loop serves readings and both
      // limits.
      INT32 PYLIX_SIM_SENSOR_RECORD::*raw;
    };
    const SensorFamily families[] = {
        {PYLIX_SIM_SENSOR_TEMPERATURE, "pylix_sensor_temperature_celsius",
         "A temperature sensor's reading.", &PYLIX_SIM_SENSOR_RECORD::value},
        {PYLIX_SIM_SENSOR_TEMPERATURE, "pylix_sensor_temperature_min_celsius",
         "A temperature sensor's lower alarm limit.", &PYLIX_SIM_SENSOR_RECORD::alarmLow},
        {PYLIX_SIM_SENSOR_TEMPERATURE, "pylix_sensor_temperature_max_celsius",
         "A temperature sensor's upper alarm limit.", &PYLIX_SIM_SENSOR_RECORD::alarmHigh},
        {PYLIX_SIM_SENSOR_VOLTAGE, "pylix_sensor_voltage_volts", "A voltage sensor's reading.",
         &PYLIX_SIM_SENSOR_RECORD::value},
        {PYLIX_SIM_SENSOR_VOLTAGE, "pylix_sensor_voltage_min_volts",
         "A voltage sensor's lower alarm limit.", &PYLIX_SIM_SENSOR_RECORD::alarmLow},
        {PYLIX_SIM_SENSOR_VOLTAGE, "pylix_sensor_voltage_max_volts",
         "A voltage sensor's upper alarm limit.", &PYLIX_SIM_SENSOR_RECORD::alarmHigh},
        {PYLIX_SIM_SENSOR_FAN_SPEED, "pylix_sensor_fan_speed_rpm",
         "A fan speed sensor's reading, revolutions per minute.", &PYLIX_SIM_SENSOR_RECORD::value},
        {PYLIX_SIM_SENSOR_FAN_SPEED, "pylix_sensor_fan_speed_min_rpm",
         "A fan speed sensor's lower alarm limit, revolutions per minute.",
         &PYLIX_SIM_SENSOR_RECORD::alarmLow},
        {PYLIX_SIM_SENSOR_FAN_SPEED, "pylix_sensor_fan_speed_max_rpm",
         "A fan speed sensor's upper alarm limit, revolutions per minute.",
         &PYLIX_SIM_SENSOR_RECORD::alarmHigh},
    };
    auto labelsOf = [](const PYLIX_SIM_SENSOR_RECORD& sensor) {
      return Labels{{"index", Number(sensor.index)},
                    {"sensor", Text(sensor.name)},
                    {"location", Text(sensor.location)}};
    };
    // The text format wants a metric's samples together under its header, so the sensors are
    // walked once per family instead of once in all.
    for (const SensorFamily& family : families) {
      out.gauge(family.name, family.help);
      for (const PYLIX_SIM_SENSOR_RECORD& sensor : sensors) {
        // A zero divisor gives no usable scale, so such a sensor has neither reading nor limits
        // here; it still gets its alarm sample below, which needs no division.
        if (sensor.kind != family.kind || sensor.divisor == 0) continue;
        // The cast comes before the division to keep the fraction: a raw 455 with divisor 10 gives
        // 45.5.
        out.sample(labelsOf(sensor), static_cast<double>(sensor.*family.raw) / sensor.divisor);
      }
    }
    out.gauge("pylix_sensor_in_alarm",
              "1 while the sensor's enabled alarm reports its reading out of range, else 0.");
    for (const PYLIX_SIM_SENSOR_RECORD& sensor : sensors) {
      // Either limit bit counts, but only with the alarm enabled; a disabled alarm gives 0
      // whatever the status says.
      const bool alarm =
          sensor.alarmEnabled &&
          (sensor.status & (PYLIX_SIM_SENSOR_BELOW_LIMIT | PYLIX_SIM_SENSOR_ABOVE_LIMIT));
      out.sample(labelsOf(sensor), int64_t{alarm});
    }
  }

  void WriteFans(MetricWriter& out) const {
    auto labelsOf = [](const PYLIX_SIM_FAN_RECORD& fan) {
      return Labels{{"index", Number(fan.index)}, {"fan", Text(fan.name)}};
    };
    out.gauge("pylix_fan_speed_rpm", "A fan's speed, revolutions per minute.");
    for (const PYLIX_SIM_FAN_RECORD& fan : fans) out.sample(labelsOf(fan), int64_t{fan.speedRpm});
    out.gauge("pylix_fan_duty_ratio", "A fan's duty in effect, 0 to 1.");
    // A duty of 40 percent is written as 0.4.
    for (const PYLIX_SIM_FAN_RECORD& fan : fans) out.sample(labelsOf(fan), fan.dutyPercent / 100.0);
  }

  void WriteCores(MetricWriter& out) const {
    struct CoreFamily {
      const char* name;
      const char* help;
      // Brings the record's unit to the metric's base unit; a plain function pointer will do
      // because the lambdas below capture nothing. For example, a load of 250 permille gives 0.25,
      // and 45500 thousandths of a degree give 45.5.
      double (*value)(const PYLIX_SIM_CPU_DYNAMIC_INFO&);
    };
    const CoreFamily families[] = {
        {"pylix_cpu_core_frequency_hertz", "A core's clock.",
         [](const PYLIX_SIM_CPU_DYNAMIC_INFO& core) { return core.clockKhz * 1000.0; }},
        {"pylix_cpu_core_load_ratio", "A core's load, 0 to 1.",
         [](const PYLIX_SIM_CPU_DYNAMIC_INFO& core) { return core.loadPermille / 1000.0; }},
        {"pylix_cpu_core_temperature_celsius", "A core's temperature.",
         [](const PYLIX_SIM_CPU_DYNAMIC_INFO& core) { return core.temperatureMilliC / 1000.0; }},
        {"pylix_cpu_core_voltage_volts", "A core's voltage.",
         [](const PYLIX_SIM_CPU_DYNAMIC_INFO& core) { return core.voltageMv / 1000.0; }},
        {"pylix_cpu_core_power_watts", "A core's power.",
         [](const PYLIX_SIM_CPU_DYNAMIC_INFO& core) { return core.powerMw / 1000.0; }},
    };
    for (const CoreFamily& family : families) {
      out.gauge(family.name, family.help);
      for (const PYLIX_SIM_CPU_DYNAMIC_INFO& core : cores) {
        out.sample({{"core", Number(core.core)}}, family.value(core));
      }
    }
  }
};

// Thrown out of a record read once a call failed; the failure is in the calls.
struct ReadStopped {};

// A block read with headroom, each call guarded on its own (a guarded call
// must not hold C++ objects, and tools::ReadRecords does).
template <typename Record, typename Read>
std::vector<Record> ReadRecords(PylixCalls& calls, Read read, INT32 expected) {
  // tools::ReadRecords makes the calls through the callback, so an exception is the way to leave
  // it as soon as one call fails or is skipped.
  try {
    const tools::RecordBlock block = tools::ReadRecords(
        sizeof(Record),
        [&](void* records, INT32* count) {
          if (!calls([&] { read(records, count); })) throw ReadStopped{};
          // The `read` passed in returns nothing; a call that came through the guard is reported
          // as 0.
          return INT32{0};
        },
        expected);
    std::vector<Record> records = tools::RecordsOf<Record>(block);
    // Of 300 records the first 256 are kept, and 256 is then also the count the next steady read
    // expects.
    if (records.size() > static_cast<size_t>(kMaxEntries)) records.resize(kMaxEntries);
    return records;
  } catch (const ReadStopped&) {
    // The empty result is not mistaken for a board without records: `calls` holds the failure, and
    // the whole read is given up for it.
    return {};
  }
}

// Reads only where the CPU record names the simulator (or --layouts says so).
class DecodedCollector final : public BoardCollector {
 public:
  const char* name() const override { return "decoded"; }

  void Read(ReadContext& read) override {
    // From here on a null found_ means that this read has nothing decoded, which AfterFirstPass()
    // and Finish() rely on.
    found_.reset();
    if (read.layouts != tools::Layouts::Simulated || read.calls.failed()) return;
    PylixCalls& calls = read.calls;
    found_ = std::make_unique<Decoded>();
    found_->cpu = read.cpu;
    // A steady read takes the record counts from the read before: one call a
    // block instead of a count query and a read.
    const INT32 sensors = read.full ? 0 : static_cast<INT32>(known_.sensors);
    const INT32 fans = read.full ? 0 : static_cast<INT32>(known_.fans);
    Decoded& found = *found_;
    // The queued tasks run after this method has returned. They refer to the object behind found_
    // and to the read's calls, so neither may be replaced before the pass has ended.
    read.Queue([&calls, &found, sensors] {
      found.sensors = ReadRecords<PYLIX_SIM_SENSOR_RECORD>(
          calls, [](void* records, INT32* count) { SPAPI_SENSOR_GetData("", records, count); },
          sensors);
    });
    read.Queue([&calls, &found, fans] {
      found.fans = ReadRecords<PYLIX_SIM_FAN_RECORD>(
          calls, [](void* records, INT32* count) { SPAPI_BREEZE_GetData(records, count); }, fans);
    });
    const uint32_t cores = read.cpu.coreCount < kMaxCores ? read.cpu.coreCount : kMaxCores;
    // Sized once, before any task takes a reference to its slot; growing the vector later would
    // leave those references dangling.
    cores_.assign(cores, CoreRead{});
    for (uint32_t core = 0; core < cores; ++core) {
      // Each task has a slot to itself, so the cores can be read side by side without a lock.
      read.Queue([&calls, &slot = cores_[core], core] {
        PYLIX_SIM_CPU_DYNAMIC_INFO* address = &slot.dynamic;
        INT32& result = slot.result;
        calls([&] { result = SPAPI_CPU_GetCpuDynamicInfo(address, core); });
      });
    }
  }

  void AfterFirstPass(ReadContext& read) override {
    // After a failure the blocks may be empty or partly read, and comparing them would wrongly
    // report changed names.
    if (!found_ || read.calls.failed()) return;
    for (const CoreRead& core : cores_) {
      // Only a result of 1 counts as a record; other cores are left out. Walking the slots keeps
      // the cores in number order, whichever task ended first.
      if (core.result == 1) found_->cores.push_back(core.dynamic);
    }
    CheckAgainstFullRead(read);
    // The simulated board's first items are its sensors, in sensor order: the
    // sensor records hold their values.
    for (uint32_t position = 0; position < found_->sensors.size(); ++position) {
      const PYLIX_SIM_SENSOR_RECORD& sensor = found_->sensors[position];
      // A record out of its place cannot be matched to an item by position, so that item is left
      // without a value here.
      if (sensor.index != position) continue;
      // The name stays in the service's own bytes and the value undivided, unlike in the metrics,
      // because both stand in for what the item calls would give.
      read.itemValues[position] = {TextOf(sensor.name, sizeof sensor.name), sensor.value};
    }
  }

  // Moving leaves found_ null, so nothing of this read is carried into the next.
  std::unique_ptr<const Collected> Finish() override { return std::move(found_); }
  void Failed() override {
    found_.reset();
    // Counts and names of the old service must not be held against a new one.
    known_ = Known{};
  }

 private:
  // The records' indices and names, which the name lists of a full read
  // name: a steady read whose records differ from the last full read's has
  // lists that may no longer hold.
  void CheckAgainstFullRead(ReadContext& read) {
    if (read.calls.failed()) return;
    std::vector<std::pair<uint32_t, std::string>> names;
    for (const PYLIX_SIM_SENSOR_RECORD& sensor : found_->sensors) {
      names.emplace_back(sensor.index, TextOf(sensor.name, sizeof sensor.name));
    }
    // Without it, sensors A and B with fan C would compare equal to sensor A with fans B and C. It
    // also keeps the list from being empty, so empty known names mean that no read has been
    // recorded since the start or the last failure.
    names.emplace_back(UINT32_MAX, std::string());  // Between the sensors and the fans.
    for (const PYLIX_SIM_FAN_RECORD& fan : found_->fans) {
      names.emplace_back(fan.index, TextOf(fan.name, sizeof fan.name));
    }
    // Order counts too: the same records in another sequence are a difference. The comparison must
    // come before the next line, which moves the names away.
    if (!read.full && !known_.names.empty() && names != known_.names) read.listsStale = true;
    // A steady read that agrees keeps the old names; one that disagrees becomes the new basis, as
    // the lists are read again within it.
    if (read.full || read.listsStale || known_.names.empty()) known_.names = std::move(names);
    known_.sensors = found_->sensors.size();
    known_.fans = found_->fans.size();
  }

  std::unique_ptr<Decoded> found_;
  // Each core's call of this read, filled by its own task.
  struct CoreRead {
    PYLIX_SIM_CPU_DYNAMIC_INFO dynamic{};
    // Starts at 0, so a slot whose call was skipped is not taken for a record.
    INT32 result = 0;
  };
  std::vector<CoreRead> cores_;
  struct Known {
    std::vector<std::pair<uint32_t, std::string>>
        names;           // What the records named at the last full read.
    size_t sensors = 0;  // The records of the last read.
    size_t fans = 0;
  } known_;
};

}  // namespace

std::unique_ptr<BoardCollector> MakeDecodedCollector() {
  return std::make_unique<DecodedCollector>();
}

}  // namespace exporter
