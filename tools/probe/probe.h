// pylix_probe: shows what pylix.dll reports, one family at a time, as text
// for people or as JSON for scripts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/common/record_read.h"

namespace probe {

using Arguments = std::vector<std::string>;

// A fixed text field up to its first NUL.
std::string TextOf(const char* bytes, size_t size);
template <size_t N>
std::string TextOf(const char (&field)[N]) {
  return TextOf(field, N);
}

// printf into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A JSON value, built for output only, on nlohmann's JSON. Members keep the
// order in which they were first set.
class Json {
 public:
  static Json Null() { return Json(nullptr); }
  static Json Boolean(bool value) { return Json(value); }
  static Json Number(int64_t value) { return Json(value); }
  // raw / divisor: the integer itself for a divisor of 1 or less.
  static Json Decimal(int64_t raw, int32_t divisor);
  // 8-bit text in the system's code page; written as pure ASCII with escapes.
  static Json String(const std::string& text);
  static Json Array() { return Json(nlohmann::ordered_json::array()); }
  static Json Object() { return Json(nlohmann::ordered_json::object()); }

  // An array's next element.
  Json& add(Json element);
  // An object's member; setting a key again replaces its value in place.
  Json& set(const std::string& key, Json value);
  // An object's member, made an empty object when it is missing.
  Json& member(const std::string& key);
  // Sets every member of the object `other` in this one.
  Json& merge(const Json& other);

  // Compact on one line (indent 0) or indented by `indent` spaces per level.
  std::string dump(int indent = 0) const;

 private:
  explicit Json(nlohmann::ordered_json value) : value_(std::move(value)) {}
  nlohmann::ordered_json value_;
};

// raw / divisor as text, with as many decimals as the divisor has zeros.
std::string DecimalText(int64_t raw, int32_t divisor);

// One reading: how a table shows it and what JSON gives for it.
struct Cell {
  std::string text;
  Json value;
};

Cell Integer(int64_t value, const std::string& unit = "");
Cell Scaled(int64_t raw, int32_t divisor, const std::string& unit);
Cell Word(const std::string& text);
Cell YesNo(bool value, const char* yes = "yes", const char* no = "no");
// Two readings shown as one, such as a range: JSON {"low": ..., "high": ...}.
Cell Range(const Cell& low, const Cell& high, const std::string& text);

// A column's heading in the text and its key in JSON. A column without a
// heading is in JSON only.
struct Column {
  const char* heading;
  const char* key;
};

// A table printed with aligned columns under a title; in JSON an array with
// one object per row.
class Table {
 public:
  Table(std::string title, std::vector<Column> columns)
      : title_(std::move(title)), columns_(std::move(columns)) {}
  void add(std::vector<Cell> row);
  std::string text() const;
  Json json() const;

 private:
  std::string title_;
  std::vector<Column> columns_;
  std::vector<std::vector<Cell>> rows_;
};

// What one family read, kept both ways: the text people read and the JSON
// object scripts read. A family fills it; the caller prints one of the two.
class Report {
 public:
  void text(const std::string& lines) { text_ += lines; }
  void set(const std::string& key, Json value) { json_.set(key, std::move(value)); }
  void table(const std::string& key, const Table& table) {
    text(table.text());
    set(key, table.json());
  }
  const std::string& text() const { return text_; }
  const Json& json() const { return json_; }

 private:
  std::string text_;
  Json json_ = Json::Object();
};

// Reads with `read` and prints the text.
void Show(void (*read)(Report&));

// Whether the families decode the records with the simulated board's layouts
// (the provider is the simulator, or --layouts simulated) or show them raw.
// Set once, after the provider answered the first call.
void UseSimulatedLayouts(bool simulated);
bool SimulatedLayouts();

// Bytes as hex pairs separated by spaces.
std::string Hex(const void* bytes, size_t size);
// A block as read, undecoded: its count and result, and each record's bytes
// in hex (JSON: count, recordSize, result and records[], one hex string each).
void RawBlock(Report& report, const std::string& key, const std::string& title,
              const tools::RecordBlock& block, size_t recordSize);

// Thrown for a command line that the probe or a family does not understand;
// an empty message means that the family's command line has the wrong shape.
struct UsageError {
  std::string message;
};

// Numbers from the command line; UsageError when `text` is not one, or one
// beyond 32 bits.
uint32_t ParseUnsigned(const std::string& text);
int32_t ParseSigned(const std::string& text);

// A family's command, checked and ready to run: it sends the change, prints
// the outcome and the family as read back, and returns false when the service
// refused the change.
struct Command {
  bool changes = true;  // False for a command that only reads.
  std::function<bool()> run;
};

// Each family reads its data into a report, and may take a command (the
// arguments after the family's name). A command's parser checks every
// argument against the forms that --help gives, before anything is sent, and
// throws UsageError for a line that does not fit.
void ReadFans(Report& report);
Command FanCommand(const Arguments& arguments);
void ReadItems(Report& report);
Command ItemCommand(const Arguments& arguments);
void ReadSensors(Report& report);
Command SensorCommand(const Arguments& arguments);
void ReadCpu(Report& report);
void ReadOc(Report& report);
Command OcCommand(const Arguments& arguments);
void ReadKick(Report& report);
Command KickCommand(const Arguments& arguments);
void ReadFeatures(Report& report);
Command FeatureCommand(const Arguments& arguments);

}  // namespace probe
