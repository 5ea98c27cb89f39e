// A strict JSON reader for checking what the probe and the recorder write:
// nlohmann's parser (RFC 8259), with the document restricted to ASCII (the
// writers escape everything else) and duplicate keys refused (they promise
// one member per key).
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace probe_test {

using JsonValue = nlohmann::ordered_json;

// The document in `text`, or nothing with `error` saying where it goes wrong.
std::optional<JsonValue> ParseJson(const std::string& text, std::string* error);

// The value at `path` (member keys and array indexes joined by '/'), or null
// when there is none.
const JsonValue* At(const JsonValue& document, const std::string& path);

}  // namespace probe_test
