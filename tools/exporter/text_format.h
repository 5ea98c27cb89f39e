// Prometheus's text exposition format (version 0.0.4), on its own: what the
// collectors write their metrics into, and what a scrape of /metrics answers.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace exporter {

constexpr const char* kTextFormatContentType = "text/plain; version=0.0.4; charset=utf-8";

enum class MetricType { Gauge, Counter };

// Label names and UTF-8 values, in the order written.
using Labels = std::vector<std::pair<const char*, std::string>>;

// A label value as the format wants it: backslash, double quote and line feed
// escaped.
std::string EscapeLabelValue(const std::string& value);

// HELP text as the format wants it: backslash and line feed escaped.
std::string EscapeHelp(const std::string& help);

// A sample value: NaN, +Inf and -Inf as the format spells them; otherwise up
// to 10 significant digits.
std::string FormatValue(double value);

// 8-bit text in the system's code page (how the service's names come) as UTF-8.
std::string Utf8FromCodePage(const std::string& text);

// Writes metric families: HELP and TYPE once per family, then its samples.
class MetricWriter {
 public:
  void family(const char* name, MetricType type, const char* help);
  void gauge(const char* name, const char* help) { family(name, MetricType::Gauge, help); }
  void counter(const char* name, const char* help) { family(name, MetricType::Counter, help); }
  // A sample of the family begun last.
  void sample(const Labels& labels, double value);
  void sample(const Labels& labels, int64_t value);

  const std::string& text() const { return text_; }

 private:
  void sampleText(const Labels& labels, const std::string& value);

  std::string name_;
  std::string text_;
};

}  // namespace exporter
