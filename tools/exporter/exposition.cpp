/*
 * Renders one scrape as Prometheus text. RenderMetrics() passes a single Exposition through the
 * writers, which append to its text in a fixed order: health, then the board's metrics when the
 * read succeeded, then the exporter's own process figures. Opening a family writes its header and
 * sets the name that the following samples carry, so a family must be opened before its samples
 * and they must come before the next one. Names from the service are turned into UTF-8 on the way,
 * and label values are escaped as they are appended.
 */
#include "tools/exporter/exposition.h"

#include <windows.h>

#include <cstdio>

namespace exporter {

// Escapes the three characters that would end or break a quoted label value: a"b becomes a\"b, and
// a line feed becomes a backslash and an n. It works byte by byte, which suits UTF-8, where the
// bytes of a longer character are never ASCII; text in a double-byte code page must be converted
// first, as its second bytes can equal a backslash.
std::string EscapeLabelValue(const std::string& value) {
  std::string escaped;
  escaped.reserve(value.size());
  for (const char c : value) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '"':
        escaped += "\\\"";
        break;
      case '\n':
        escaped += "\\n";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// Goes by way of UTF-16, since Windows converts code pages only to and from it. Each step calls
// twice, first for the size and then for the text. A conversion that fails gives an empty string,
// so the metric is still written, with an empty label.
std::string Utf8FromCodePage(const std::string& text) {
  // MultiByteToWideChar takes a length of 0 as an error, so empty text is returned before it.
  if (text.empty()) return text;
  const int size = static_cast<int>(text.size());
  // The explicit length means that no terminating NUL is expected or counted, so the sizes fit the
  // strings exactly.
  const int wide = ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  if (wide <= 0) return {};
  std::wstring utf16(wide, L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, &utf16[0], wide);
  // The size has to be asked for again, as it can differ from both earlier ones: in code page 1252
  // the one byte E9 is one UTF-16 unit and two bytes of UTF-8, C3 A9.
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, nullptr, 0, nullptr,
                                          nullptr);
  if (bytes <= 0) return {};
  std::string utf8(bytes, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, &utf8[0], bytes, nullptr, nullptr);
  return utf8;
}

// The help text goes in as it is, so it must hold no line break or backslash. The name is kept for
// the samples that follow.
void Exposition::family(const char* name, const char* type, const char* help) {
  name_ = name;
  text_ += "# HELP " + name_ + " " + help + "\n";
  text_ += "# TYPE " + name_ + " " + type + "\n";
}

// Writes one line under the current family, such as pylix_cpu_core_load_ratio{core="3"} 0.25.
// Label names are not escaped, only their values.
void Exposition::sampleText(const Labels& labels, const std::string& value) {
  text_ += name_;
  // Without labels the braces are left out too, as in "pylix_up 1".
  if (!labels.empty()) {
    text_ += '{';
    for (size_t i = 0; i < labels.size(); ++i) {
      if (i) text_ += ',';
      text_ += labels[i].first;
      text_ += "=\"" + EscapeLabelValue(labels[i].second) + "\"";
    }
    text_ += '}';
  }
  text_ += " " + value + "\n";
}

void Exposition::sample(const Labels& labels, double value) {
  char text[32];
  // Ten significant digits without trailing zeros: 45.5 stays 45.5 and 3600000000 is written in
  // full, while 12345678901 becomes 1.23456789e+10. The longest result, with sign and exponent, is
  // well within the 32 bytes.
  std::snprintf(text, sizeof text, "%.10g", value);
  sampleText(labels, text);
}

// Writes whole numbers with all their digits, which the ten digits of the other overload could not
// promise. Callers convert to int64_t themselves, because a bool or an int would fit both
// overloads equally well and not compile.
void Exposition::sample(const Labels& labels, int64_t value) {
  sampleText(labels, std::to_string(value));
}

namespace {

std::string Number(uint64_t value) { return std::to_string(value); }

// Pads to eight digits, so 5 gives 0x00000005.
std::string Hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
  return text;
}

// ERROR_TIMEOUT as an HRESULT: the read did not finish within the wait.
constexpr DWORD kTimeoutHresult = 0x800705B4;

// Tells three cases apart: no reading (the wait ran out), a reading with a failure, and a reading
// that succeeded. It is written in all of them, so that a scrape can always say why the board's
// metrics are absent.
void WriteHealth(Exposition& out, const Health& health) {
  const Reading* reading = health.reading;
  const bool up = reading && !reading->failure;
  out.family("pylix_up", "gauge",
             "1 when this scrape's read of the board through pylix.dll succeeded, else 0.");
  out.sample({}, int64_t{up});
  // The family is there only while the board is down, so its sample disappears once a read
  // succeeds.
  if (!up) {
    out.family("pylix_last_failure_info", "gauge",
               "Why the board could not be read: the pylix failure's kind and HRESULT, or kind "
               "timeout when the read did not finish within the scrape's wait.");
    // Not being up with a reading at hand means that the reading holds a failure, so reading it
    // here is valid.
    if (reading) {
      out.sample({{"kind", FailureKindName(reading->failure->kind)},
                  {"hresult", Hex(reading->failure->hr)}},
                 int64_t{1});
    } else {
      out.sample({{"kind", "timeout"}, {"hresult", Hex(kTimeoutHresult)}}, int64_t{1});
    }
  }
  out.family("pylix_read_in_progress", "gauge",
             "1 when a read of the board was still running as this scrape answered.");
  out.sample({}, int64_t{health.readInProgress});
  out.family("pylix_scrape_duration_seconds", "gauge", "How long this scrape took.");
  out.sample({}, health.scrapeSeconds);
  out.family("pylix_read_duration_seconds", "gauge", "How long the last finished read took.");
  // This and the call count belong to the last read that ended, which after a timeout is not the
  // one this scrape waited for.
  out.sample({}, health.lastReadSeconds);
  out.family("pylix_read_calls", "gauge", "How many pylix calls the last finished read made.");
  out.sample({}, int64_t{health.lastReadCalls});
  out.family("pylix_reads_total", "counter", "Reads of the board started.");
  out.sample({}, static_cast<int64_t>(health.readsTotal));
  out.family("pylix_read_failures_total", "counter", "Reads of the board that pylix failed.");
  out.sample({}, static_cast<int64_t>(health.readFailuresTotal));
}

// Writes what needs no knowledge of the record layouts: name lists, items and the status word. It
// is therefore written for every successful reading, decoded or not.
void WriteLayoutFree(Exposition& out, const Reading& reading) {
  out.family("pylix_list_entry_info", "gauge",
             "One entry of a name list (SPAPI_GENERAL_GetList): the list, position and name.");
  for (const NameList& list : reading.lists) {
    // The position is a label of its own, which keeps two entries of the same name in one list
    // apart.
    for (size_t index = 0; index < list.names.size(); ++index) {
      out.sample({{"list", list.key},
                  {"index", Number(index)},
                  {"name", Utf8FromCodePage(list.names[index])}},
                 int64_t{1});
    }
  }
  out.family("pylix_item_supported", "gauge",
             "1 when the service supports the item (SPAPI_CheckItemSupport), else 0.");
  // The items are walked once per family, to keep each metric's samples in one group. Unsupported
  // items appear here with 0.
  for (const Item& item : reading.items) {
    out.sample({{"item", Number(item.number)}, {"name", Utf8FromCodePage(item.name)}},
               int64_t{item.supported});
  }
  out.family("pylix_item_value", "gauge",
             "The item's current value as the service gives it (SPAPI_GetItemCurrentValue), in "
             "the service's own unit; only items whose read succeeded.");
  for (const Item& item : reading.items) {
    // Leaving the sample out keeps a failed read from looking like a real value of 0; the item's
    // result is in the next family.
    if (!item.valueRead) continue;
    out.sample({{"item", Number(item.number)}, {"name", Utf8FromCodePage(item.name)}},
               int64_t{item.value});
  }
  out.family("pylix_item_read_result", "gauge",
             "What SPAPI_GetItemCurrentValue returned for the item (0: no value); not for the "
             "items whose values came with the sensor records.");
  for (const Item& item : reading.items) {
    // No call was made for such an item, so there is no result to show.
    if (item.fromSensorBlock) continue;
    out.sample({{"item", Number(item.number)}, {"name", Utf8FromCodePage(item.name)}},
               int64_t{item.result});
  }
  out.family("pylix_sensor_status_word", "gauge",
             "The sensor status word (SPAPI_SENSOR_GetStatus), unsigned.");
  out.sample({}, int64_t{reading.statusWord});
}

// The length is bounded by the array, as a name that fills all 32 bytes has no NUL.
std::string Text(const char (&field)[32]) {
  return Utf8FromCodePage(std::string(field, strnlen(field, sizeof field)));
}

// Writes the decoded records family by family. The conversions here take the records' scaled
// integers to the units in the metric names.
void WriteDecoded(Exposition& out, const Decoded& decoded) {
  out.family("pylix_cpu_info", "gauge", "The processor (simulated board's layout).");
  out.sample({{"name", Text(decoded.cpu.name)},
              {"cores", Number(decoded.cpu.coreCount)},
              {"threads", Number(decoded.cpu.threadCount)}},
             int64_t{1});

  struct SensorFamily {
    uint32_t kind;
    const char* name;
    const char* help;
  };
  const SensorFamily sensorFamilies[] = {
      {PYLIX_SIM_SENSOR_TEMPERATURE, "pylix_sensor_temperature_celsius",
       "A temperature sensor's reading."},
      {PYLIX_SIM_SENSOR_VOLTAGE, "pylix_sensor_voltage_volts", "A voltage sensor's reading."},
      {PYLIX_SIM_SENSOR_FAN_SPEED, "pylix_sensor_fan_speed_rpm",
       "A fan speed sensor's reading, revolutions per minute."},
  };
  auto sensorLabels = [](const PYLIX_SIM_SENSOR_RECORD& sensor) {
    return Labels{{"index", Number(sensor.index)},
                  {"sensor", Text(sensor.name)},
                  {"location", Text(sensor.location)}};
  };
  for (const SensorFamily& family : sensorFamilies) {
    out.family(family.name, "gauge", family.help);
    for (const PYLIX_SIM_SENSOR_RECORD& sensor : decoded.sensors) {
      // Each family takes the sensors of its own kind. One with a divisor of 0 is passed over,
      // since its reading could not be scaled.
      if (sensor.kind != family.kind || sensor.divisor == 0) continue;
      // Divided as floating point: 1205 with divisor 100 gives 12.05, not 12.
      out.sample(sensorLabels(sensor), static_cast<double>(sensor.value) / sensor.divisor);
    }
  }
  out.family("pylix_sensor_in_alarm", "gauge",
             "1 while the sensor's enabled alarm reports its reading out of range, else 0.");
  for (const PYLIX_SIM_SENSOR_RECORD& sensor : decoded.sensors) {
    // The status bits count only while the sensor's alarm is enabled.
    const bool alarm = sensor.alarmEnabled &&
                       (sensor.status & (PYLIX_SIM_SENSOR_BELOW_LIMIT | PYLIX_SIM_SENSOR_ABOVE_LIMIT));
    out.sample(sensorLabels(sensor), int64_t{alarm});
  }

  auto fanLabels = [](const PYLIX_SIM_FAN_RECORD& fan) {
    return Labels{{"index", Number(fan.index)}, {"fan", Text(fan.name)}};
  };
  out.family("pylix_fan_speed_rpm", "gauge", "A fan's speed, revolutions per minute.");
  for (const PYLIX_SIM_FAN_RECORD& fan : decoded.fans) out.sample(fanLabels(fan), int64_t{fan.speedRpm});
  out.family("pylix_fan_duty_ratio", "gauge", "A fan's duty in effect, 0 to 1.");
  for (const PYLIX_SIM_FAN_RECORD& fan : decoded.fans) {
    // Percent to ratio: 75 gives 0.75.
    out.sample(fanLabels(fan), fan.dutyPercent / 100.0);
  }

  struct CoreFamily {
    const char* name;
    const char* help;
    double (*value)(const PYLIX_SIM_CPU_DYNAMIC_INFO&);
  };
  // Each row pairs a metric with its conversion, so a new core metric needs only a row here. A
  // clock of 3600000 kHz, for instance, gives 3600000000 hertz, and 1250 mV give 1.25 volts.
  const CoreFamily coreFamilies[] = {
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
  for (const CoreFamily& family : coreFamilies) {
    out.family(family.name, "gauge", family.help);
    for (const PYLIX_SIM_CPU_DYNAMIC_INFO& core : decoded.cores) {
      out.sample({{"core", Number(core.core)}}, family.value(core));
    }
  }
}

// Uses the process metric names common to Prometheus client libraries, with the nearest Windows
// figure behind each, such as handles for file descriptors.
void WriteProcess(Exposition& out, const ProcessFigures& process) {
  out.family("process_resident_memory_bytes", "gauge", "The exporter's working set.");
  out.sample({}, process.residentBytes);
  out.family("process_virtual_memory_bytes", "gauge", "The exporter's private (committed) memory.");
  out.sample({}, process.privateBytes);
  out.family("process_open_fds", "gauge", "The exporter's open handles.");
  out.sample({}, process.handles);
  out.family("process_cpu_seconds_total", "counter", "The exporter's user and kernel CPU time.");
  out.sample({}, process.cpuSeconds);
  out.family("process_start_time_seconds", "gauge",
             "When the exporter started, seconds since the Unix epoch.");
  out.sample({}, process.startTimeSeconds);
}

}  // namespace

std::string RenderMetrics(const Health& health, const ProcessFigures& process) {
  Exposition out;
  WriteHealth(out, health);
  // The reading is null after a timeout, so it is tested before its failure. A failed scrape has
  // no board families at all, rather than old or zero values.
  if (health.reading && !health.reading->failure) {
    out.family("pylix_layouts_decoded", "gauge",
               "1 when sensors, fans and CPU are decoded with the simulated board's layouts.");
    // A 0 here explains a successful scrape without sensor, fan and core metrics: the reading has
    // no decoded part.
    out.sample({}, int64_t{health.reading->decoded.has_value()});
    WriteLayoutFree(out, *health.reading);
    if (health.reading->decoded) WriteDecoded(out, *health.reading->decoded);
  }
  WriteProcess(out, process);
  return out.text();
}

}  // namespace exporter
