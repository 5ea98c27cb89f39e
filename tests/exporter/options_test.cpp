// pylix_exporter's command line: each option as `--name VALUE` and
// `--name=VALUE`, what the service's command line gets, the log's defaults
// by command, and the usage errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/exporter/options.h"

namespace {

using exporter::LogFormat;
using exporter::LogLevel;
using exporter::LogOutput;
using exporter::Options;
using exporter::ParseOptions;
using Arguments = std::vector<std::string>;

// Both spellings must give the same Options. The brackets in [::1]:0 set the address's own colons
// apart from the one before the port, and they are gone from the parsed address.
TEST(Options, TakesEachOptionWithItsValueApartOrJoined) {
  for (const Arguments& arguments : {Arguments{"--listen", "[::1]:0", "--log.level", "debug",
                                               "--log.format", "json", "--read-wait-ms", "700"},
                                     Arguments{"--listen=[::1]:0", "--log.level=debug",
                                               "--log.format=json", "--read-wait-ms=700"}}) {
    SCOPED_TRACE(arguments[0]);
    // (--listen is the older name of --web.listen-address.)
    const Options options = ParseOptions(arguments);
    EXPECT_EQ(options.address, "::1");
    EXPECT_EQ(options.port, 0);
    EXPECT_EQ(options.logLevel, LogLevel::Debug);
    EXPECT_EQ(options.logFormat, LogFormat::Json);
    EXPECT_EQ(options.readWaitMs, 700u);
    // The service's command line has them apart, whichever way they came.
    EXPECT_EQ(options.serveArguments,
              (Arguments{"--web.listen-address", "[::1]:0", "--log.level", "debug", "--log.format",
                         "json", "--read-wait-ms", "700"}));
  }
}

// An empty host, as in ":0", stands for the default address. Each pass mixes an older or standard
// name with the other way of joining a value, and serveArguments comes out the same, under the
// standard names.
TEST(Options, TakesTheStandardNamesAndTheOlderOnes) {
  for (const Arguments& arguments :
       {Arguments{"--web.listen-address=:0", "--web.max-requests", "7"},
        Arguments{"--listen", ":0", "--web.max-requests=7"}}) {
    SCOPED_TRACE(arguments[0]);
    const Options options = ParseOptions(arguments);
    EXPECT_EQ(options.address, exporter::kDefaultAddress);
    EXPECT_EQ(options.port, 0);
    EXPECT_EQ(options.maxRequests, 7u);
    EXPECT_EQ(options.serveArguments,
              (Arguments{"--web.listen-address", ":0", "--web.max-requests", "7"}));
  }
}

// The second path holds each kind of character that a path may have: letters, digits, and - . _ ~
// and the slash.
TEST(Options, TheTelemetryPathAndTheReaders) {
  const Options defaults = ParseOptions({});
  EXPECT_EQ(defaults.telemetryPath, "/metrics");
  EXPECT_EQ(defaults.readers, exporter::kDefaultReaders);
  const Options options =
      ParseOptions({"--web.telemetry-path", "/pylix/metrics-1.0_~", "--readers=1"});
  EXPECT_EQ(options.telemetryPath, "/pylix/metrics-1.0_~");
  EXPECT_EQ(options.readers, 1u);
  // Only what was given on the command line is passed on; an option left at its default adds
  // nothing here.
  EXPECT_EQ(options.serveArguments,
            (Arguments{"--web.telemetry-path", "/pylix/metrics-1.0_~", "--readers", "1"}));
}

// A number without a unit is in seconds, so "7" gives 7000 ms. The largest value taken is a day:
// 1440 x 60 x 1000 = 86400000 ms, which fits in a 32-bit unsigned.
TEST(Options, TheTextfilesIntervalIsADurationAsPrometheusWritesOne) {
  const struct {
    const char* text;
    unsigned ms;
  } cases[] = {{"500ms", 500}, {"15s", 15000}, {"2m", 120000},
               {"7", 7000},    {"0", 0},       {"1440m", 86400000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Options options = ParseOptions(
        {"--textfile", "C:\\t\\pylix.prom", std::string("--textfile.interval=") + c.text});
    EXPECT_EQ(options.textfile, "C:\\t\\pylix.prom");
    EXPECT_EQ(options.textfileIntervalMs, c.ms);
  }
  // A textfile without an interval leaves the interval at 0, the same value that an explicit "0"
  // gives.
  EXPECT_EQ(ParseOptions({"--textfile=x.prom"}).textfileIntervalMs, 0u);
}

// The name is kept as it was written; the parsed address is still "localhost", not a numeric
// address.
TEST(Options, AHostNameIsAnAddress) {
  const Options options = ParseOptions({"--listen", "localhost:0"});
  EXPECT_EQ(options.address, "localhost");
  EXPECT_EQ(options.port, 0);
}

// The default output depends on the command: only `service` among these rows starts with the event
// log, while `install` keeps stderr. An explicit --log.file wins in both directions. Level and
// format do not depend on the command.
TEST(Options, TheServiceLogsToTheEventLogAndTheConsoleToStderrUnlessTold) {
  const struct {
    Arguments arguments;
    LogOutput output;
  } cases[] = {
      {{}, LogOutput::Stderr},
      {{"install"}, LogOutput::Stderr},
      {{"service"}, LogOutput::EventLog},
      {{"service", "--log.file", "stderr"}, LogOutput::Stderr},
      {{"--log.file=eventlog"}, LogOutput::EventLog},
  };
  for (const auto& c : cases) {
    // The first row has no arguments, and back() on an empty vector is undefined, so that row gets
    // a label of its own.
    SCOPED_TRACE(c.arguments.empty() ? "console" : c.arguments.back());
    const Options options = ParseOptions(c.arguments);
    EXPECT_EQ(options.logOutput, c.output);
    EXPECT_EQ(options.logLevel, LogLevel::Info);
    EXPECT_EQ(options.logFormat, LogFormat::Logfmt);
  }
}

// The whole message is compared, so a change of wording has to be made here too. Messages name the
// option as it was typed: --listen stays --listen although it is passed on under its standard
// name. "--listen" alone has no value, whereas "--listen=" has an empty one, and the two get
// different messages. Several rows sit just outside a range: 0 and 17 readers for 1 to 16, and
// 1441m for a day of 1440 minutes.
TEST(Options, WhatIsNotUnderstoodIsAUsageErrorThatSaysWhat) {
  // Builds the one message that all refused paths share, with the path as it was given at its end.
  const auto kBadPath = [](const std::string& path) {
    return "--web.telemetry-path takes a path such as /metrics (letters, digits, - . _ ~ /; not / "
           "or /status.json), not '" +
           path + "'";
  };
  const struct {
    Arguments arguments;
    std::string says;
  } cases[] = {
      {{"--log.level", "verbose"}, "--log.level is debug, info, warn or error, not 'verbose'"},
      {{"--log.format=text"}, "--log.format is logfmt or json, not 'text'"},
      {{"--log.file", "C:\\log.txt"}, "--log.file is stderr or eventlog, not 'C:\\log.txt'"},
      {{"--listen"}, "--listen needs a value"},
      {{"--listen="}, "--listen takes ADDRESS:PORT, not ''"},
      {{"--listen=127.0.0.1:99999"}, "--listen's port takes a number from 0 to 65535, not '99999'"},
      {{"--listen", "127.0.0.1"}, "--listen takes ADDRESS:PORT, not '127.0.0.1'"},
      {{"--read-wait-ms=0"}, "--read-wait-ms takes a number from 1 to 60000, not '0'"},
      {{"--lissten=:1"}, "unknown option --lissten"},
      {{"--textfile="}, "--textfile needs a file name"},
      {{"--textfile.interval=1h"},
       "--textfile.interval takes a duration such as 500ms, 15s or 1m (up to a day), not '1h'"},
      {{"--textfile.interval=1441m"},
       "--textfile.interval takes a duration such as 500ms, 15s or 1m (up to a day), not '1441m'"},
      {{"--textfile.interval=s"},
       "--textfile.interval takes a duration such as 500ms, 15s or 1m (up to a day), not 's'"},
      {{"--web.listen-address=:x"},
       "--web.listen-address's port takes a number from 0 to 65535, not 'x'"},
      {{"remove", "--listen=:1"}, "remove takes no options"},
      {{"--readers=0"}, "--readers takes a number from 1 to 16, not '0'"},
      {{"--readers", "17"}, "--readers takes a number from 1 to 16, not '17'"},
      {{"--web.telemetry-path=/"}, kBadPath("/")},
      {{"--web.telemetry-path=metrics"}, kBadPath("metrics")},
      {{"--web.telemetry-path=/status.json"}, kBadPath("/status.json")},
      {{"--web.telemetry-path=/m?x=1"}, kBadPath("/m?x=1")},
      {{"--web.telemetry-path=/a\"b"}, kBadPath("/a\"b")},
      {{"start"}, "unknown command start"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    try {
      ParseOptions(c.arguments);
      // Reached only when ParseOptions returns. Without this line, arguments wrongly accepted
      // would pass the test, since the comparison below runs only in the handler.
      ADD_FAILURE() << "no usage error";
    } catch (const exporter::UsageError& error) {
      // Only UsageError is caught; an exception of another type leaves the loop, and GoogleTest
      // reports it as a failure of the test.
      EXPECT_EQ(error.message, c.says);
    }
  }
}

}  // namespace
