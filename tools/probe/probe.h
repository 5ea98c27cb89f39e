// pylix_probe: shows what pylix.dll reports, one family at a time.
#pragma once

#include <string>
#include <vector>

namespace probe {

using Arguments = std::vector<std::string>;

// printf into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A table printed with aligned columns under a title.
class Table {
 public:
  explicit Table(std::vector<std::string> headings) : headings_(std::move(headings)) {}
  void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
  void print(const std::string& title) const;

 private:
  std::vector<std::string> headings_;
  std::vector<std::vector<std::string>> rows_;
};

// Thrown for a command line that a family does not understand.
struct UsageError {
  std::string message;
};

// Each family shows its data, and may take a command (arguments after the
// family's name); a command shows the result itself.
void ShowFans();
void FanCommand(const Arguments& arguments);
void ShowFeatures();
void FeatureCommand(const Arguments& arguments);

}  // namespace probe
