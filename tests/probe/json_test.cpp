// The probe's JSON output pieces, and the checker that the probe's other
// tests read its documents with.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "tests/probe/json_checker.h"
#include "tools/probe/probe.h"

namespace {

using probe::Json;
using probe_test::At;
using probe_test::JsonValue;
using probe_test::ParseJson;

// One row of the table: a value built through Json's own calls and the exact text that dump() must
// give for it. The name in `what` appears in the trace when a row fails.
struct Written {
  const char* what;
  Json value;
  std::string compact;
};

TEST(ProbeJsonTest, ValuesAreWrittenAsJson) {
  const Written cases[] = {
      {"null", Json::Null(), "null"},
      {"true", Json::Boolean(true), "true"},
      {"false", Json::Boolean(false), "false"},
      {"negative", Json::Number(-42), "-42"},
      {"above 32 bits signed", Json::Number(4294967295LL), "4294967295"},
      {"milli-units", Json::Decimal(48938, 1000), "48.938"},
      {"small negative decimal", Json::Decimal(-5, 1000), "-0.005"},
      {"hundredths", Json::Decimal(1005, 100), "10.05"},
      {"whole tenths", Json::Decimal(250, 10), "25.0"},
      {"divisor 1", Json::Decimal(7, 1), "7"},
      {"divisor 0 keeps the raw value", Json::Decimal(7, 0), "7"},
      {"plain text", Json::String("CPU Fan"), "\"CPU Fan\""},
      {"empty text", Json::String(""), "\"\""},
      {"quote and backslash", Json::String("say \"hi\" \\ ok"), "\"say \\\"hi\\\" \\\\ ok\""},
      {"control characters", Json::String("a\nb\tc\r\b\f\x01\x1f"),
       "\"a\\nb\\tc\\r\\b\\f\\u0001\\u001f\""},
      {"delete", Json::String("\x7f"), "\"\\u007f\""},
      {"empty array", Json::Array(), "[]"},
      {"empty object", Json::Object(), "{}"},
      {"nesting",
       Json::Object()
           .set("a", Json::Number(1))
           .set("b", Json::Array().add(Json::Boolean(false)).add(Json::Null())),
       "{\"a\":1,\"b\":[false,null]}"},
      {"a key set again keeps its place",
       Json::Object().set("a", Json::Number(1)).set("b", Json::Null()).set("a", Json::Number(2)),
       "{\"a\":2,\"b\":null}"},
      {"merge",
       Json::Object()
           .set("a", Json::Number(1))
           .merge(Json::Object().set("b", Json::Number(2)).set("a", Json::Number(3))),
       "{\"a\":3,\"b\":2}"},
      {"a key that needs escapes", Json::Object().set("x\"y", Json::Null()), "{\"x\\\"y\":null}"},
  };
  for (const Written& written : cases) {
    SCOPED_TRACE(written.what);
    EXPECT_EQ(written.value.dump(), written.compact);
    std::string error;
    // Reading the text back with the strict checker also tests the table itself: a row whose
    // expected text is not valid JSON, or repeats a key after a merge, fails here.
    EXPECT_TRUE(ParseJson(written.value.dump(), &error)) << error;
  }
}

TEST(ProbeJsonTest, MemberMakesMissingObjectsOnTheWay) {
  Json document = Json::Object();
  // This first call has to make both "torque" and "checkReboot". The next one must find that same
  // "torque" and add "level" behind "checkReboot", not start a new object.
  document.member("torque").member("checkReboot").set("extreme", Json::Boolean(true));
  document.member("torque").set("level", Json::Number(3));
  EXPECT_EQ(document.dump(), "{\"torque\":{\"checkReboot\":{\"extreme\":true},\"level\":3}}");
}

TEST(ProbeJsonTest, IndentedDocumentPutsEachValueOnALine) {
  const Json document = Json::Object()
                            .set("a", Json::Array().add(Json::Number(1)))
                            .set("b", Json::Object())
                            .set("c", Json::Array());
  // The indent is two spaces a level, so the 1 inside "a" stands four spaces in. Empty arrays and
  // objects stay closed on their key's line.
  EXPECT_EQ(document.dump(2), "{\n  \"a\": [\n    1\n  ],\n  \"b\": {},\n  \"c\": []\n}");
}

// Bytes above 127 are text in the system's code page: written as \u escapes
// of the characters they stand for, so the document stays ASCII.
TEST(ProbeJsonTest, TextBeyondAsciiIsEscapedAsTheCharactersOfTheCodePage) {
  for (const unsigned char byte : {0x80, 0xA9, 0xE9, 0xFF}) {
    SCOPED_TRACE(byte);
    const std::string text(1, static_cast<char>(byte));
    wchar_t character = 0;
    ASSERT_EQ(::MultiByteToWideChar(CP_ACP, 0, text.data(), 1, &character, 1), 1);
    char expected[16];
    std::snprintf(expected, sizeof expected, "\"\\u%04x\"", static_cast<unsigned>(character));
    EXPECT_EQ(Json::String(text).dump(), expected);
  }
}

TEST(ProbeJsonTest, TableGivesOneObjectPerRowAndShowsOnlyHeadedColumns) {
  // The middle column has a key but a null heading, so "unit" appears in the JSON and is left out
  // of the text. A scaled cell also differs between the two: 48938 over 1000 is the bare number
  // 48.938 in JSON and "48.938 C" in text.
  probe::Table table("Sensors", {{"#", "index"}, {nullptr, "unit"}, {"Value", "value"}});
  table.add({probe::Integer(0), probe::Word("C"), probe::Scaled(48938, 1000, "C")});
  table.add({probe::Integer(10), probe::Word("RPM"), probe::Scaled(1068, 1, "RPM")});
  EXPECT_EQ(table.json().dump(),
            "[{\"index\":0,\"unit\":\"C\",\"value\":48.938},"
            "{\"index\":10,\"unit\":\"RPM\",\"value\":1068}]");
  // The first column is as wide as its widest cell, "10", so "#" and "0" are padded by one space.
  // The last column gets no padding at its end.
  EXPECT_EQ(table.text(),
            "Sensors\n"
            "  #  Value\n"
            "  0  48.938 C\n"
            "  10 1068 RPM\n"
            "\n");
  // The table has three columns, and a row with one cell must throw instead of being filled up.
  EXPECT_THROW(table.add({probe::Integer(1)}), std::logic_error);
}

// --- The checker ------------------------------------------------------------------

TEST(ProbeJsonCheckerTest, ReadsValidDocuments) {
  std::string error;
  const auto document = ParseJson(
      " {\"a\": [1, -0.5, 2E+3, true, false, null, \"\\u00e9\\ud83d\\ude00\\/\"], \"b\": {}} ",
      &error);
  ASSERT_TRUE(document) << error;
  ASSERT_TRUE(At(*document, "a/6"));
  EXPECT_EQ(At(*document, "a/6")->get<std::string>(), "\xc3\xa9\xf0\x9f\x98\x80/");
  EXPECT_EQ(At(*document, "a/1")->get<double>(), -0.5);
  EXPECT_EQ(At(*document, "a/2")->get<double>(), 2000);
  EXPECT_TRUE(At(*document, "b")->is_object());
  // The array holds seven values, so index 7 is the first past its end. A missing member and a
  // step that is not a number in an array must give null in the same way, without throwing.
  EXPECT_EQ(At(*document, "a/7"), nullptr);
  EXPECT_EQ(At(*document, "b/x"), nullptr);
  EXPECT_EQ(At(*document, "a/x"), nullptr);
}

TEST(ProbeJsonCheckerTest, RefusesMalformedDocuments) {
  // The row with {"b":1} inside checks that the inner object's keys are dropped before the second
  // "a" is compared with the outer ones. The row of length 4 needs its explicit size: built from
  // the plain literal, the string would end at the NUL and be the valid "[1]".
  const std::string cases[] = {
      "",
      "{\"a\":1,}",
      "[1,]",
      "[01]",
      "[.5]",
      "[1.]",
      "[-]",
      "{'a':1}",
      "{\"a\" 1}",
      "{\"a\":1,\"a\":2}",
      "[{\"a\":{\"b\":1},\"a\":2}]",
      "\"tab\there\"",
      "\"\\x\"",
      "\"\\ud800\"",
      "\"\\udc00\"",
      "\"\\u12\"",
      "\"unterminated",
      "\"\xc3\xa9\"",
      "nul",
      "[1] x",
      std::string("[1]\0", 4),
      "NaN",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    std::string error;
    EXPECT_FALSE(ParseJson(text, &error));
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
