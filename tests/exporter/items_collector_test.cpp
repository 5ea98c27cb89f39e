// Lists and items through the real pylix.dll against the scripted board: its
// metrics against the golden text, an item without a value, names escaped,
// the values that come with the sensor records, and the support read once.
#include <gtest/gtest.h>

#include <string>

#include "tests/exporter/scripted_board.h"
#include "tools/exporter/collectors.h"

namespace {

using exporter::Collectors;
using exporter_test::PartText;
using tools::Layouts;

// Reads the scripted board through Collectors, takes the "items" part out of the metrics text with
// PartText, and checks its lines or the number of calls the read cost. A test first scripts names,
// answers or failures on the fixture's board, then reads, then asks for the counts, which are
// those of the latest read and not a running total. The golden text is compiled in from the
// included file, which therefore has to hold string literals and nothing else.
const char kGolden[] =
#include "tests/exporter/golden/items.inc"
    ;

bool Has(const std::string& text, const std::string& line) {
  return text.find("\n" + line + "\n") != std::string::npos || text.rfind(line + "\n", 0) == 0;
}

class ItemsCollectorTest : public ::testing::Test {
 protected:
  // New collectors for each call, so each is a first read that remembers nothing of the one
  // before. A test about what is kept between reads needs collectors of its own.
  std::string itemsOfOneRead(Layouts layouts) {
    Collectors collectors(layouts);
    return PartText(collectors.Read(), "items");
  }

  exporter_test::ScriptedBoard board;
};

TEST_F(ItemsCollectorTest, WritesTheListsItemsAndStatusWordOfTheBoard) {
  // The two heading lines are the test's own and must stand in the golden file too.
  const std::string text = "# simulated layouts\n" + itemsOfOneRead(Layouts::Auto) +
                           "# raw layouts\n" + itemsOfOneRead(Layouts::Raw);
  exporter_test::ExpectGolden(text, kGolden, "items");
}

TEST_F(ItemsCollectorTest, AnItemWhoseReadGivesNoValueHasOnlyItsResult) {
  testing_support::ScriptedAnswer noValue;
  noValue.result = testing_support::Variant::Int(0);
  // Reaches item 2 alone: with decoded layouts items 0 and 1 take their values from the sensor
  // records, so item 0 still shows 47250 below.
  board.fake().script("iGetItemData", noValue);
  const std::string text = itemsOfOneRead(Layouts::Auto);
  EXPECT_EQ(text.find("pylix_item_value{item=\"2\""), std::string::npos) << text;
  EXPECT_TRUE(Has(text, "pylix_item_read_result{item=\"2\",name=\"CPU Clock\"} 0")) << text;
  EXPECT_TRUE(Has(text, "pylix_item_value{item=\"0\",name=\"CPU Package\"} 47250")) << text;
}

TEST_F(ItemsCollectorTest, NamesAreEscapedInEveryLabel) {
  // A quote, a backslash and a line feed, the three characters that the metrics text format
  // escapes in a label value. The same names serve as list entries and as items, so both kinds of
  // label are checked.
  board.scriptNames({"Fan \"A\"\\1", "two\nlines"});
  const std::string text = itemsOfOneRead(Layouts::Raw);
  EXPECT_TRUE(
      Has(text, "pylix_list_entry_info{list=\"fans\",index=\"0\",name=\"Fan \\\"A\\\"\\\\1\"} 1"))
      << text;
  EXPECT_TRUE(Has(text, "pylix_item_supported{item=\"1\",name=\"two\\nlines\"} 1")) << text;
  EXPECT_TRUE(Has(text, "pylix_item_value{item=\"0\",name=\"Fan \\\"A\\\"\\\\1\"} 4150")) << text;
}

TEST_F(ItemsCollectorTest, ValuesThatCameWithTheSensorRecordsNeedNoCallOfTheirOwn) {
  itemsOfOneRead(Layouts::Auto);
  EXPECT_EQ(board.callsOf("iGetItemData"), 1) << "items 0 and 1 are sensors 0 and 1";
  itemsOfOneRead(Layouts::Raw);
  // Raw layouts give no decoded sensor values, so each of the three items needs its own call.
  EXPECT_EQ(board.callsOf("iGetItemData"), 3);
  // Item 1 is not named as sensor 1 is: its value is its own.
  board.scriptNames({"CPU Package", "+5V", "CPU Clock"});
  const std::string text = itemsOfOneRead(Layouts::Auto);
  // Items 1 and 2 are asked for; item 0 still has its sensor's name and needs no call.
  EXPECT_EQ(board.callsOf("iGetItemData"), 2);
  EXPECT_TRUE(Has(text, "pylix_item_value{item=\"1\",name=\"+5V\"} 4150")) << text;
  EXPECT_TRUE(Has(text, "pylix_item_read_result{item=\"1\",name=\"+5V\"} 1")) << text;
}

// Every other read is a full one here, which reads the item list again.
TEST_F(ItemsCollectorTest, SupportIsReadAgainOnlyWhenTheItemListChangesOrAReadFailed) {
  // Kept for the whole test, since the support it remembers is what is tested. The 2 makes reads
  // 1, 3 and 5 the full ones.
  Collectors collectors(Layouts::Auto, exporter::BoardCollectors(), 2);
  struct Step {
    const char* what;
    int supportCalls;
  };
  auto read = [&](const Step& step) {
    SCOPED_TRACE(step.what);
    collectors.Read();
    EXPECT_EQ(board.callsOf("iCheckItemSupport"), step.supportCalls);
  };
  read({"first read", 3});
  read({"steady read", 0});
  board.scriptNames({"CPU Package", "+12V", "CPU Clock", "CPU Load"});
  // One call for each of the four names now in the list.
  read({"a longer list, in a full read", 4});
  read({"steady again", 0});
  board.fail("iGetItemData", static_cast<HRESULT>(0x80047E57L));
  read({"failed read", 0});
  // Puts the board's three items and its working answers back, hence 3 calls below and not 4.
  board.scriptBoard();
  read({"after the failure", 3});
}

}  // namespace
