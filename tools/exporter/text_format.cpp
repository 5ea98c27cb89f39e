/*
 * Builds the Prometheus text exposition in one growing string. A call of family writes a metric's
 * header and keeps its name, which the samples after it are written under, so it must come before
 * them. Both sample overloads format their number and share sampleText. Utf8FromCodePage stands
 * apart and converts text from the system's ANSI code page to UTF-8, the format's encoding.
 */
#include "tools/exporter/text_format.h"

#include <windows.h>

#include <cmath>
#include <cstdio>

namespace exporter {
namespace {

// A raw newline would end the line early. Quotes are escaped only in label values, which stand
// between quotes: a"b becomes a\"b there and stays as it is in help.
std::string Escaped(const std::string& text, bool quote) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '"':
        escaped += quote ? "\\\"" : "\"";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

}  // namespace

std::string EscapeLabelValue(const std::string& value) { return Escaped(value, true); }

std::string EscapeHelp(const std::string& help) { return Escaped(help, false); }

std::string FormatValue(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char text[32];
  // Ten significant digits: 0.1 stays 0.1, 12345678901 becomes 1.23456789e+10.
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

std::string Utf8FromCodePage(const std::string& text) {
  // MultiByteToWideChar treats a length of 0 as an error.
  if (text.empty()) return text;
  const int size = static_cast<int>(text.size());
  // Each conversion is called twice, first for the size, then to fill the buffer. The byte E9 in
  // code page 1252 becomes one UTF-16 unit, then the two bytes C3 A9.
  const int wide = ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  if (wide <= 0) return {};
  std::wstring utf16(wide, L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, &utf16[0], wide);
  const int bytes =
      ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string utf8(bytes, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, &utf8[0], bytes, nullptr, nullptr);
  return utf8;
}

void MetricWriter::family(const char* name, MetricType type, const char* help) {
  name_ = name;
  text_ += "# HELP " + name_ + " " + EscapeHelp(help) + "\n";
  text_ += "# TYPE " + name_ + (type == MetricType::Counter ? " counter\n" : " gauge\n");
}

void MetricWriter::sampleText(const Labels& labels, const std::string& value) {
  text_ += name_;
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

void MetricWriter::sample(const Labels& labels, double value) {
  sampleText(labels, FormatValue(value));
}

// Keeps every digit of an integer, where the double overload rounds to ten.
void MetricWriter::sample(const Labels& labels, int64_t value) {
  sampleText(labels, std::to_string(value));
}

}  // namespace exporter
