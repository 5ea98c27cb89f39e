// pylix_probe: shows what pylix.dll reports, one family at a time.
#pragma once

#include <cstdint>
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

// Numbers from the command line; UsageError when `text` is not one.
uint32_t ParseUnsigned(const std::string& text);
int32_t ParseSigned(const std::string& text);

// A raw reading as its value in unit: `raw` / `divisor`, with as many
// decimals as the divisor has zeros (a divisor of 1000 gives three).
std::string Scaled(int32_t raw, int32_t divisor, const std::string& unit);

// Each family shows its data, and may take a command (arguments after the
// family's name); a command shows the result itself.
void ShowFans();
void FanCommand(const Arguments& arguments);
void ShowItems();
void ItemCommand(const Arguments& arguments);
void ShowSensors();
void SensorCommand(const Arguments& arguments);
void ShowCpu();
void ShowOc();
void OcCommand(const Arguments& arguments);
void ShowKick();
void KickCommand(const Arguments& arguments);
void ShowFeatures();
void FeatureCommand(const Arguments& arguments);

}  // namespace probe
