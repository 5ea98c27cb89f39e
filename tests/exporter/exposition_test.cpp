// The exposition format as Prometheus reads it: label values escaped, and the
// health metrics for a read that succeeded, failed or did not finish.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "pylix.h"
#include "tools/exporter/exposition.h"

namespace {

using exporter::EscapeLabelValue;
using exporter::Health;
using exporter::Reading;
using exporter::RenderMetrics;

// Builds readings by hand and renders them to text, so no board or DLL call is involved. One
// helper makes a successful reading that both render tests start from: the first shows its values,
// the second adds a failure or withholds the reading and expects the values gone. The health
// record only points to the reading, so the reading must outlive the render. Lines are compared
// whole, which makes escaping, labels and values count exactly.
struct Escape {
  const char* name;
  std::string raw;
  std::string escaped;
};

void PrintTo(const Escape& escape, std::ostream* out) { *out << escape.name; }

class EscapeLabelValueTest : public ::testing::TestWithParam<Escape> {};

TEST_P(EscapeLabelValueTest, EscapesBackslashQuoteAndLineFeedOnly) {
  EXPECT_EQ(EscapeLabelValue(GetParam().raw), GetParam().escaped);
}

// Mixed holds a backslash, a quote and a line feed, three characters that become six. It catches
// escaping in separate passes in the wrong order: if backslashes came last, those just added for
// the quote and line feed would be doubled.
INSTANTIATE_TEST_SUITE_P(
    Values, EscapeLabelValueTest,
    ::testing::Values(Escape{"Plain", "CPU Package", "CPU Package"},
                      Escape{"Backslash", "C:\\fan", "C:\\\\fan"},
                      Escape{"Quote", "say \"hi\"", "say \\\"hi\\\""},
                      Escape{"LineFeed", "two\nlines", "two\\nlines"},
                      Escape{"Mixed", "\\\"\n", "\\\\\\\"\\n"},
                      Escape{"OthersAsTheyAre", "tab\tcr\r{}=,", "tab\tcr\r{}=,"},
                      Escape{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<Escape>& param) { return param.param.name; });

// Takes the length from the lead byte, then wants the top bits 10 in each byte after it. For C3
// A9, C3 >> 5 is 6, so the length is 2, and A9 >> 6 is 2, so it passes.
bool ValidUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    // Where char is signed, a byte from 0x80 up would be negative and pass for ASCII in the
    // comparison below.
    const unsigned char lead = text[i];
    const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3
                                          : (lead >> 3) == 30 ? 4 : 0;
    // Length 0 marks a byte that cannot lead; going on with it would never advance i. The second
    // test keeps the inner loop inside the text.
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
  // An int counter, because an unsigned char could never exceed 0xFF and the loop would not end.
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const std::string converted = exporter::Utf8FromCodePage(std::string("t") + char(byte));
    // The "t" takes one byte, so more than 2 means the other character took at least two; a plain
    // "?" put in its place would give just 2.
    EXPECT_TRUE(ValidUtf8(converted) && converted.size() > 2) << "byte " << byte;
  }
}

// Matches a whole line; the second search covers the first line of the text, which has no line
// feed before it.
bool Has(const std::string& text, const std::string& line) {
  return text.find("\n" + line + "\n") != std::string::npos || text.rfind(line + "\n", 0) == 0;
}

// The two items take opposite paths: item 0 has a value from the sensor block and so no read
// result, item 1 was called on its own and gave a result but no value. The quote and backslash in
// the first name carry the escaping through to the labels.
Reading Succeeded() {
  Reading reading;
  reading.lists.push_back({"items", 2, {"Fan \"A\"\\1", "CPU Clock"}});
  exporter::Item fromBlock;
  fromBlock.number = 0;
  fromBlock.name = "Fan \"A\"\\1";
  fromBlock.supported = true;
  fromBlock.valueRead = true;
  fromBlock.fromSensorBlock = true;
  fromBlock.value = 1200;
  exporter::Item called;
  called.number = 1;
  called.name = "CPU Clock";
  called.valueRead = false;
  called.result = 0;
  reading.items = {fromBlock, called};
  // The top bit is set so that a signed conversion would show: the text must say 2147483649, not a
  // negative number.
  reading.statusWord = 0x80000001u;
  return reading;
}

