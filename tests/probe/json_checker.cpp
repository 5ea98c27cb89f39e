#include "tests/probe/json_checker.h"

#include <cstdlib>
#include <cstring>

namespace probe_test {
namespace {

class Reader {
 public:
  explicit Reader(const std::string& text) : text_(text) {}

  std::optional<JsonValue> document(std::string* error) {
    JsonValue value;
    skipSpace();
    bool read = readValue(value, 0);
    skipSpace();
    if (!read || position_ != text_.size()) {
      if (error) {
        *error = (problem_.empty() ? "unexpected text" : problem_) + " at offset " +
                 std::to_string(position_);
      }
      return std::nullopt;
    }
    return value;
  }

 private:
  bool fail(const char* problem) {
    if (problem_.empty()) problem_ = problem;
    return false;
  }
  bool atEnd() const { return position_ >= text_.size(); }
  char peek() const { return atEnd() ? '\0' : text_[position_]; }
  void skipSpace() {
    while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\r' || peek() == '\n')) {
      ++position_;
    }
  }
  bool literal(const char* word) {
    const size_t length = std::strlen(word);
    if (text_.compare(position_, length, word) != 0) return fail("unknown word");
    position_ += length;
    return true;
  }
  bool digits() {
    const size_t start = position_;
    while (!atEnd() && text_[position_] >= '0' && text_[position_] <= '9') ++position_;
    return position_ > start || fail("digit expected");
  }

  bool readValue(JsonValue& value, int depth) {
    if (depth > 64) return fail("nested too deeply");
    switch (peek()) {
      case '{':
        return readObject(value, depth);
      case '[':
        return readArray(value, depth);
      case '"':
        value.type = JsonValue::Type::String;
        return readString(value.text);
      case 't':
        value.type = JsonValue::Type::Boolean;
        value.boolean = true;
        return literal("true");
      case 'f':
        value.type = JsonValue::Type::Boolean;
        return literal("false");
      case 'n':
        value.type = JsonValue::Type::Null;
        return literal("null");
      default:
        return readNumber(value);
    }
  }

  bool readNumber(JsonValue& value) {
    const size_t start = position_;
    if (peek() == '-') ++position_;
    if (peek() == '0') {
      ++position_;
    } else if (!digits()) {
      return fail("value expected");
    }
    if (peek() == '.') {
      ++position_;
      if (!digits()) return false;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++position_;
      if (peek() == '+' || peek() == '-') ++position_;
      if (!digits()) return false;
    }
    value.type = JsonValue::Type::Number;
    value.number = std::strtod(text_.substr(start, position_ - start).c_str(), nullptr);
    return true;
  }

  bool readHex(unsigned& unit) {
    if (position_ + 4 > text_.size()) return fail("four hex digits expected");
    const std::string hex = text_.substr(position_, 4);
    if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      return fail("four hex digits expected");
    }
    unit = static_cast<unsigned>(std::strtoul(hex.c_str(), nullptr, 16));
    position_ += 4;
    return true;
  }

  static void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  bool readEscape(std::string& out) {
    const char escaped = peek();
    ++position_;
    static const char kSimple[] = "\"\"\\\\//b\bf\fn\nr\rt\t";
    for (size_t i = 0; i + 1 < sizeof kSimple; i += 2) {
      if (escaped == kSimple[i]) {
        out += kSimple[i + 1];
        return true;
      }
    }
    if (escaped != 'u') return fail("unknown escape");
    unsigned code = 0;
    if (!readHex(code)) return false;
    if (code >= 0xDC00 && code <= 0xDFFF) return fail("lone low surrogate");
    if (code >= 0xD800 && code <= 0xDBFF) {
      unsigned low = 0;
      if (text_.compare(position_, 2, "\\u") != 0) return fail("high surrogate alone");
      position_ += 2;
      if (!readHex(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return fail("high surrogate alone");
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    AppendUtf8(out, code);
    return true;
  }

  bool readString(std::string& out) {
    ++position_;  // The opening quote.
    while (true) {
      if (atEnd()) return fail("unterminated string");
      const unsigned char c = static_cast<unsigned char>(text_[position_]);
      if (c < 0x20) return fail("control character in a string");
      if (c >= 0x80) return fail("non-ASCII byte in a string");
      ++position_;
      if (c == '"') return true;
      if (c != '\\') {
        out += static_cast<char>(c);
      } else if (!readEscape(out)) {
        return false;
      }
    }
  }

  bool readArray(JsonValue& value, int depth) {
    value.type = JsonValue::Type::Array;
    ++position_;
    skipSpace();
    if (peek() == ']') {
      ++position_;
      return true;
    }
    while (true) {
      value.elements.emplace_back();
      skipSpace();
      if (!readValue(value.elements.back(), depth + 1)) return false;
      skipSpace();
      const char next = peek();
      ++position_;
      if (next == ']') return true;
      if (next != ',') return fail("',' or ']' expected");
    }
  }

  bool readObject(JsonValue& value, int depth) {
    value.type = JsonValue::Type::Object;
    ++position_;
    skipSpace();
    if (peek() == '}') {
      ++position_;
      return true;
    }
    while (true) {
      skipSpace();
      std::string key;
      if (peek() != '"') return fail("key expected");
      if (!readString(key)) return false;
      for (const auto& member : value.members) {
        if (member.first == key) return fail("duplicate key");
      }
      skipSpace();
      if (peek() != ':') return fail("':' expected");
      ++position_;
      skipSpace();
      value.members.emplace_back(key, JsonValue());
      if (!readValue(value.members.back().second, depth + 1)) return false;
      skipSpace();
      const char next = peek();
      ++position_;
      if (next == '}') return true;
      if (next != ',') return fail("',' or '}' expected");
    }
  }

  const std::string& text_;
  size_t position_ = 0;
  std::string problem_;
};

}  // namespace

const JsonValue* JsonValue::at(const std::string& path) const {
  const size_t slash = path.find('/');
  const std::string step = path.substr(0, slash);
  const JsonValue* next = nullptr;
  if (type == Type::Object) {
    for (const auto& member : members) {
      if (member.first == step) next = &member.second;
    }
  } else if (type == Type::Array && !step.empty() &&
             step.find_first_not_of("0123456789") == std::string::npos) {
    const size_t index = std::stoul(step);
    if (index < elements.size()) next = &elements[index];
  }
  if (!next || slash == std::string::npos) return next;
  return next->at(path.substr(slash + 1));
}

std::vector<std::string> JsonValue::keys() const {
  std::vector<std::string> names;
  for (const auto& member : members) names.push_back(member.first);
  return names;
}

std::optional<JsonValue> ParseJson(const std::string& text, std::string* error) {
  return Reader(text).document(error);
}

const char* TypeName(JsonValue::Type type) {
  static const char* const kNames[] = {"null", "boolean", "number", "string", "array", "object"};
  return kNames[static_cast<int>(type)];
}

}  // namespace probe_test
