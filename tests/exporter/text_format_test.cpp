// The text exposition format as Prometheus reads it: label values and HELP
// escaped, names as UTF-8, values spelled as the format spells them, and a
// family's HELP and TYPE before its samples.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include "tools/exporter/text_format.h"

namespace {

using exporter::EscapeHelp;
using exporter::EscapeLabelValue;
using exporter::FormatValue;
using exporter::MetricWriter;

struct Escape {
  const char* name;
  std::string raw;
  std::string label;  // As a label value.
  std::string help;   // As HELP text.
};

// GoogleTest finds this by argument-dependent lookup, so a failing case shows its name rather than
// a dump of the struct's bytes.
void PrintTo(const Escape& escape, std::ostream* out) { *out << escape.name; }

class EscapeTest : public ::testing::TestWithParam<Escape> {};

// The quote is where the two escapers part: a label value stands between quotes, so a bare one
// would end it early, while HELP text runs to the end of its line.
TEST_P(EscapeTest, LabelValuesEscapeBackslashQuoteAndLineFeedHelpOnlyBackslashAndLineFeed) {
  EXPECT_EQ(EscapeLabelValue(GetParam().raw), GetParam().label);
  EXPECT_EQ(EscapeHelp(GetParam().raw), GetParam().help);
}

// In Mixed, three raw characters become six as a label (each gains a backslash) but five as HELP,
// where the quote stays bare. An escaper that handled backslashes last would double the ones it
// had just added. The names become part of the test names, so they must be unique and hold no
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Values, EscapeTest,
    ::testing::Values(Escape{"Plain", "CPU Package", "CPU Package", "CPU Package"},
                      Escape{"Backslash", "C:\\fan", "C:\\\\fan", "C:\\\\fan"},
                      Escape{"Quote", "say \"hi\"", "say \\\"hi\\\"", "say \"hi\""},
                      Escape{"LineFeed", "two\nlines", "two\\nlines", "two\\nlines"},
                      Escape{"Mixed", "\\\"\n", "\\\\\\\"\\n", "\\\\\"\\n"},
                      Escape{"OthersAsTheyAre", "tab\tcr\r{}=,", "tab\tcr\r{}=,", "tab\tcr\r{}=,"},
                      Escape{"Empty", "", "", ""}),
    [](const ::testing::TestParamInfo<Escape>& param) { return param.param.name; });

// Checks the form only, one sequence per turn: the lead byte, the length it announces and its
// continuation bytes. Empty text is valid.
bool ValidUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    // Unsigned, because in a signed char every byte from 0x80 up is negative and would pass as
    // ASCII below.
    const unsigned char lead = text[i];
    // The shifts leave only the lead's marker bits: 0xC3 >> 5 is 6, two bytes; 0xE2 >> 4 is 14,
    // three; 0xF0 >> 3 is 30, four. A stray continuation byte such as 0x80 matches none and gives
    // 0.
    const size_t length = lead < 0x80         ? 1
                          : (lead >> 5) == 6  ? 2
                          : (lead >> 4) == 14 ? 3
                          : (lead >> 3) == 30 ? 4
                                              : 0;
    // Length 0 has to stop here, or i would never advance. The second test keeps the inner loop
    // from reading past a sequence cut short.
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return false;
    }
    i += length;
  }
  return true;
}

TEST(Utf8FromCodePage, KeepsAsciiAndGivesValidUtf8ForEveryOtherByte) {
  EXPECT_EQ(exporter::Utf8FromCodePage("+3.3V \"Vcore\""), "+3.3V \"Vcore\"");
  // The counter is an int, since an unsigned char could never pass 0xFF and end the loop.
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const std::string converted = exporter::Utf8FromCodePage(std::string("t") + char(byte));
    // More than two bytes means that the high byte became a multi-byte sequence. A plain "?" in
    // its place would be valid UTF-8 too, but "t?" has only two.
    EXPECT_TRUE(ValidUtf8(converted) && converted.size() > 2) << "byte " << byte;
  }
}

struct Number {
  const char* name;
  double value;
  const char* text;
};

