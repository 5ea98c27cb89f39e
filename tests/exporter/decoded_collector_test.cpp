// Sensors, fans and CPU decoded with the simulated board's layouts, through
// the real pylix.dll against the scripted board: the metrics against the
// golden text, when records are decoded at all, and the cores read.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "pylix_simulated_board.h"
#include "tests/exporter/scripted_board.h"
#include "tools/exporter/collectors.h"

namespace {

using exporter::Collectors;
using exporter_test::PartText;
using tools::Layouts;

// Each test scripts the board first, then builds a Collectors, reads once and takes the part named
// "decoded" out of the snapshot as text. The order matters: a first read takes the CPU record and
// lists from the board, while a later one may reuse what it kept. Beside the text, the tests ask
// the board how often a method was called, which shows whether records were read at all and not
// merely left out of the output.
const char kGolden[] =
#include "tests/exporter/golden/decoded.inc"
    ;

// Counts only matches that begin a line: in "a{1}\nb a{2}\n" the start "a{" is found at 0 and 7,
// but the one at 7 follows a space, so the result is 1.
size_t Lines(const std::string& text, const std::string& start) {
  size_t count = 0;
  for (size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) {
    if (at == 0 || text[at - 1] == '\n') ++count;
  }
  return count;
}

class DecodedCollectorTest : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture for each test, so what one test scripts does not reach the
  // next.
  exporter_test::ScriptedBoard board;
};

TEST_F(DecodedCollectorTest, WritesTheSensorsFansAndCpuOfTheBoard) {
  Collectors collectors(Layouts::Auto);
  exporter_test::ExpectGolden(PartText(collectors.Read(), "decoded"), kGolden, "decoded");
}

struct Decoding {
  const char* name;
  const char* cpuName;
  Layouts layouts;
  bool decoded;
};

void PrintTo(const Decoding& decoding, std::ostream* out) { *out << decoding.name; }

class DecodingTest : public DecodedCollectorTest, public ::testing::WithParamInterface<Decoding> {};

TEST_P(DecodingTest, DecodesWhereTheCpuRecordNamesTheSimulatorOrWhenTold) {
  board.scriptCpu(GetParam().cpuName, 1);
  Collectors collectors(GetParam().layouts);
  const exporter::Snapshot snapshot = collectors.Read();
  ASSERT_FALSE(snapshot.failure);
  const std::string text = PartText(snapshot, "decoded");
  EXPECT_EQ(snapshot.layoutsDecoded, GetParam().decoded);
  // Empty text stands for a snapshot without a decoded part.
  EXPECT_EQ(text.empty(), !GetParam().decoded) << text;
  // Two calls a block in a first read: one for the record count, one for the records. Undecoded,
  // the blocks must not be asked for at all.
  EXPECT_EQ(board.callsOf("iSENSOR_GetData"), GetParam().decoded ? 2 : 0);
  EXPECT_EQ(board.callsOf("iBREEZE_GetData"), GetParam().decoded ? 2 : 0);
  EXPECT_EQ(board.callsOf("iCPU_GetCpuDynamicInfo"), GetParam().decoded ? 1 : 0);
  if (GetParam().decoded) {
    // The closing quote after the 1 keeps a count such as 16 from matching.
    EXPECT_NE(
        text.find("pylix_cpu_info{name=\"" + std::string(GetParam().cpuName) + "\",cores=\"1\""),
        std::string::npos)
        << text;
  }
}

// Auto goes by the CPU name; the other two settings override it, one in each direction.
INSTANTIATE_TEST_SUITE_P(
    Layouts, DecodingTest,
    ::testing::Values(Decoding{"TheSimulator", PYLIX_SIM_CPU_NAME, Layouts::Auto, true},
                      Decoding{"AnotherProvider", "Vendor Processor", Layouts::Auto, false},
                      Decoding{"AnotherProviderTold", "Vendor Processor", Layouts::Simulated, true},
                      Decoding{"TheSimulatorToldRaw", PYLIX_SIM_CPU_NAME, Layouts::Raw, false}),
    [](const ::testing::TestParamInfo<Decoding>& param) { return param.param.name; });

TEST_F(DecodedCollectorTest, ReadsEveryCoreUpToSixtyFourAndKeepsThoseThatAnswered) {
  struct Cores {
    uint32_t count;
    int calls;
  };
  for (const Cores& cores : {Cores{3, 3}, Cores{0, 0}, Cores{1000, 64}}) {
    SCOPED_TRACE(cores.count);
    board.scriptCpu(PYLIX_SIM_CPU_NAME, cores.count);
    // A new Collectors each round makes the read a first one; a kept one could answer from the CPU
    // record of the round before.
    Collectors collectors(Layouts::Auto);
    const std::string text = PartText(collectors.Read(), "decoded");
    // The board counts from the last time it was asked, so the rounds expect 3, 0 and 64, not
    // running sums.
    EXPECT_EQ(board.callsOf("iCPU_GetCpuDynamicInfo"), cores.calls);
    EXPECT_EQ(Lines(text, "pylix_cpu_core_load_ratio{"), static_cast<size_t>(cores.calls)) << text;
  }
  // A core whose read returns other than 1 gives no values.
  testing_support::ScriptedAnswer noCore;
  noCore.result = testing_support::Variant::Int(0);
  // The reply has the full record size, so the result 0 is what rules the core out, not a short
  // buffer.
  noCore.reply = std::vector<uint8_t>(sizeof(PYLIX_SIM_CPU_DYNAMIC_INFO));
  board.fake().script("iCPU_GetCpuDynamicInfo", noCore);
  board.scriptCpu(PYLIX_SIM_CPU_NAME, 2);
  Collectors collectors(Layouts::Auto);
  const std::string text = PartText(collectors.Read(), "decoded");
  EXPECT_EQ(board.callsOf("iCPU_GetCpuDynamicInfo"), 2);
  EXPECT_EQ(Lines(text, "pylix_cpu_core_load_ratio{"), 0u) << text;
  // The metric's TYPE line stays even when no core gives a sample.
  EXPECT_NE(text.find("# TYPE pylix_cpu_core_load_ratio gauge\n"), std::string::npos) << text;
}

}  // namespace
