/*
 * Reads text into an ordered JSON document under two rules beyond the grammar, ASCII bytes and no
 * repeated keys, and looks values up in it by path. A scan of the bytes comes first, then the
 * parser runs with a callback that gathers the keys of the objects still open. A refusal gives an
 * empty result and puts its reason in the error string.
 */
#include "tests/probe/json_checker.h"

#include <set>
#include <vector>

namespace probe_test {

std::optional<JsonValue> ParseJson(const std::string& text, std::string* error) {
  for (size_t i = 0; i < text.size(); ++i) {
    // nlohmann's reader takes a NUL for the end of the text.
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80 || byte == 0) {
      *error = (byte ? "non-ASCII byte at offset " : "NUL at offset ") + std::to_string(i);
      return std::nullopt;
    }
  }
  // The keys of each object being read, innermost last.
  std::vector<std::set<std::string>> open;
  std::string duplicate;
  const auto refuseDuplicates = [&](int, JsonValue::parse_event_t event, JsonValue& parsed) {
    if (event == JsonValue::parse_event_t::object_start) open.emplace_back();
    if (event == JsonValue::parse_event_t::object_end) open.pop_back();
    if (event == JsonValue::parse_event_t::key &&
        !open.back().insert(parsed.get<std::string>()).second) {
      if (duplicate.empty()) duplicate = parsed.get<std::string>();
    }
    // Keeping the value lets the parse run on after a duplicate, so a syntax error further along
    // is reported instead of it.
    return true;
  };
  try {
    JsonValue document = JsonValue::parse(text, refuseDuplicates);
    if (!duplicate.empty()) {
      *error = "duplicate key \"" + duplicate + "\"";
      return std::nullopt;
    }
    return document;
  } catch (const JsonValue::parse_error& failure) {
    *error = failure.what();
    return std::nullopt;
  }
}

const JsonValue* At(const JsonValue& document, const std::string& path) {
  const JsonValue* at = &document;
  size_t start = 0;
  // A trailing slash still makes a step: for "a/" start becomes 2, the size, and substr gives the
  // empty key.
  while (at && start <= path.size()) {
    const size_t slash = path.find('/', start);
    const std::string step =
        path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (at->is_object()) {
      const auto found = at->find(step);
      at = found == at->end() ? nullptr : &*found;
    } else if (at->is_array() && !step.empty() &&
               step.find_first_not_of("0123456789") == std::string::npos &&
               std::stoul(step) < at->size()) {
      at = &(*at)[std::stoul(step)];
    } else {
      at = nullptr;
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return at;
}

}  // namespace probe_test
