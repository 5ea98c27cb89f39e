// A strict JSON reader for checking what the probe writes: the grammar of
// RFC 8259, restricted to ASCII (the probe escapes everything else), with
// duplicate keys refused (the probe promises one member per key).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace probe_test {

struct JsonValue {
  enum class Type { Null, Boolean, Number, String, Array, Object };
  Type type = Type::Null;
  bool boolean = false;
  double number = 0;
  std::string text;  // A string's value, its escapes decoded (\u as UTF-8).
  std::vector<JsonValue> elements;
  std::vector<std::pair<std::string, JsonValue>> members;

  // The value at `path`: member keys and array indexes joined by '/'; null
  // when there is none.
  const JsonValue* at(const std::string& path) const;
  std::vector<std::string> keys() const;
};

// The document in `text`, or nothing with `error` saying where it goes wrong.
std::optional<JsonValue> ParseJson(const std::string& text, std::string* error);

const char* TypeName(JsonValue::Type type);

}  // namespace probe_test
