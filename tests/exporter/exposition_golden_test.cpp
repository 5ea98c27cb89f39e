// The whole exposition of a scripted board, read through the real pylix.dll,
// against golden texts: every metric name, label, value and their order, read
// after read (a first read, a steady one, a failed one and the one after it).
// Durations and process figures are left at 0.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/exporter/scripted_board.h"
#include "tools/exporter/collectors.h"
#include "tools/exporter/scrape.h"

namespace {

// Each read is rendered to text by the fixture, which also keeps the running totals of reads and
// failures that the text shows. The read-after-read tests join several such texts under headings
// and compare the whole with a golden text, so one reader must serve the whole sequence: its
// cached lists and records make the second read a steady one. The stop tests render a single
// failed read and look for a few lines in it.
constexpr HRESULT kServiceFailure = static_cast<HRESULT>(0x80047E57L);

const char kSimulatedLayouts[] =
#include "tests/exporter/golden/simulated_layouts.inc"
    ;
const char kRawLayouts[] =
#include "tests/exporter/golden/raw_layouts.inc"
    ;

class ExpositionGoldenTest : public ::testing::Test {
 protected:
  // One scrape's text after one more read.
  std::string readAndRender(exporter::Collectors& reader) {
    auto snapshot = std::make_shared<const exporter::Snapshot>(reader.Read());
    // A failed read counts in both totals: in the simulated sequence, where the third of four
    // reads fails, reads go 1, 2, 3, 4 and failures 0, 0, 1, 1.
    ++reads;
    if (snapshot->failure) ++failures;
    exporter::ReadOutcome outcome;
    outcome.snapshot = snapshot;
    outcome.readsTotal = reads;
    outcome.readFailuresTotal = failures;
    outcome.lastReadCalls = snapshot->calls;
    exporter::MetricWriter out;
    // Measured durations would differ from run to run and never match a golden text.
    exporter::WriteScrape(out, outcome, 0, {});
    return out.text();
  }

  void expectGolden(const std::string& actual, const char* expected, const char* name) {
    if (actual == expected) return;
    const std::string file = std::string(name) + ".actual.inc";
    // Binary mode keeps line feeds from becoming CR LF on Windows, so the file holds the text as
    // rendered.
    if (FILE* out = std::fopen(file.c_str(), "wb")) {
      // Written as a raw string literal, the form an #include in an initializer can take; the
      // delimiter lets the text hold quotes and parentheses.
      std::fprintf(out, "R\"golden(%s)golden\"\n", actual.c_str());
      std::fclose(out);
    }
    ADD_FAILURE() << name << ": " << exporter_test::FirstDifference(actual, expected)
                  << " (the whole text is in " << file << ")";
  }

  exporter_test::ScriptedBoard board;
  uint64_t reads = 0;
  uint64_t failures = 0;
};

TEST_F(ExpositionGoldenTest, SimulatedLayoutsReadAfterRead) {
  exporter::Collectors reader(tools::Layouts::Auto);
  std::string text = "# first read\n" + readAndRender(reader);
  text += "# steady read\n" + readAndRender(reader);
  board.fail("iBREEZE_GetData", kServiceFailure);
  text += "# failed read\n" + readAndRender(reader);
  // Scripting the board again lifts the failure; the read that follows is a full one, since the
  // failed read kept nothing.
  board.scriptBoard();
  text += "# read after the failure\n" + readAndRender(reader);
  expectGolden(text, kSimulatedLayouts, "simulated_layouts");
}

TEST_F(ExpositionGoldenTest, RawLayoutsReadAfterRead) {
  exporter::Collectors reader(tools::Layouts::Raw);
  std::string text = "# first read\n" + readAndRender(reader);
  text += "# steady read\n" + readAndRender(reader);
  expectGolden(text, kRawLayouts, "raw_layouts");
}

// A read that fails stops at the failing call: the calls it made tell where.
struct StopCase {
  const char* method;
  // Includes the failing call itself.
  unsigned calls;
};

class FailedReadTest : public ExpositionGoldenTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(FailedReadTest, StopsAtTheFailingCallAndSaysWhy) {
  board.fail(GetParam().method, kServiceFailure);
  // A new reader has nothing cached, so its first read goes through the full order of calls that
  // the counts rely on.
  exporter::Collectors reader(tools::Layouts::Auto);
  const std::string text = readAndRender(reader);
  // The line feeds on both sides pin the whole line, so an expected 1 does not match 17.
  EXPECT_NE(text.find("\npylix_read_calls " + std::to_string(GetParam().calls) + "\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\npylix_last_failure_info{kind=\"automation\",hresult=\"0x80047E57\"} 1\n"),
            std::string::npos)
      << text;
  // Even a failure at the last call, after the other records were read, must leave no item values
  // in the text.
  EXPECT_EQ(text.find("pylix_item_value{"), std::string::npos) << text;
}

// The counts follow the order of a full read: CPU record 1, lists 2 to 7, status word 8, sensor
// block 9 and 10, fan block 11 and 12, core 13, item supports 14 to 16, item value 17. A method
// called several times fails at its first call, so the lists stop at 2 and the supports at 14. A
// call added to or moved in a read shifts the numbers after it.
INSTANTIATE_TEST_SUITE_P(
    Calls, FailedReadTest,
    ::testing::Values(StopCase{"iCPU_GetCpuStaticInfo", 1}, StopCase{"iGetList", 2},
                      StopCase{"iSENSOR_GetStatus", 8}, StopCase{"iSENSOR_GetData", 9},
                      StopCase{"iBREEZE_GetData", 11}, StopCase{"iCPU_GetCpuDynamicInfo", 13},
                      StopCase{"iCheckItemSupport", 14}, StopCase{"iGetItemData", 17}),
    [](const ::testing::TestParamInfo<StopCase>& param) {
      // Drops the leading "i" from the method name for the test's name.
      return std::string(param.param.method).substr(1);
    });

}  // namespace
