// The exporter's log: lines as logfmt and JSON readers parse them, the level
// that filters them, the board's state logged once per change, and pylix's
// message made fit for a line or a label.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pylix.h"
#include "tools/exporter/board_state_log.h"
#include "tools/exporter/guarded_call.h"
#include "tools/exporter/log.h"

namespace {

using exporter::FormatLogLine;
using exporter::LogFields;
using exporter::LogFormat;
using exporter::LogLevel;

// Each row holds what goes into FormatLogLine and the exact line it must give back. The time stamp
// is the same fixed text for every row, so whole lines can be compared. `name` also becomes the
// end of the test's name, so it has to be unique and may hold only letters, digits and
// underscores.
struct LineCase {
  const char* name;
  LogFormat format;
  LogLevel level;
  const char* message;
  LogFields fields;
  const char* line;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LineCase. Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const LineCase& line, std::ostream* out) { *out << line.name; }

class LineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineTest, IsWrittenAsItsFormatWantsIt) {
  const LineCase& c = GetParam();
  EXPECT_EQ(FormatLogLine(c.format, "2026-01-02T03:04:05.006Z", c.level, c.message, c.fields),
            c.line);
}

// In logfmt a value is quoted when it is empty or holds a space, an equals sign, a quote or a
// control character; a backslash alone, as in C:\x, leaves it bare and undoubled. JSON quotes
// every value and doubles the backslash. The UTF-8 literals are split before the C because a hex
// escape takes every hex digit that follows, and C is one.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineTest,
    ::testing::Values(
        LineCase{"LogfmtPlain",
                 LogFormat::Logfmt,
                 LogLevel::Info,
                 "serving",
                 {{"port", "9810"}},
                 "ts=2026-01-02T03:04:05.006Z level=info msg=serving port=9810"},
        LineCase{
            "LogfmtQuotesSpacesEqualsQuotesAndEmpty",
            LogFormat::Logfmt,
            LogLevel::Warn,
            "board cannot be read",
            {{"kind", "automation"}, {"message", "a \"b\" c=d"}, {"empty", ""}, {"path", "C:\\x"}},
            "ts=2026-01-02T03:04:05.006Z level=warn msg=\"board cannot be read\" kind=automation "
            "message=\"a \\\"b\\\" c=d\" empty=\"\" path=C:\\x"},
        LineCase{"LogfmtEscapesControlCharacters",
                 LogFormat::Logfmt,
                 LogLevel::Error,
                 "x",
                 {{"m", "a\nb\tc\x01"}},
                 "ts=2026-01-02T03:04:05.006Z level=error msg=x m=\"a\\nb\\tc\\u0001\""},
        LineCase{"LogfmtKeepsUtf8",
                 LogFormat::Logfmt,
                 LogLevel::Debug,
                 "x",
                 {{"m",
                   "\xC2\xB0"
                   "C"}},
                 "ts=2026-01-02T03:04:05.006Z level=debug msg=x m=\xC2\xB0"
                 "C"},
        LineCase{"Json",
                 LogFormat::Json,
                 LogLevel::Warn,
                 "board cannot be read",
                 {{"kind", "not_ready"}, {"message", "say \"why\"\\\n"}},
                 "{\"ts\":\"2026-01-02T03:04:05.006Z\",\"level\":\"warn\",\"msg\":\"board cannot "
                 "be read\","
                 "\"kind\":\"not_ready\",\"message\":\"say \\\"why\\\"\\\\\\n\"}"}),
    [](const ::testing::TestParamInfo<LineCase>& param) { return param.param.name; });

// The lines a logger passed on, without their time.
struct Captured {
  std::vector<std::string> lines;
  // The logger's sink keeps a pointer to this object, so the Captured has to outlive the logger
  // and stay where it is: declare it first, as the tests do.
  exporter::Logger logger(LogLevel threshold) {
    return exporter::Logger(threshold, LogFormat::Logfmt,
                            [this](LogLevel, const std::string& line) {
                              // Cuts after the first space, which ends the time stamp: "ts=...
                              // level=info msg=i" is kept as "level=info msg=i". This relies on
                              // logfmt putting ts first with no space in its value.
                              lines.push_back(line.substr(line.find(' ') + 1));
                            });
  }
};

