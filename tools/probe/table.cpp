#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "tools/probe/probe.h"

namespace probe {

std::string Format(const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  return text;
}

uint32_t ParseUnsigned(const std::string& text) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 0);
  if (text.empty() || text[0] == '-' || *end != '\0') throw UsageError{"not a number: " + text};
  return static_cast<uint32_t>(value);
}

int32_t ParseSigned(const std::string& text) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0') throw UsageError{"not a number: " + text};
  return static_cast<int32_t>(value);
}

std::string Scaled(int32_t raw, int32_t divisor, const std::string& unit) {
  int decimals = 0;
  for (int32_t d = divisor; d >= 10; d /= 10) ++decimals;
  const double value = divisor > 0 ? static_cast<double>(raw) / divisor : raw;
  return Format("%.*f", decimals, value) + (unit.empty() ? "" : " " + unit);
}

void Table::print(const std::string& title) const {
  std::vector<size_t> widths;
  for (const std::string& heading : headings_) widths.push_back(heading.size());
  for (const auto& row : rows_) {
    for (size_t c = 0; c < row.size() && c < widths.size(); ++c) {
      widths[c] = std::max(widths[c], row[c].size());
    }
  }
  auto printRow = [&](const std::vector<std::string>& row) {
    std::string line = " ";
    for (size_t c = 0; c < widths.size(); ++c) {
      const std::string cell = c < row.size() ? row[c] : "";
      line += " " + cell + std::string(widths[c] - cell.size(), ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::printf("%s\n", line.c_str());
  };
  std::printf("%s\n", title.c_str());
  printRow(headings_);
  for (const auto& row : rows_) printRow(row);
  std::printf("\n");
}

}  // namespace probe