TEST(RenderMetrics, ASucceededReadGivesUpAndTheItemsWithEscapedNames) {
  const Reading reading = Succeeded();
  Health health;
  health.reading = &reading;
  const std::string text = RenderMetrics(health, {});
  EXPECT_TRUE(Has(text, "pylix_up 1")) << text;
  EXPECT_EQ(text.find("pylix_last_failure_info{"), std::string::npos) << text;
  EXPECT_TRUE(Has(text, "pylix_item_value{item=\"0\",name=\"Fan \\\"A\\\"\\\\1\"} 1200")) << text;
  EXPECT_TRUE(Has(text, "pylix_item_supported{item=\"0\",name=\"Fan \\\"A\\\"\\\\1\"} 1")) << text;
  // Support was left unset for this item, and it still gets a sample, with 0.
  EXPECT_TRUE(Has(text, "pylix_item_supported{item=\"1\",name=\"CPU Clock\"} 0")) << text;
  // An item whose read gave no value has no value sample, only its result.
  EXPECT_EQ(text.find("pylix_item_value{item=\"1\""), std::string::npos) << text;
  EXPECT_TRUE(Has(text, "pylix_item_read_result{item=\"1\",name=\"CPU Clock\"} 0")) << text;
  EXPECT_EQ(text.find("pylix_item_read_result{item=\"0\""), std::string::npos) << text;
  EXPECT_TRUE(Has(text, "pylix_sensor_status_word 2147483649")) << text;
  EXPECT_TRUE(Has(text, "pylix_layouts_decoded 0")) << text;
}

struct Down {
  const char* name;
  bool finished;  // The read finished (and failed); else it is still running.
  ULONG_PTR kind;
  DWORD hr;
  const char* infoLine;
};

void PrintTo(const Down& down, std::ostream* out) { *out << down.name; }

class DownTest : public ::testing::TestWithParam<Down> {};

TEST_P(DownTest, GivesUpZeroWithTheFailuresKindAndHresultAndNoValues) {
  const Down& down = GetParam();
  Reading reading = Succeeded();
  // The failure is added to a reading that still holds items and lists, so their absence from the
  // text shows that they are held back, not that there were none.
  reading.failure = exporter::PylixFailure{down.kind, down.hr, "message"};
  Health health;
  // With no reading to point to, the failure above cannot reach the text; the kind and hresult
  // must then come from the read still being in progress.
  health.reading = down.finished ? &reading : nullptr;
  health.readInProgress = !down.finished;
  // Two different numbers, so that swapped totals would show.
  health.readsTotal = 7;
  health.readFailuresTotal = 3;
  const std::string text = RenderMetrics(health, {});
  EXPECT_TRUE(Has(text, "pylix_up 0")) << text;
  EXPECT_TRUE(Has(text, down.infoLine)) << text;
  // The TYPE lines must be there whether or not a metric has samples, here and for the process
  // metrics below.
  EXPECT_TRUE(Has(text, "# TYPE pylix_last_failure_info gauge")) << text;
  EXPECT_TRUE(Has(text, std::string("pylix_read_in_progress ") + (down.finished ? "0" : "1")));
  EXPECT_TRUE(Has(text, "pylix_reads_total 7")) << text;
  EXPECT_TRUE(Has(text, "pylix_read_failures_total 3")) << text;
  EXPECT_EQ(text.find("pylix_item_value{"), std::string::npos) << text;
  EXPECT_EQ(text.find("pylix_list_entry_info{"), std::string::npos) << text;
  EXPECT_TRUE(Has(text, "# TYPE process_open_fds gauge")) << text;
}

// NotReady and StillReading share an hresult, so the kind alone tells them apart. The zeros of
// StillReading are not expected anywhere in the text.
INSTANTIATE_TEST_SUITE_P(
    Failures, DownTest,
    ::testing::Values(
        Down{"NotReady", true, PYLIX_FAILURE_NOT_READY, 0x800705B4,
             "pylix_last_failure_info{kind=\"not_ready\",hresult=\"0x800705B4\"} 1"},
        Down{"Automation", true, PYLIX_FAILURE_AUTOMATION, 0x800706BA,
             "pylix_last_failure_info{kind=\"automation\",hresult=\"0x800706BA\"} 1"},
        Down{"Contract", true, PYLIX_FAILURE_CONTRACT, 0x80070057,
             "pylix_last_failure_info{kind=\"contract\",hresult=\"0x80070057\"} 1"},
        Down{"StillReading", false, 0, 0,
             "pylix_last_failure_info{kind=\"timeout\",hresult=\"0x800705B4\"} 1"}),
    [](const ::testing::TestParamInfo<Down>& param) { return param.param.name; });

}  // namespace
