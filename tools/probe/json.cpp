#include <windows.h>

#include <cinttypes>

#include "tools/probe/probe.h"

namespace probe {
namespace {

// The service's texts are 8-bit in the system's code page: decoded, and held
// as UTF-8, which the writer escapes to ASCII, so the document reads the same
// whatever bytes a record holds.
std::string Utf8(const std::string& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  std::wstring wide(text.size(), L'\0');
  const int length = ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, &wide[0], size);
  if (length > 0) {
    wide.resize(length);
  } else {
    // Not decodable in this code page: take each byte as its own character.
    for (size_t i = 0; i < text.size(); ++i) wide[i] = static_cast<unsigned char>(text[i]);
  }
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                          nullptr, 0, nullptr, nullptr);
  std::string utf8(bytes > 0 ? bytes : 0, '\0');
  if (bytes > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0], bytes,
                          nullptr, nullptr);
  }
  return utf8;
}

}  // namespace

std::string DecimalText(int64_t raw, int32_t divisor) {
  int decimals = 0;
  for (int32_t d = divisor; d >= 10; d /= 10) ++decimals;
  if (divisor <= 0) return Format("%" PRId64, raw);
  return Format("%.*f", decimals, static_cast<double>(raw) / divisor);
}

Json Json::Decimal(int64_t raw, int32_t divisor) {
  if (divisor <= 1) return Number(raw);
  return Json(static_cast<double>(raw) / divisor);
}

Json Json::String(const std::string& text) { return Json(Utf8(text)); }

Json& Json::add(Json element) {
  value_.push_back(std::move(element.value_));
  return *this;
}

Json& Json::set(const std::string& key, Json value) {
  value_[Utf8(key)] = std::move(value.value_);
  return *this;
}

Json& Json::member(const std::string& key) {
  nlohmann::ordered_json& found = value_[Utf8(key)];
  if (found.is_null()) found = nlohmann::ordered_json::object();
  // A Json is its value and nothing else, so the member can stand for one.
  static_assert(sizeof(Json) == sizeof(nlohmann::ordered_json), "Json holds only its value");
  return reinterpret_cast<Json&>(found);
}

Json& Json::merge(const Json& other) {
  for (const auto& entry : other.value_.items()) value_[entry.key()] = entry.value();
  return *this;
}

std::string Json::dump(int indent) const {
  return value_.dump(indent > 0 ? indent : -1, ' ', true);
}

}  // namespace probe