void PrintTo(const Number& number, std::ostream* out) { *out << number.name; }

class FormatValueTest : public ::testing::TestWithParam<Number> {};

TEST_P(FormatValueTest, SpellsTheValueAsTheFormatDoes) {
  EXPECT_EQ(FormatValue(GetParam().value), GetParam().text);
}

// Ten significant digits are kept: 1234567.891 has exactly ten and stays whole, while 12345678901
// has eleven, so it is rounded and turns to an exponent, its trailing zero dropped. A NaN's sign
// must not show.
INSTANTIATE_TEST_SUITE_P(
    Values, FormatValueTest,
    ::testing::Values(Number{"Zero", 0.0, "0"}, Number{"Ratio", 0.45, "0.45"},
                      Number{"Celsius", 47.25, "47.25"}, Number{"Negative", -12.5, "-12.5"},
                      Number{"Hertz", 4200000000.0, "4200000000"},
                      Number{"TenDigitsKept", 1234567.891, "1234567.891"},
                      Number{"BeyondTenDigits", 12345678901.0, "1.23456789e+10"},
                      Number{"Small", 0.000125, "0.000125"},
                      Number{"NaN", std::numeric_limits<double>::quiet_NaN(), "NaN"},
                      Number{"NegativeNaN", -std::numeric_limits<double>::quiet_NaN(), "NaN"},
                      Number{"PlusInf", std::numeric_limits<double>::infinity(), "+Inf"},
                      Number{"MinusInf", -std::numeric_limits<double>::infinity(), "-Inf"}),
    [](const ::testing::TestParamInfo<Number>& param) { return param.param.name; });

TEST(MetricWriter, WritesHelpAndTypeOnceThenEachSampleWithItsLabelsInOrder) {
  MetricWriter out;
  out.gauge("pylix_fan_speed_rpm", "A fan's speed.\nIn rpm, C:\\.");
  out.sample({{"index", "0"}, {"fan", "Fan \"A\""}}, int64_t{1180});
  out.sample({{"index", "1"}, {"fan", "B"}}, 0.5);
  out.counter("pylix_reads_total", "Reads.");
  // Without labels the braces go too. The sample takes its name from the latest gauge or counter
  // call.
  out.sample({}, int64_t{7});
  out.gauge("pylix_empty", "A family without samples keeps its HELP and TYPE.");
  EXPECT_EQ(out.text(),
            "# HELP pylix_fan_speed_rpm A fan's speed.\\nIn rpm, C:\\\\.\n"
            "# TYPE pylix_fan_speed_rpm gauge\n"
            "pylix_fan_speed_rpm{index=\"0\",fan=\"Fan \\\"A\\\"\"} 1180\n"
            "pylix_fan_speed_rpm{index=\"1\",fan=\"B\"} 0.5\n"
            "# HELP pylix_reads_total Reads.\n"
            "# TYPE pylix_reads_total counter\n"
            "pylix_reads_total 7\n"
            "# HELP pylix_empty A family without samples keeps its HELP and TYPE.\n"
            "# TYPE pylix_empty gauge\n");
}

TEST(MetricWriter, WritesWholeNumbersExactlyAndSpecialValuesAsTheFormatSpellsThem) {
  MetricWriter out;
  out.gauge("g", "h");
  // A double holds every integer only up to 2^53, and ten digits would make this 9.223372037e+18,
  // so whole numbers must not pass through FormatValue.
  out.sample({}, std::numeric_limits<int64_t>::max());
  out.sample({}, std::numeric_limits<int64_t>::min());
  // This is 2^31 + 1, which would come out as -2147483647 if cut to 32 signed bits.
  out.sample({}, int64_t{2147483649});
  out.sample({}, std::numeric_limits<double>::quiet_NaN());
  out.sample({}, -std::numeric_limits<double>::infinity());
  EXPECT_EQ(out.text(),
            "# HELP g h\n# TYPE g gauge\n"
            "g 9223372036854775807\ng -9223372036854775808\ng 2147483649\ng NaN\ng -Inf\n");
}

}  // namespace