// The same four calls are made at each threshold, so a row shows both what passes and what is
// dropped. The threshold itself passes: at Warn, "w" and "e" remain.
TEST(Logger, PassesOnlyLinesAtOrAboveItsLevel) {
  const struct {
    LogLevel threshold;
    std::vector<std::string> passed;
  } cases[] = {
      {LogLevel::Debug,
       {"level=debug msg=d", "level=info msg=i", "level=warn msg=w", "level=error msg=e"}},
      {LogLevel::Info, {"level=info msg=i", "level=warn msg=w", "level=error msg=e"}},
      {LogLevel::Warn, {"level=warn msg=w", "level=error msg=e"}},
      {LogLevel::Error, {"level=error msg=e"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(exporter::LogLevelName(c.threshold));
    Captured captured;
    exporter::Logger logger = captured.logger(c.threshold);
    logger.debug("d");
    logger.info("i");
    logger.warn("w");
    logger.error("e");
    EXPECT_EQ(captured.lines, c.passed);
  }
}

// Builds the outcome of one read: an empty optional, written Read({}), is a success with its
// layouts decoded, and a failure leaves them undecoded. The other figures keep their defaults.
exporter::Snapshot Read(std::optional<exporter::PylixFailure> failure) {
  exporter::Snapshot snapshot;
  snapshot.failure = std::move(failure);
  snapshot.layoutsDecoded = !snapshot.failure;
  return snapshot;
}

// Eight reads give four lines: the first success, the change to `gone`, the change to `starting`
// and the return to success. The return is worded "readable again", unlike the first success.
TEST(BoardStateLog, LogsTheFirstReadAndEachChangeOfStateOnly) {
  const exporter::PylixFailure gone{PYLIX_FAILURE_AUTOMATION, 0x800706BA,
                                    "The RPC server is unavailable."};
  // Kind and hresult equal those of `gone` and only the text differs, so this read must not count
  // as a change of state.
  const exporter::PylixFailure gone2{PYLIX_FAILURE_AUTOMATION, 0x800706BA,
                                     "another text, same failure"};
  // The carriage return and the line feed each become one space, which is why the expected message
  // has two spaces after "not ready".
  const exporter::PylixFailure starting{PYLIX_FAILURE_NOT_READY, 0x800705B4,
                                        "not ready\r\nin 30000 ms"};
  Captured captured;
  exporter::Logger logger = captured.logger(LogLevel::Info);
  exporter::BoardStateLog states(logger);
  for (const auto& read : {Read({}), Read({}), Read(gone), Read(gone2), Read(starting),
                           Read(starting), Read({}), Read({})}) {
    states.Observe(read);
  }
  EXPECT_EQ(captured.lines,
            (std::vector<std::string>{
                "level=info msg=\"board read\" layouts_decoded=1",
                "level=warn msg=\"board cannot be read\" kind=automation hresult=0x800706BA "
                "message=\"The RPC server is unavailable.\"",
                "level=warn msg=\"board cannot be read\" kind=not_ready hresult=0x800705B4 "
                "message=\"not ready  in 30000 ms\"",
                "level=info msg=\"board readable again\" layouts_decoded=1",
            }));
}

// The debug line comes before the line for the change of state. The second read changes nothing,
// so it adds its debug line only: three lines for two reads.
TEST(BoardStateLog, AtDebugEveryReadIsALine) {
  Captured captured;
  exporter::Logger logger = captured.logger(LogLevel::Debug);
  exporter::BoardStateLog states(logger);
  exporter::Snapshot read = Read({});
  read.calls = 13;
  read.seconds = 0.25;
  states.Observe(read);
  states.Observe(read);
  EXPECT_EQ(captured.lines,
            (std::vector<std::string>{"level=debug msg=read up=1 calls=13 seconds=0.25",
                                      "level=info msg=\"board read\" layouts_decoded=1",
                                      "level=debug msg=read up=1 calls=13 seconds=0.25"}));
}

// With no earlier read to compare with, a failure still counts as a change and is a warning from
// the start. Its empty message is written as a pair of quotes, so the field is not lost.
TEST(BoardStateLog, AFirstReadThatFailsIsLoggedAsDown) {
  Captured captured;
  exporter::Logger logger = captured.logger(LogLevel::Info);
  exporter::BoardStateLog states(logger);
  states.Observe(Read(exporter::PylixFailure{PYLIX_FAILURE_NOT_READY, 0x800705B4, ""}));
  EXPECT_EQ(captured.lines,
            (std::vector<std::string>{"level=warn msg=\"board cannot be read\" kind=not_ready "
                                      "hresult=0x800705B4 message=\"\""}));
}

// The limit counts bytes and includes the three dots. Ten digits at limit 8 keep 8 - 3 = 5 of
// them, "01234...". With the two-byte character in fifth place, those 5 bytes would end in its
// middle, so only "0123" stays and the result is 7 bytes long. A text of exactly 8 bytes is left
// whole.
TEST(FailureMessageText, FoldsControlCharactersAndCutsOnACharactersBoundary) {
  const struct {
    const char* name;
    std::string message;
    size_t limit;
    std::string text;
  } cases[] = {
      {"short", "as it is", 20, "as it is"},
      {"control characters", "a\r\nb\tc", 20, "a  b c"},
      {"cut", "0123456789", 8, "01234..."},
      {"exactly the limit", "01234567", 8, "01234567"},
      // 0xB0 in the code page is two bytes of UTF-8: the cut does not split them.
      {"cut before a two-byte character",
       "0123\xB0"
       "5678",
       8, "0123..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = exporter::FailureMessageText(c.message, c.limit);
    EXPECT_EQ(text, c.text);
    EXPECT_LE(text.size(), c.limit);
  }
}

}  // namespace
