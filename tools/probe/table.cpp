/*
 * Turns readings into cells that carry both display text and a JSON value, so one table can be
 * rendered for people or for programs. The parsers accept arguments and throw UsageError on bad
 * input, while a row of the wrong width is a logic_error. Rows pass through Table::add before
 * text() or json() walks them. RawBlock instead writes records as hex into both sides of a Report,
 * and Show prints only the text side.
 */
#include <algorithm>
#include <cinttypes>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "tools/probe/probe.h"

namespace probe {

// Copies exactly `size` bytes first, so a field with no terminator is kept whole; "ab\0cd" with
// size 5 gives "ab".
std::string TextOf(const char* bytes, size_t size) {
  std::string text(bytes, size);
  return text.substr(0, text.find('\0'));
}

std::string Format(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  // The measuring pass uses up `arguments`, so the writing pass needs its own copy.
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  std::string text(length > 0 ? length : 0, '\0');
  // The extra byte is the terminator, which lands on the string's own. A failed measurement leaves
  // the text empty.
  if (length > 0) std::vsnprintf(&text[0], text.size() + 1, format, again);
  va_end(again);
  return text;
}

// Decimal, or hex with 0x; the whole text, within 32 bits.
uint32_t ParseUnsigned(const std::string& text) {
  char* end = nullptr;
  // strtoull sets errno on overflow but never clears it, so an older ERANGE would be mistaken for
  // this call's.
  errno = 0;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
  // Requiring a leading digit keeps out signs and spaces, which strtoull accepts: "-1" would wrap
  // to a huge value.
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])) || *end != '\0') {
    throw UsageError{"not a number: " + text};
  }
  if (errno == ERANGE || value > UINT32_MAX) throw UsageError{"beyond 32 bits: " + text};
  return static_cast<uint32_t>(value);
}

int32_t ParseSigned(const std::string& text) {
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 0);
  // A minus sign may lead here. A lone "-" converts nothing, leaving `end` on it, and is refused.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])) || *end != '\0') {
    throw UsageError{"not a number: " + text};
  }
  if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
    throw UsageError{"beyond 32 bits: " + text};
  }
  return static_cast<int32_t>(value);
}

Cell Integer(int64_t value, const std::string& unit) {
  return {Format("%" PRId64, value) + (unit.empty() ? "" : " " + unit), Json::Number(value)};
}

Cell Scaled(int64_t raw, int32_t divisor, const std::string& unit) {
  return {DecimalText(raw, divisor) + (unit.empty() ? "" : " " + unit),
          Json::Decimal(raw, divisor)};
}

Cell Word(const std::string& text) { return {text, Json::String(text)}; }

Cell YesNo(bool value, const char* yes, const char* no) {
  return {value ? yes : no, Json::Boolean(value)};
}

// Only the values of `low` and `high` are kept; their texts give way to `text`.
Cell Range(const Cell& low, const Cell& high, const std::string& text) {
  return {text, Json::Object().set("low", low.value).set("high", high.value)};
}

void Table::add(std::vector<Cell> row) {
  // text() and json() index each row by column without checking, so the width must match here.
  if (row.size() != columns_.size()) throw std::logic_error("a row of the wrong width: " + title_);
  rows_.push_back(std::move(row));
}

std::string Table::text() const {
  std::vector<size_t> shown;
  for (size_t c = 0; c < columns_.size(); ++c) {
    // A column with a null heading is left out of the text but still appears in json().
    if (columns_[c].heading) shown.push_back(c);
  }
  std::vector<size_t> widths;
  for (size_t c : shown) {
    size_t width = std::string(columns_[c].heading).size();
    for (const auto& row : rows_) width = std::max(width, row[c].text.size());
    widths.push_back(width);
  }
  std::string out = title_ + "\n";
  auto addLine = [&](auto cellText) {
    std::string line = " ";
    for (size_t i = 0; i < shown.size(); ++i) {
      const std::string cell = cellText(shown[i]);
      // The width covers the longest cell, so the subtraction cannot wrap. With widths 4 and 3,
      // "ab" and "7" give "  ab   7" once trailing spaces go.
      line += " " + cell + std::string(widths[i] - cell.size(), ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  };
  addLine([&](size_t c) { return std::string(columns_[c].heading); });
  for (const auto& row : rows_) addLine([&](size_t c) { return row[c].text; });
  return out + "\n";
}

Json Table::json() const {
  Json rows = Json::Array();
  for (const auto& row : rows_) {
    Json object = Json::Object();
    for (size_t c = 0; c < columns_.size(); ++c) object.set(columns_[c].key, row[c].value);
    rows.add(std::move(object));
  }
  return rows;
}

namespace {
bool g_simulatedLayouts = true;
}  // namespace

void UseSimulatedLayouts(bool simulated) { g_simulatedLayouts = simulated; }
bool SimulatedLayouts() { return g_simulatedLayouts; }

std::string Hex(const void* bytes, size_t size) {
  // Unsigned bytes keep 0xff as "ff" rather than a sign-extended value.
  const auto* byte = static_cast<const unsigned char*>(bytes);
  std::string text;
  for (size_t i = 0; i < size; ++i) text += Format(i ? " %02x" : "%02x", byte[i]);
  return text;
}

void RawBlock(Report& report, const std::string& key, const std::string& title,
              const tools::RecordBlock& block, size_t recordSize) {
  report.text(Format("%s: %d records of %u bytes (result %d), raw\n", title.c_str(), block.count,
                     static_cast<unsigned>(recordSize), block.result));
  Json records = Json::Array();
  // `recordSize` must not be zero, as the loop steps by it. A partial tail is dropped: 10 bytes in
  // records of 4 give two.
  for (size_t at = 0; at + recordSize <= block.bytes.size(); at += recordSize) {
    const std::string hex = Hex(block.bytes.data() + at, recordSize);
    report.text(Format("  #%u  %s\n", static_cast<unsigned>(at / recordSize), hex.c_str()));
    records.add(Json::String(hex));
  }
  report.text("\n");
  report.set(key, Json::Object()
                      .set("count", Json::Number(block.count))
                      .set("recordSize", Json::Number(static_cast<int64_t>(recordSize)))
                      .set("result", Json::Number(block.result))
                      .set("records", std::move(records)));
}

void Show(void (*read)(Report&)) {
  Report report;
  read(report);
  std::fputs(report.text().c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace probe
