// The Prometheus text exposition format (version 0.0.4): what a scrape of
// /metrics answers.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/exporter/board.h"

namespace exporter {

constexpr const char* kExpositionContentType = "text/plain; version=0.0.4; charset=utf-8";

using Labels = std::vector<std::pair<const char*, std::string>>;

// A label value as the format wants it: backslash, double quote and line feed
// escaped.
std::string EscapeLabelValue(const std::string& value);

// 8-bit text in the system's code page (how the service's names come) as UTF-8.
std::string Utf8FromCodePage(const std::string& text);

// Writes metric families: HELP and TYPE once per family, then its samples.
class Exposition {
 public:
  void family(const char* name, const char* type, const char* help);
  void sample(const Labels& labels, double value);
  void sample(const Labels& labels, int64_t value);
  const std::string& text() const { return text_; }

 private:
  void sampleText(const Labels& labels, const std::string& value);
  std::string name_;
  std::string text_;
};

// The exporter's own state at a scrape.
struct Health {
  // The read this scrape answers with; null when the read it waited for did
  // not finish within the wait (or none has finished yet).
  const Reading* reading = nullptr;
  bool readInProgress = false;
  double scrapeSeconds = 0;
  uint64_t readsTotal = 0;
  uint64_t readFailuresTotal = 0;
  // The last read that finished, whether or not this scrape answers with it.
  double lastReadSeconds = 0;
  unsigned lastReadCalls = 0;
};

// The exporter process's own figures.
struct ProcessFigures {
  double residentBytes = 0;
  double privateBytes = 0;
  double handles = 0;
  double cpuSeconds = 0;
  double startTimeSeconds = 0;
};

// The whole answer of one scrape.
std::string RenderMetrics(const Health& health, const ProcessFigures& process);

}  // namespace exporter
