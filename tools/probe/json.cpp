#include <windows.h>

#include <cinttypes>

#include "tools/probe/probe.h"

namespace probe {
namespace {

// The service's texts are 8-bit in the system's code page. Decoding them and
// escaping every non-ASCII character keeps the document valid UTF-8 (plain
// ASCII, in fact) whatever bytes a record holds.
std::wstring Decoded(const std::string& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  std::wstring wide(text.size(), L'\0');
  const int length = ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, &wide[0], size);
  if (length > 0) {
    wide.resize(length);
    return wide;
  }
  // Not decodable in this code page: take each byte as its own character.
  for (size_t i = 0; i < text.size(); ++i) wide[i] = static_cast<unsigned char>(text[i]);
  return wide;
}

struct Escape {
  wchar_t character;
  const char* text;
};

const Escape kEscapes[] = {{L'"', "\\\""}, {L'\\', "\\\\"}, {L'\b', "\\b"}, {L'\f', "\\f"},
                           {L'\n', "\\n"}, {L'\r', "\\r"},  {L'\t', "\\t"}};

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (const wchar_t unit : Decoded(text)) {
    const Escape* escape = nullptr;
    for (const Escape& candidate : kEscapes) {
      if (candidate.character == unit) escape = &candidate;
    }
    if (escape) {
      out += escape->text;
    } else if (unit >= 0x20 && unit < 0x7F) {
      out += static_cast<char>(unit);
    } else {
      out += Format("\\u%04x", static_cast<unsigned>(unit));  // UTF-16 units, as JSON wants.
    }
  }
  return out + "\"";
}

}  // namespace

std::string DecimalText(int64_t raw, int32_t divisor) {
  int decimals = 0;
  for (int32_t d = divisor; d >= 10; d /= 10) ++decimals;
  if (divisor <= 0) return Format("%" PRId64, raw);
  return Format("%.*f", decimals, static_cast<double>(raw) / divisor);
}

Json Json::Number(int64_t value) { return Json(Kind::Scalar, Format("%" PRId64, value)); }

Json Json::Decimal(int64_t raw, int32_t divisor) {
  return Json(Kind::Scalar, DecimalText(raw, divisor));
}

Json Json::String(const std::string& text) { return Json(Kind::Scalar, Quoted(text)); }

Json& Json::add(Json element) {
  members_.emplace_back(std::string(), std::move(element));
  return *this;
}

Json& Json::set(const std::string& key, Json value) {
  member(key) = std::move(value);
  return *this;
}

Json& Json::member(const std::string& key) {
  for (auto& entry : members_) {
    if (entry.first == key) return entry.second;
  }
  members_.emplace_back(key, Object());
  return members_.back().second;
}

Json& Json::merge(const Json& other) {
  for (const auto& entry : other.members_) set(entry.first, entry.second);
  return *this;
}

std::string Json::dump(int indent) const {
  std::string out;
  write(out, indent, 0);
  return out;
}

void Json::write(std::string& out, int indent, int depth) const {
  if (kind_ == Kind::Scalar) {
    out += scalar_;
    return;
  }
  const bool object = kind_ == Kind::Object;
  out += object ? '{' : '[';
  const std::string inner = indent ? "\n" + std::string((depth + 1) * indent, ' ') : "";
  for (size_t i = 0; i < members_.size(); ++i) {
    out += (i ? "," : "") + inner;
    if (object) out += Quoted(members_[i].first) + (indent ? ": " : ":");
    members_[i].second.write(out, indent, depth + 1);
  }
  if (indent && !members_.empty()) out += "\n" + std::string(depth * indent, ' ');
  out += object ? '}' : ']';
}

}  // namespace probe
