// pylix_probe as a user and a script run it: against the simulated service
// provider (registered here and started by pylix.dll through EXEPATH), and
// against a service provider that cannot be reached.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "provider/method_shapes.h"
#include "provider/presence.h"
#include "pylix.h"
#include "recording/variant_json.h"
#include "tests/probe/json_checker.h"
#include "tests/support/caller/com_thread.h"
#include "tests/support/caller/export_table.h"
#include "tests/support/fake_provider/session.h"
#include "tests/support/process/processes.h"
#include "tests/support/recording/recording_support.h"
#include "tests/support/process/start_process.h"
#include "win/owners.h"

namespace {

using probe_test::At;
using probe_test::JsonValue;
using probe_test::ParseJson;
using testing_support::RecordedCallsOf;
using testing_support::RecordingFile;
using Arguments = std::vector<std::string>;

// Longer than the 30 s that pylix waits for a provider that does not become ready, so the test of
// that wait sees the probe end by itself.
constexpr DWORD kProgramTimeoutMs = 60000;

using win::UniqueHandle;

using testing_support::BesideThisProgram;

using testing_support::Finished;

// Runs `program` with `arguments`, its output into files, and waits for it.
Finished RunProgram(const std::wstring& program, const Arguments& arguments) {
  Finished finished = testing_support::RunToEnd(testing_support::CommandLine(program, arguments),
                                                kProgramTimeoutMs);
  // The failure is recorded here, and the result still goes back to the caller, whose own checks
  // then run against the kDidNotRun status.
  if (finished.status == testing_support::kDidNotRun) {
    ADD_FAILURE() << "the program could not start or did not finish";
  }
  return finished;
}

// The probe is looked for beside the test program, so both have to be put in the same directory.
Finished RunProbe(const Arguments& arguments) {
  return RunProgram(BesideThisProgram(L"pylix_probe.exe"), arguments);
}

// A nonzero exit status is recorded as a failure without throwing, so a set-up or tear-down that
// calls this goes on to its next step.
void RunSimulator(const std::string& command) {
  const Finished finished = RunProgram(testing_support::SimulatorPath(), {command});
  EXPECT_EQ(finished.status, 0u) << "pylix_simulator " << command << ": " << finished.err;
}

using provider::PresenceEventExists;

// Used for the traces that name a row. The separator depends on the text so far, so {"fans",
// "set"} gives "fans set" and an empty list gives an empty trace.
std::string Joined(const Arguments& arguments) {
  std::string text;
  for (const std::string& argument : arguments) text += (text.empty() ? "" : " ") + argument;
  return text;
}

// The newline ends a line rather than starting another, so "a\nb\n" gives two lines. A blank line
// at the end is kept: "a\n\n" gives "a" and "". The watch test relies on this to notice a blank
// line after the last snapshot.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// JsonValue is an ordered object, so the keys come in the order the probe wrote them, and
// comparing the whole vector checks the order as well as the names.
std::vector<std::string> Keys(const JsonValue& object) {
  std::vector<std::string> keys;
  for (const auto& member : object.items()) keys.push_back(member.key());
  return keys;
}

// Text that is not JSON is recorded as a failure here and comes back as nothing, so callers test
// the result before they use it and need not report the error again.
std::optional<JsonValue> Parsed(const std::string& text) {
  std::string error;
  std::optional<JsonValue> document = ParseJson(text, &error);
  EXPECT_TRUE(document) << "not JSON: " << error << "\n" << text;
  return document;
}

// Every test starts with the simulator registered and not running, and leaves
// none running.
// Each test starts and ends with no simulator running, whichever tests ran
// before it in the same program.
class ProbeTest : public ::testing::Test {
 protected:
  // Runs once before the first test of a suite. The derived fixtures inherit it, so their suites
  // register the simulator too.
  static void SetUpTestSuite() { RunSimulator("/regserver"); }

  void SetUp() override {
    RunSimulator("/stop");
    // Once the simulator has been stopped, an event that still exists belongs to something else,
    // and the tests would talk to that instead. A fatal failure in SetUp makes gtest skip the test
    // body, while TearDown still runs.
    ASSERT_FALSE(PresenceEventExists()) << "another service provider is running";
  }
  void TearDown() override {
    RunSimulator("/stop");
    EXPECT_FALSE(PresenceEventExists()) << "a service provider is still running";
  }
};

// --- The command line ---------------------------------------------------------------

struct Refused {
  Arguments arguments;
  // 0 for a request for help, 2 for a command line that the probe turns down.
  DWORD status;
  const char* out;  // Expected in stdout; empty: stdout stays empty.
  const char* err;  // Expected in stderr; empty: stderr stays empty.
};

// No simulator runs when this test begins, and the presence event is looked for after each row,
// which shows that the probe decides from its arguments alone. Help wins over other errors: "watch
// --count 0" ends with 2, but the same count with --help ends with 0. Numbers are read strictly,
// so a leading space, a sign or a fraction is refused, and 4294967296 is the first value that does
// not fit in 32 bits.
TEST_F(ProbeTest, HelpAndUsageErrorsAnswerWithoutStartingTheService) {
  const Refused cases[] = {
      {{"--help"}, 0, "Exit status:", ""},
      {{"-h", "sensors"}, 0, "Usage:", ""},
      {{"watch", "--help", "--count", "0"}, 0, "Usage:", ""},
      {{"bogus"}, 2, "", "pylix_probe: unknown family bogus"},
      {{"--verbose"}, 2, "", "pylix_probe: unknown option --verbose"},
      {{"--count", "2"}, 2, "", "--count and --interval-ms go with watch"},
      {{"fans", "--interval-ms", "100"}, 2, "", "--count and --interval-ms go with watch"},
      {{"watch", "--count", "0"}, 2, "", "--count needs a number of at least 1"},
      {{"watch", "--interval-ms"}, 2, "", "--interval-ms needs a number"},
      {{"watch", "--count", "two"}, 2, "", "not a number: two"},
      {{"--json", "features", "torque", "level", "2"}, 2, "", "they take no command"},
      {{"watch", "fans", "set", "0", "full"}, 2, "", "they take no command"},
      {{"cpu", "now"}, 2, "", "cpu takes no command"},
      {{"fans", "set", "1"},
       2,
       "",
       "usage:\n  pylix_probe fans set INDEX auto|manual|full [DUTY]\n"},
      {{"features", "doze"}, 2, "", "\n  pylix_probe features doze sound on|off\n"},
      // Every argument is checked against the documented forms before anything
      // reaches pylix.
      {{"features", "torque", "level", "7"}, 2, "", "a Torque level is 0-3, not 7"},
      {{"features", "torque", "level", "-1"}, 2, "", "not a number: -1"},
      {{"features", "chime", "status", "0x1z"}, 2, "", "not a number: 0x1z"},
      {{"features", "doze", "nap"}, 2, "", "doze is on, off, sleep or wake, not nap"},
      {{"features", "doze", "sound", "loud"}, 2, "", "on or off, not loud"},
      {{"features", "hush", "nap"}, 2, "", "hush is sleep or wake, not nap"},
      {{"fans", "set", "0", "fast"}, 2, "", "fan mode is auto, manual or full, not fast"},
      {{"fans", "set", "x", "full"}, 2, "", "not a number: x"},
      {{"fans", "set", "0", "manual", "4294967296"}, 2, "", "beyond 32 bits: 4294967296"},
      {{"oc", "set", "1", "1.5"}, 2, "", "not a number: 1.5"},
      {{"kick", "select", " 2"}, 2, "", "not a number:  2"},
      {{"items", "polling", "on", "gpu"}, 2, "", "polling is all, sensors or cpu, not gpu"},
      {{"--layouts", "decoded", "cpu"}, 2, "", "--layouts is auto, simulated or raw"},
      {{"cpu", "--layouts"}, 2, "", "--layouts is auto, simulated or raw"},
      {{"record"}, 2, "", "record needs --out FILE"},
      {{"record", "--out"}, 2, "", "--out needs a file name"},
      {{"record", "fans", "--out", "x.json"}, 2, "", "record reads every family; it takes no fans"},
      {{"record", "--json", "--out", "x.json"},
       2,
       "",
       "record takes --out, --samples and --interval-ms only"},
      {{"record", "--count", "2", "--out", "x.json"},
       2,
       "",
       "record takes --out, --samples and --interval-ms only"},
      {{"record", "--out", "x.json", "--samples", "0"},
       2,
       "",
       "--samples needs a number of at least 1"},
      {{"fans", "--out", "x.json"}, 2, "", "--out and --samples go with record"},
      {{"watch", "--samples", "2"}, 2, "", "--out and --samples go with record"},
  };
  for (const Refused& refused : cases) {
    SCOPED_TRACE(Joined(refused.arguments));
    const Finished finished = RunProbe(refused.arguments);
    EXPECT_EQ(finished.status, refused.status);
    // Help goes to stdout and errors go to stderr, so an empty expectation is a check of its own:
    // the other stream must have nothing in it.
    if (*refused.out) {
      EXPECT_NE(finished.out.find(refused.out), std::string::npos) << finished.out;
    } else {
      EXPECT_EQ(finished.out, "");
    }
    if (*refused.err) {
      EXPECT_NE(finished.err.find(refused.err), std::string::npos) << finished.err;
    } else {
      EXPECT_EQ(finished.err, "");
    }
    // Checked inside the loop so that the trace still names the arguments that started the
    // service. Nothing stops a service between rows, so one that was started can make the rows
    // after it fail too.
    EXPECT_FALSE(PresenceEventExists()) << "the service provider was started";
  }
}

// --- Text ---------------------------------------------------------------------------

struct Shown {
  // An empty list runs the probe with no arguments, which shows the whole set of families.
  Arguments arguments;
  std::vector<const char*> texts;  // Each expected in stdout, in this order.
};

// The rows run without a /stop between them, so their order matters: the first expects KICK option
// 1 and has to come before the row that selects preset 2. That row also shows that the family is
// read again after the change, since the outcome line is followed by a table with option 2 active.
TEST_F(ProbeTest, TextShowsTheFamiliesAndACommandsOutcome) {
  const Shown cases[] = {
      {{},
       {"Item list (16): CPU Package", "\nSensors\n", "\nFans\n", "\nCPU cores\n",
        "\nOverclocking settings (option 0x0", "\nKICK presets (option 1", "\nChime\n",
        "\nTorque\n", "\nDoze\n", "\nHush\n"}},
      {{"cpu", "fans"}, {"CPU: Simulated 8-Core Processor", "\nFans\n"}},
      {{"kick", "select", "2"}, {"preset 2: selected", "KICK presets (option 2 = active preset"}},
      {{"--layouts", "simulated", "cpu"}, {"CPU: Simulated 8-Core Processor"}},
      {{"sensors", "Voltage"}, {"Sensors chosen by \"Voltage\"", "Vcore", "DRAM"}},
  };
  for (const Shown& shown : cases) {
    SCOPED_TRACE(Joined(shown.arguments));
    const Finished finished = RunProbe(shown.arguments);
    EXPECT_EQ(finished.status, 0u) << finished.err;
    EXPECT_EQ(finished.err, "");
    size_t at = 0;
    for (const char* text : shown.texts) {
      // The search goes on from the start of the last match, not from its end. This keeps the
      // order and lets neighbouring texts share a newline, as with a title that ends in "\n"
      // followed by one that begins with it.
      at = finished.out.find(text, at);
      EXPECT_NE(at, std::string::npos) << "missing: " << text << "\n" << finished.out;
      // A failed search leaves npos in `at`, and searching from there would report the remaining
      // texts as missing too.
      if (at == std::string::npos) break;
    }
  }
}

// --- JSON ---------------------------------------------------------------------------

struct Expected {
  // The path goes to At(), where a number steps into an array: "cpu/cores/7/clockMhz" is the clock
  // of the eighth core.
  const char* path;
  const char* type;  // As nlohmann names it: "string", "number", "boolean", "null".
};

// The document is checked in three passes: the families and their order, then the type of sampled
// values, then the few values that the simulated board keeps fixed. Readings that move are checked
// by type alone.
TEST_F(ProbeTest, JsonDocumentHasEveryFamilyWithTypedReadings) {
  const Finished finished = RunProbe({"--json"});
  ASSERT_EQ(finished.status, 0u) << finished.err;
  EXPECT_EQ(finished.err, "");
  const std::optional<JsonValue> document = Parsed(finished.out);
  ASSERT_TRUE(document);
  EXPECT_EQ(Keys(*document), (std::vector<std::string>{"items", "sensors", "fans", "cpu", "oc",
                                                       "kick", "features"}));
  // Many rows take the last element, so a list that is cut short fails: sensor 13 of 14, fan 3 of
  // 4, core 7 of 8. Item 16 lies one past the 16 items and must be present with a null value.
  const Expected cases[] = {
      {"items/lists/sensors/13", "string"},
      {"items/items/0/supported", "boolean"},
      {"items/items/15/value", "number"},
      {"items/items/16/value", "null"},
      {"sensors/sensors/0/name", "string"},
      {"sensors/sensors/13/value", "number"},
      {"sensors/sensors/5/alarmRange/high", "number"},
      {"sensors/statusWord", "number"},
      {"fans/fans/3/speedRpm", "number"},
      {"fans/fans/0/mode", "string"},
      {"fans/fans/0/curveC/low", "number"},
      {"cpu/name", "string"},
      {"cpu/coreCount", "number"},
      {"cpu/cores/7/clockMhz", "number"},
      {"cpu/cores/7/clockRangeMhz/high", "number"},
      {"oc/settings/5/value", "number"},
      {"oc/keepOnReboot", "boolean"},
      {"kick/activePreset", "number"},
      {"kick/presets/1/active", "boolean"},
      {"features/chime/identity/identity", "string"},
      {"features/chime/melodies/names/7", "string"},
      {"features/torque/checkReboot/extreme/rebootNeeded", "boolean"},
      {"features/doze/support/initialised", "boolean"},
      {"features/hush/checkReboot/asleep/returns", "number"},
  };
  for (const Expected& expected : cases) {
    SCOPED_TRACE(expected.path);
    const JsonValue* value = At(*document, expected.path);
    // A missing path ends the test at once, because the next line reads through the pointer.
    ASSERT_NE(value, nullptr);
    // nlohmann gives the name "number" to integers and fractions alike, so a reading may change
    // between 48 and 48.5 without failing the row.
    EXPECT_STREQ(value->type_name(), expected.type);
  }
  // Readings that the simulated board fixes.
  EXPECT_EQ(At(*document, "sensors/sensors")->size(), 14u);
  EXPECT_EQ(At(*document, "sensors/sensors/0/name")->get<std::string>(), "CPU Package");
  EXPECT_EQ(At(*document, "fans/fans")->size(), 4u);
  EXPECT_EQ(At(*document, "cpu/coreCount")->get<double>(), 8);
  EXPECT_EQ(At(*document, "cpu/cores")->size(), 8u);
  EXPECT_EQ(At(*document, "oc/settings/1/value")->get<double>(), 100.0);  // Base Clock, MHz.
  EXPECT_EQ(At(*document, "kick/activePreset")->get<double>(), 1);
  EXPECT_TRUE(At(*document, "features/torque/checkReboot/extreme/rebootNeeded")->get<bool>());
}

// One row: arguments that name families, and the keys the document must then have, in order.
struct Chosen {
  Arguments arguments;
  std::vector<std::string> keys;
};

// The order comes from the command line, not from the order of the full document. Options may
// stand between the names, and a family named twice appears once.
TEST_F(ProbeTest, JsonOfChosenFamiliesHoldsThoseInTheOrderNamed) {
  const Chosen cases[] = {
      {{"--json", "fans", "cpu"}, {"fans", "cpu"}},
      {{"cpu", "--json", "fans"}, {"cpu", "fans"}},
      {{"--json", "kick", "kick"}, {"kick"}},
  };
  for (const Chosen& chosen : cases) {
    SCOPED_TRACE(Joined(chosen.arguments));
    const Finished finished = RunProbe(chosen.arguments);
    EXPECT_EQ(finished.status, 0u) << finished.err;
    const std::optional<JsonValue> document = Parsed(finished.out);
    // Parsed has already recorded the failure when there is no document, so the loop just moves on
    // to the next row.
    if (document) {
      EXPECT_EQ(Keys(*document), chosen.keys);
    }
  }
}

// --- Watch --------------------------------------------------------------------------

struct Watched {
  Arguments arguments;
  // Everything up to the snapshot's number, so one prefix fits the first line of each snapshot in
  // a run.
  const char* header;  // The start of each snapshot's first line.
  size_t snapshots;
  const char* inEach;  // A line that each snapshot has.
};

// Collects the line numbers of the headers and works from them: how many there are, how they are
// numbered, and what stands on the lines before them. The second row names no family, so its
// header shows the ones that watch takes by default.
TEST_F(ProbeTest, WatchToAFilePrintsTheCountedSnapshotsSeparatedByABlankLine) {
  const Watched cases[] = {
      {{"watch", "--count", "2", "--interval-ms", "100", "fans"},
       "pylix_probe watch: fans, snapshot ",
       2,
       "Fans"},
      {{"watch", "--count", "1"}, "pylix_probe watch: sensors fans cpu, snapshot ", 1, "CPU cores"},
  };
  for (const Watched& watched : cases) {
    SCOPED_TRACE(Joined(watched.arguments));
    const Finished finished = RunProbe(watched.arguments);
    EXPECT_EQ(finished.status, 0u) << finished.err;
    EXPECT_EQ(finished.err, "");
    const std::vector<std::string> lines = Lines(finished.out);
    std::vector<size_t> headers;
    size_t tables = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      // rfind with position 0 tests for a prefix, so the time after the snapshot's number does not
      // matter. The table's title on the next line is compared as a whole, so a line that merely
      // contains it is not counted.
      if (lines[i].rfind(watched.header, 0) == 0) headers.push_back(i);
      if (lines[i] == watched.inEach) ++tables;
    }
    // Fatal, because the checks below index the lines by header and take the first one.
    ASSERT_EQ(headers.size(), watched.snapshots) << finished.out;
    EXPECT_EQ(tables, watched.snapshots);
    for (size_t n = 0; n < headers.size(); ++n) {
      // The header text ends in "snapshot ", so taking off those 9 characters gives the column
      // where the word begins. For the fans row that is 34 - 9 = 25. Numbering starts at 1, and
      // the " at" after the number keeps snapshot 1 from matching 10.
      EXPECT_EQ(lines[headers[n]].find("snapshot " + std::to_string(n + 1) + " at"),
                std::string(watched.header).size() - std::string("snapshot ").size());
      if (n == 0) continue;
      EXPECT_EQ(lines[headers[n] - 1], "") << "no blank line before snapshot " << n + 1;
      EXPECT_NE(lines[headers[n] - 2], "") << "more than one blank line before snapshot " << n + 1;
    }
    EXPECT_EQ(headers.front(), 0u);
    // Lines keeps an empty last element when the output ends in two newlines, so an extra
    // separator after the last snapshot is caught here.
    EXPECT_NE(lines.back(), "") << "a blank line after the last snapshot";
  }
}

// In this mode a newline separates documents, so each line must parse on its own. A document that
// was indented, or a blank line between two, would change the count of 3.
TEST_F(ProbeTest, WatchWithJsonPrintsOneDocumentPerSnapshotAndLine) {
  const Finished finished =
      RunProbe({"watch", "--json", "--count", "3", "--interval-ms", "50", "fans", "cpu"});
  EXPECT_EQ(finished.status, 0u) << finished.err;
  const std::vector<std::string> lines = Lines(finished.out);
  ASSERT_EQ(lines.size(), 3u) << finished.out;
  for (const std::string& line : lines) {
    const std::optional<JsonValue> document = Parsed(line);
    if (document) {
      EXPECT_EQ(Keys(*document), (std::vector<std::string>{"fans", "cpu"}));
    }
  }
}

// --- Changes the service refuses, and layouts chosen by hand ----------------------

struct Change {
  Arguments arguments;
  // 4 when the service refused the change, 5 when the probe did not send it, 2 for a usage error
  // and 0 when the change was made.
  DWORD status;
  std::vector<const char*> out;  // Each expected in stdout, in this order.
  const char* err;               // Expected in stderr; empty: stderr stays empty.
};

// The rows differ in who says no. A duty of 150 or preset 9 is sent and answered with 0, which
// gives status 4 and a fresh reading of the family after the outcome. Fan 9 does not exist on a
// board with four fans and counts as a usage error, status 2. With raw layouts the change stays in
// the probe even though the simulator is running, which gives status 5.
TEST_F(ProbeTest, ARefusedChangeEndsWithStatus4AndAChangeInRawLayoutsIsNotSent) {
  const Change cases[] = {
      {{"fans", "set", "1", "manual", "150"}, 4, {"fan 1: refused (result 0)", "\nFans\n"}, ""},
      {{"kick", "select", "9"}, 4, {"preset 9: refused (result 0)", "KICK presets (option 1 "}, ""},
      {{"features", "chime", "status", "0x80"},
       4,
       {"ChimeSetStatus(0x80) returned 0", "\nChime\n"},
       ""},
      {{"oc", "set", "0", "7"}, 4, {"setting 0: refused"}, ""},
      {{"fans", "set", "9", "full"}, 2, {}, "there are 4 fans"},
      {{"fans", "set", "1", "manual", "40"}, 0, {"fan 1: set (result 1)"}, ""},
      {{"--layouts", "raw", "kick", "select", "2"}, 5, {}, "pylix_probe: kick: not sent: "},
      {{"--layouts", "raw", "features", "doze", "off"},
       5,
       {},
       "--layouts simulated sends it anyway"},
  };
  for (const Change& change : cases) {
    SCOPED_TRACE(Joined(change.arguments));
    const Finished finished = RunProbe(change.arguments);
    EXPECT_EQ(finished.status, change.status) << finished.out << finished.err;
    size_t at = 0;
    for (const char* text : change.out) {
      at = finished.out.find(text, at);
      EXPECT_NE(at, std::string::npos) << "missing: " << text << "\n" << finished.out;
      if (at == std::string::npos) break;
    }
    if (*change.err) {
      EXPECT_NE(finished.err.find(change.err), std::string::npos) << finished.err;
      // A change that was not sent must be explained in a single line, with the reason and the
      // hint about --layouts together.
      if (change.status == 5) {
        EXPECT_EQ(Lines(finished.err).size(), 1u) << finished.err;
      }
    } else {
      EXPECT_EQ(finished.err, "");
    }
  }
  // The change that was not sent left the active preset as it was.
  const std::optional<JsonValue> kick = Parsed(RunProbe({"--json", "kick"}).out);
  ASSERT_TRUE(kick);
  EXPECT_EQ(At(*kick, "kick/activePreset")->get<double>(), 1);
}

// One row: a change to send to a simulator that has just started, and the lines that must report
// the init and then the change.
struct FreshChange {
  Arguments arguments;
  std::vector<const char*> out;  // Each expected in stdout, in this order.
};

// On a simulator just started, whose features are not initialised yet: a
// change runs the feature's init first and says so, then sends the change.
TEST_F(ProbeTest, AChangeOnAFreshlyStartedSimulatorInitialisesTheFeatureFirst) {
  // The first row follows the whole path: the init line, the answer to the change, and then the
  // Torque table read again, which shows the new level as "2 turbo".
  const FreshChange cases[] = {
      {{"features", "torque", "level", "2"},
       {"TorqueInit() returned 1 (the feature is initialised before a change)\n",
        "TorqueSetLevel(2) returned 1\n", "\nTorque\n", "2 turbo"}},
      {{"features", "chime", "status", "0x1"},
       {"ChimeInit() returned 1 (the feature is initialised before a change)\n",
        "ChimeSetStatus(0x1) returned 1\n"}},
      {{"features", "doze", "on"},
       {"DozeInit() returned 1 (the feature is initialised before a change)\n", "Doze on sent\n"}},
      {{"features", "doze", "sound", "on"}, {"DozeInit() returned 1", "DozeSound(on) sent\n"}},
  };
  for (const FreshChange& change : cases) {
    SCOPED_TRACE(Joined(change.arguments));
    // A feature stays initialised in a running simulator. Without this stop the second doze row
    // would find Doze ready from the row before, and no DozeInit line would be printed.
    RunSimulator("/stop");  // Each row on a simulator of its own.
    const Finished finished = RunProbe(change.arguments);
    EXPECT_EQ(finished.status, 0u) << finished.out << finished.err;
    EXPECT_EQ(finished.err, "");
    size_t at = 0;
    for (const char* text : change.out) {
      // Searching onwards from the last match is what proves the order: an init reported after its
      // change would not be found.
      at = finished.out.find(text, at);
      EXPECT_NE(at, std::string::npos) << "missing: " << text << "\n" << finished.out;
      if (at == std::string::npos) break;
    }
  }
  // Hush needs no init, and none is called.
  RunSimulator("/stop");
  const Finished hush = RunProbe({"features", "hush", "sleep"});
  EXPECT_EQ(hush.status, 0u) << hush.err;
  EXPECT_EQ(hush.out.find("Init()"), std::string::npos) << hush.out;
  // The outcome has to be the very first line, so no other notice can come before it either.
  EXPECT_EQ(hush.out.rfind("Hush sleep sent\n", 0), 0u) << hush.out;
}

// Forces raw layouts against the simulator, whose records the probe could decode, so the option
// alone decides. The text shows counts, results and bytes, and the JSON gives the same as count,
// recordSize and records.
TEST_F(ProbeTest, RawLayoutsShowCountsResultsAndRecordBytes) {
  const Finished text = RunProbe({"--layouts", "raw", "fans", "cpu"});
  EXPECT_EQ(text.status, 0u) << text.err;
  for (const char* expected : {"Layouts: raw (--layouts raw)",
                               "Fans: 4 records of 80 bytes (result 0), raw\n  #0  43 50 55",
                               "CPU static information (result 1), raw\n  53 69 6d"}) {
    EXPECT_NE(text.out.find(expected), std::string::npos) << expected << "\n" << text.out;
  }
  // The same run with decoded layouts would print this fan's name, so its absence shows that the
  // records were left as bytes.
  EXPECT_EQ(text.out.find("CPU Fan"), std::string::npos) << "decoded in raw layouts";
  const Finished json = RunProbe({"--json", "--layouts", "raw", "sensors", "fans"});
  ASSERT_EQ(json.status, 0u) << json.err;
  const std::optional<JsonValue> document = Parsed(json.out);
  ASSERT_TRUE(document);
  EXPECT_EQ(At(*document, "sensors/layouts")->get<std::string>(), "raw");
  EXPECT_EQ(At(*document, "sensors/sensors/count")->get<double>(), 14);
  EXPECT_EQ(At(*document, "sensors/sensors/recordSize")->get<double>(), 136);
  EXPECT_EQ(At(*document, "fans/fans/records")->size(), 4u);
  // A record is written as two hex digits a byte with a space between bytes and none after the
  // last: 80 * 3 - 1 = 239 characters.
  EXPECT_EQ(At(*document, "fans/fans/records/0")->get<std::string>().size(), 80u * 3 - 1);
}

// --- A service provider that never becomes ready ---------------------------------

// The presence event exists, the data-ready mutex never does: pylix waits its
// whole bound (30 s), and the probe says once that it waits.
TEST_F(ProbeTest, WhilePylixWaitsTheProbeSaysSoOnceAndEndsWithOneCleanLine) {
  // The handle keeps the named event in existence while the probe runs. It is closed at the end of
  // the test body, before TearDown checks that the event is gone.
  UniqueHandle presence(::CreateEventA(nullptr, TRUE, FALSE, provider::kPresenceEventName));
  // CreateEventA also succeeds when the event exists already, and then only the last error tells
  // the difference. It has to be read before another call can change it.
  ASSERT_TRUE(presence && ::GetLastError() != ERROR_ALREADY_EXISTS) << "a service runs";
  const Finished finished = RunProbe({"cpu"});
  EXPECT_EQ(finished.status, 3u);
  EXPECT_EQ(finished.out, "");
  const std::vector<std::string> lines = Lines(finished.err);
  ASSERT_EQ(lines.size(), 2u) << finished.err;
  EXPECT_EQ(
      lines[0],
      "pylix_probe: waiting for the service provider to become ready (pylix waits up to 30 s)");
  EXPECT_EQ(lines[1].rfind("pylix_probe: cpu: cannot reach the service provider: ", 0), 0u)
      << lines[1];
  // The reason must appear once. A second match would mean that the message from pylix had been
  // wrapped in text that says the same again.
  const size_t first = lines[1].find("did not become ready");
  ASSERT_NE(first, std::string::npos) << lines[1];
  EXPECT_EQ(lines[1].find("did not become ready", first + 1), std::string::npos) << lines[1];
  // This is the Windows error ERROR_TIMEOUT, 1460 or 0x5B4, in the form of an HRESULT.
  EXPECT_NE(lines[1].find("(HRESULT 0x800705B4)"), std::string::npos) << lines[1];
}

// --- A service provider that is not the simulator ---------------------------------

// The recording fake stands for a real board's provider: its CPU name is not
// the simulator's and its records are bytes the simulated layouts do not fit.
class ProbeOtherProviderTest : public ProbeTest {
 protected:
  // Replaces the set-up of ProbeTest instead of extending it. The COM thread comes first, and when
  // it is not ready the fatal check ends the set-up before the fake is made.
  void SetUp() override {
    com_.emplace();
    ASSERT_TRUE(com_->ok());
    fake_.emplace(testing_support::FakeVariant::OutOfProcess);
  }
  void TearDown() override {
    // The reverse of SetUp: the fake's session ends while the COM thread still exists. The
    // simulator is registered again last, once the session can no longer touch the registration,
    // so the tests that follow can start it.
    fake_.reset();
    com_.reset();
    RunSimulator("/regserver");
  }
  // `method` answers `result`, leaves `references` and replies `reply`.
  void Script(const std::string& method, LONG result, std::vector<int32_t> references,
              std::vector<uint8_t> reply) {
    // For the fan read, for example, result 0, references {2} and a reply of 160 bytes make the
    // fake answer with a count of 2 and two records of 80 bytes.
    testing_support::ScriptedAnswer answer;
    answer.result = testing_support::Variant::Int(result);
    answer.references = std::move(references);
    answer.reply = std::move(reply);
    fake_->control().script(method, answer);
  }

  // Declared before the session so that it is also destroyed after it, should TearDown not have
  // reset them.
  std::optional<testing_support::ComThread> com_;
  std::optional<testing_support::FakeProviderSession> fake_;
};

// Gives bytes that count up from `first`, so that a byte's value tells its offset. The cast makes
// the count wrap after 0xFF. With first 0x80, the second fan record starts at offset 80, and 0x80
// + 0x50 is 0xD0, which is why the test looks for "d0 d1 d2".
std::vector<uint8_t> Numbered(size_t size, uint8_t first) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

// No layout option is given here, so the probe has to find out from the CPU name that the provider
// is not the simulator. It must then show bytes instead of decoding them, and refuse to send a
// change.
TEST_F(ProbeOtherProviderTest, ShowsRawBytesAndSendsNoChange) {
  std::vector<uint8_t> cpu = Numbered(PYLIX_CPU_STATIC_INFO_SIZE, 0);
  const char kOtherName[] = "Other Board Processor";
  // sizeof counts the terminating NUL, so the name ends there and does not run on into the
  // numbered bytes behind it.
  std::copy(kOtherName, kOtherName + sizeof kOtherName, cpu.begin());
  Script("iCPU_GetCpuStaticInfo", 1, {}, cpu);
  Script("iCPU_GetCpuDynamicInfo", 1, {}, Numbered(PYLIX_CPU_DYNAMIC_INFO_SIZE, 0x10));
  Script("iBREEZE_GetData", 0, {2}, Numbered(2 * PYLIX_FAN_RECORD_SIZE, 0x80));

  const Finished text = RunProbe({"fans", "cpu"});
  EXPECT_EQ(text.status, 0u) << text.err;
  EXPECT_EQ(text.err, "");
  for (const char* expected :
       {"Layouts: raw (the service provider is not the simulator)",
        "Fans: 2 records of 80 bytes (result 0), raw\n  #0  80 81 82", "\n  #1  d0 d1 d2",
        "CPU static information (result 1), raw\n  4f 74 68 65 72 20",
        "CPU dynamic information for selector 0 (result 1), raw\n  10 11 12"}) {
    EXPECT_NE(text.out.find(expected), std::string::npos) << expected << "\n" << text.out;
  }

  const Finished json = RunProbe({"--json", "fans"});
  ASSERT_EQ(json.status, 0u) << json.err;
  const std::optional<JsonValue> document = Parsed(json.out);
  ASSERT_TRUE(document);
  EXPECT_EQ(At(*document, "fans/layouts")->get<std::string>(), "raw");
  EXPECT_EQ(At(*document, "fans/fans/count")->get<double>(), 2);
  EXPECT_EQ(At(*document, "fans/fans/records/1")->get<std::string>().substr(0, 8), "d0 d1 d2");

  // The log is counted below, so the calls of the two earlier runs have to be cleared first. The
  // CPU name is scripted again because the probe asks for it before it decides about the change.
  fake_->control().reset();
  Script("iCPU_GetCpuStaticInfo", 1, {}, cpu);
  const Finished change = RunProbe({"fans", "set", "0", "full"});
  EXPECT_EQ(change.status, 5u) << change.out << change.err;
  EXPECT_EQ(change.out, "");
  EXPECT_NE(change.err.find("not sent: the service provider is not pylix's simulator"),
            std::string::npos)
      << change.err;
  const std::vector<std::string> log = fake_->control().log();
  // A single entry proves that the refusal came before any call about fans, even one that would
  // only read their count.
  ASSERT_EQ(log.size(), 1u) << "only the CPU name was asked for";
  EXPECT_EQ(log[0].rfind("iCPU_GetCpuStaticInfo(", 0), 0u) << log[0];
}

// --- A service provider that cannot be reached -----------------------------------

// The service's named objects exist, as if it ran and were ready, but its class
// is not registered: the first call fails at once, where a missing service
// would keep pylix waiting for it.
class ProbeUnreachableTest : public ProbeTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because it requires that no presence event exists, and the next
    // line makes one.
    ProbeTest::SetUp();
    presence_.reset(::CreateEventA(nullptr, TRUE, FALSE, provider::kPresenceEventName));
    ASSERT_TRUE(presence_ && ::GetLastError() != ERROR_ALREADY_EXISTS) << "a service runs";
    // Created without an owner, so a wait for it succeeds at once, which is how pylix comes to see
    // the service as ready.
    ready_.reset(::CreateMutexA(nullptr, FALSE, provider::kDataReadyMutexName));
    ASSERT_TRUE(ready_);
    // With the class gone from the registry the service cannot be started, while the two objects
    // above still announce it.
    RunSimulator("/unregserver");
  }
  void TearDown() override {
    RunSimulator("/regserver");
    // Both handles must be closed before the base tear-down, because a named object lives as long
    // as a handle to it is open and that tear-down expects the presence event to be gone.
    ready_.reset();
    presence_.reset();
    ProbeTest::TearDown();
  }

 private:
  UniqueHandle presence_;
  UniqueHandle ready_;
};

// One row: a command and the start of the line that must explain why it failed.
struct Unreachable {
  Arguments arguments;
  const char* start;  // How the line starts: the probe, and the family read.
};

TEST_F(ProbeUnreachableTest, ProbeSaysSoInOneLineAndEndsWithStatus3) {
  // The family named is the first one that the command reads: items when none is chosen, sensors
  // for a plain watch, and the feature family for a change.
  const Unreachable cases[] = {
      {{"--json"}, "pylix_probe: items: "},
      {{"cpu"}, "pylix_probe: cpu: "},
      {{"watch", "--count", "2"}, "pylix_probe: sensors: "},
      {{"features", "torque", "level", "2"}, "pylix_probe: features: "},
  };
  for (const Unreachable& unreachable : cases) {
    SCOPED_TRACE(Joined(unreachable.arguments));
    const Finished finished = RunProbe(unreachable.arguments);
    EXPECT_EQ(finished.status, 3u);
    EXPECT_EQ(finished.out, "");
    const std::vector<std::string> lines = Lines(finished.err);
    // One line and no more. The notice about waiting must not appear, since the named objects
    // exist and the call fails at once.
    ASSERT_EQ(lines.size(), 1u) << finished.err;
    const std::string& line = lines[0];
    EXPECT_EQ(line.rfind(unreachable.start, 0), 0u) << line;
    EXPECT_NE(line.find(": cannot reach the service provider ("), std::string::npos) << line;
    // The leading 8 is the failure bit of an HRESULT. The remaining digits are left open, so the
    // test does not depend on which error Windows reports for the missing class.
    EXPECT_NE(line.find(" (HRESULT 0x8"), std::string::npos) << line;
  }
}

// --- record -----------------------------------------------------------------------

// The recording the recorder wrote, read with the strict checker.
std::optional<JsonValue> Read(const testing_support::RecordingFile& file) {
  return Parsed(file.text());
}

// The argument types that the shape of `method` sends, as a recording names them.
std::vector<std::string> ShapeTypes(const provider::MethodShape& shape) {
  // One name for each slot, in the order the arguments are sent, so the result can be compared
  // whole with SentTypes.
  std::vector<std::string> types;
  for (size_t i = 0; i < shape.slotCount; ++i)
    types.push_back(recording::TypeName(provider::SlotType(shape.slots[i])));
  return types;
}

// Takes the types from the recorded arguments in the same order and naming as ShapeTypes.
// Comparing the two vectors therefore checks the number of arguments, their order and their types
// together.
std::vector<std::string> SentTypes(const JsonValue& call) {
  std::vector<std::string> types;
  for (const JsonValue& argument : call["arguments"])
    types.push_back(argument["type"].get<std::string>());
  return types;
}

// What a recording must show of every read export of the table: its method
// called with its shape's argument types, and no method that changes the board.
void ExpectEveryReadExportRecorded(const JsonValue& recording) {
  const std::vector<const JsonValue*> calls = RecordedCallsOf(recording);
  // This pass goes from the table to the recording: a read export without a recorded call fails.
  // The exports that change the board are passed over here and caught by the second pass.
  for (const testing_support::TableExport& row : testing_support::ExportTable()) {
    const provider::MethodShape* shape = provider::ShapeOfExport(row.name);
    ASSERT_NE(shape, nullptr) << row.name;
    if (shape->access != provider::Access::Read) continue;
    bool found = false;
    for (const JsonValue* call : calls) {
      // The loop does not stop at the first match, so a method that was called repeatedly has the
      // argument types of each of its calls checked.
      if ((*call)["method"] != shape->method) continue;
      found = true;
      EXPECT_EQ(SentTypes(*call), ShapeTypes(*shape)) << row.name << ": " << call->dump();
    }
    EXPECT_TRUE(found) << "the read export " << row.name << " (" << shape->method
                       << ") is not recorded";
  }
  std::vector<std::string> initialised;
  // This pass goes from the recording to the table: a recorded method must be known there and be a
  // read or an init. The inits are gathered in the order of the calls, so the comparison with the
  // recording's own list also notices a wrong order or a repeated init.
  for (const JsonValue* call : calls) {
    const std::string method = (*call)["method"].get<std::string>();
    const provider::MethodShape* shape = provider::ShapeOfMethod(method.c_str());
    ASSERT_NE(shape, nullptr) << method;
    EXPECT_TRUE(shape->access == provider::Access::Read || shape->access == provider::Access::Init)
        << method;
    if (shape->access == provider::Access::Init) initialised.push_back(method);
  }
  std::vector<std::string> said;
  for (const JsonValue& method : recording["initialised"]["methods"])
    said.push_back(method.get<std::string>());
  EXPECT_EQ(initialised, said) << "the recording says which inits it called";
}

// Runs the recorder against the simulator and checks it from the outside in: the line on stdout,
// the top-level keys, the methods that were called, the samples, and at last the bytes of one
// sensor read.
TEST_F(ProbeTest, RecordHoldsEveryReadExportsMethodWithItsShapeAndSamplesTheReadingsThatMove) {
  RecordingFile file;
  const Finished finished =
      RunProbe({"record", "--out", file.path(), "--samples", "3", "--interval-ms", "50"});
  ASSERT_EQ(finished.status, 0u) << finished.out << finished.err;
  EXPECT_EQ(finished.err, "");
  EXPECT_EQ(Lines(finished.out).size(), 1u) << finished.out;
  EXPECT_EQ(finished.out.rfind("pylix_probe: record: ", 0), 0u) << finished.out;
  EXPECT_NE(finished.out.find(" calls, 3 samples, written to " + file.path() + " ("),
            std::string::npos)
      << finished.out;
  const std::optional<JsonValue> recording = Read(file);
  ASSERT_TRUE(recording);
  // What it holds besides the calls: nothing about the machine or its user.
  EXPECT_EQ(Keys(*recording), (std::vector<std::string>{
                                  "format", "formatVersion", "pylixVersion", "recordedAt", "progId",
                                  "plan", "initialised", "outcome", "calls", "samples"}));
  EXPECT_EQ((*recording)["format"], "pylix-recording");
  EXPECT_EQ((*recording)["formatVersion"], 1);
  EXPECT_EQ((*recording)["outcome"]["complete"], true);
  EXPECT_EQ((*recording)["outcome"]["failedCalls"], 0);
  ExpectEveryReadExportRecorded(*recording);

  const JsonValue& samples = (*recording)["samples"];
  ASSERT_EQ(samples.size(), 3u);
  // Starts below zero so that the first sample may lie at offset 0. After that the offsets must
  // grow strictly.
  int64_t offset = -1;
  for (const JsonValue& sample : samples) {
    EXPECT_GT(sample["offsetMs"].get<int64_t>(), offset);
    offset = sample["offsetMs"].get<int64_t>();
    std::map<std::string, int> counts;
    // Indexing a map adds a missing key with 0, so a method that a sample lacks fails below with a
    // count of 0.
    for (const JsonValue& call : sample["calls"]) ++counts[call["method"].get<std::string>()];
    EXPECT_EQ(counts["iSENSOR_GetStatus"], 1);
    EXPECT_EQ(counts["iSENSOR_GetData"], 2) << "a count query and the read";
    EXPECT_EQ(counts["iBREEZE_GetData"], 2);
    EXPECT_EQ(counts["iCPU_GetCpuDynamicInfo"], 9) << "8 cores and the first past them";
    EXPECT_EQ(counts["iGetItemData"], 17) << "16 items and the first past them";
  }
  // The simulated board answered as it does: 14 sensor records of 136 bytes
  // in the second sensor read, which sent the count the first one answered.
  const JsonValue& read = samples[0]["calls"][2];
  ASSERT_EQ(read["method"], "iSENSOR_GetData");
  EXPECT_EQ(read["arguments"][2].dump(), R"({"type":"I4&","value":14})");
  EXPECT_EQ(read["after"][2].dump(), R"({"type":"I4&","value":14})");
  // A recording writes bytes as two hex digits without spaces, unlike the probe's raw output: 14 *
  // 136 = 1904 bytes make 3808 characters.
  EXPECT_EQ(read["after"][1]["value"]["array"]["bytes"].get<std::string>().size(), 14u * 136 * 2);
}

// The strict fake answers every method the table names a read or an init, and
// fails any other: a recording calls nothing else.
TEST_F(ProbeOtherProviderTest, RecordAgainstTheStrictFakeCallsOnlyReadsAndInits) {
  // The list is built from the table of shapes, so a read or init that is added there is expected
  // from the recorder without a change to this test.
  std::vector<std::string> allowed;
  for (const provider::MethodShape& shape : provider::kMethodShapes) {
    if (shape.access == provider::Access::Read || shape.access == provider::Access::Init)
      allowed.push_back(shape.method);
  }
  fake_->control().expectOnly(allowed);
  RecordingFile file;
  const Finished finished =
      RunProbe({"record", "--out", file.path(), "--samples", "2", "--interval-ms", "10"});
  EXPECT_EQ(finished.status, 0u) << finished.out << finished.err;
  const std::vector<std::string> log = fake_->control().log();
  std::set<std::string> called;
  for (const std::string& line : log) {
    // A call outside the list is logged with a marker in front, so the log shows it even when the
    // recorder carries on afterwards.
    EXPECT_EQ(line.rfind("UNEXPECTED", 0), std::string::npos) << line;
    // The log has the arguments in brackets after the method, so the text before the first '(' is
    // the bare name.
    called.insert(line.substr(0, line.find('(')));
  }
  // The other direction: the recorder must not leave out a method that it is allowed to call.
  for (const std::string& method : allowed)
    EXPECT_EQ(called.count(method), 1u) << method << " never called";
  const std::optional<JsonValue> recording = Read(file);
  ASSERT_TRUE(recording);
  ExpectEveryReadExportRecorded(*recording);
}

// Three answers are unusual in type or fail. The recorder must keep the first two as they came,
// without turning them into numbers, and must carry on after the failed call to the end of the
// samples.
TEST_F(ProbeOtherProviderTest, RecordKeepsOtherTypesAndFailedCallsAndEndsWithStatus3) {
  testing_support::ScriptedAnswer list;
  // Two items keep the run short and fix the number of support checks expected below: items 0 and
  // 1, then one past them.
  list.result = testing_support::Variant::Int(2);
  fake_->control().script("iGetList", list);
  testing_support::ScriptedAnswer support;
  // VT_BOOL, where the simulator answers VT_I4.
  support.result = testing_support::Variant::Bool(true);
  fake_->control().script("iCheckItemSupport", support);
  testing_support::ScriptedAnswer status;
  status.result = testing_support::Variant::Text(L"7");
  fake_->control().script("iSENSOR_GetStatus", status);
  testing_support::ScriptedAnswer refused;
  refused.failure = E_ACCESSDENIED;
  // E_ACCESSDENIED is 0x80070005, the value looked for both in the probe's message and in the
  // recorded call.
  fake_->control().script("iTQ_GetLevel", refused);

  RecordingFile file;
  const Finished finished =
      RunProbe({"record", "--out", file.path(), "--samples", "2", "--interval-ms", "10"});
  EXPECT_EQ(finished.status, 3u) << finished.out << finished.err;
  EXPECT_EQ(finished.out, "");
  const std::vector<std::string> lines = Lines(finished.err);
  ASSERT_EQ(lines.size(), 1u) << finished.err;
  EXPECT_EQ(lines[0].rfind("pylix_probe: record: 1 of ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(" calls failed, the first iTQ_GetLevel: "), std::string::npos)
      << lines[0];
  EXPECT_NE(lines[0].find("(HRESULT 0x80070005); " + file.path() + " keeps them as failed calls"),
            std::string::npos)
      << lines[0];

  const std::optional<JsonValue> recording = Read(file);
  ASSERT_TRUE(recording);
  // Complete means that the recorder got through its plan. A failed call does not change that,
  // though it does make the probe end with status 3.
  EXPECT_EQ((*recording)["outcome"]["complete"], true);
  EXPECT_EQ((*recording)["outcome"]["failedCalls"], 1);
  size_t supports = 0, statuses = 0, failed = 0;
  for (const JsonValue* call : RecordedCallsOf(*recording)) {
    const std::string method = (*call)["method"].get<std::string>();
    if (method == "iCheckItemSupport") {
      ++supports;
      // True is -1 in a VT_BOOL variant, and the recording keeps that raw value.
      EXPECT_EQ((*call)["result"].dump(), R"({"type":"BOOL","value":-1})");
    } else if (method == "iSENSOR_GetStatus") {
      ++statuses;
      EXPECT_EQ((*call)["result"].dump(), R"({"type":"BSTR","value":"7"})");
    } else if (method == "iTQ_GetLevel") {
      ++failed;
      EXPECT_EQ((*call)["failedAt"], "invoke");
      EXPECT_EQ((*call)["hresult"], "0x80070005");
    }
  }
  EXPECT_EQ(supports, 3u) << "two items and one past";
  EXPECT_EQ(statuses, 2u) << "one a sample";
  EXPECT_EQ(failed, 1u);
  ExpectEveryReadExportRecorded(*recording);
}

// The fake ends its process during a call, as a provider that stops in the
// middle: the recording keeps every call up to that one.
TEST_F(ProbeOtherProviderTest, RecordOfAProviderThatStopsInTheMiddleKeepsWhatItRecorded) {
  testing_support::ScriptedAnswer list;
  list.result = testing_support::Variant::Int(3);
  fake_->control().script("iGetList", list);
  testing_support::ScriptedAnswer stops;
  stops.failure = testing_support::kEndProcessFailure;
  // The item data is read during the samples, so the provider ends in the middle of the first one,
  // after the single calls have been recorded.
  fake_->control().script("iGetItemData", stops);
  RecordingFile file;
  const Finished finished =
      RunProbe({"record", "--out", file.path(), "--samples", "3", "--interval-ms", "10"});
  // NOTE: Wine 8's rpcss keeps the dead server's registration until it
  // restarts itself (see tests/reliability/system/fault_test.cpp).
  fake_->forgetEndedServer();
  // The clean-up stands before the checks because a fatal check would leave the test early and
  // skip it, and the tests after this one would then meet what remains of the ended server.
  EXPECT_NO_THROW(testing_support::StopRunningFakes());
  testing_support::KillProcessesNamed({L"rpcss.exe"});
  EXPECT_EQ(finished.status, 3u) << finished.out << finished.err;
  EXPECT_EQ(finished.out, "");
  const std::vector<std::string> lines = Lines(finished.err);
  ASSERT_EQ(lines.size(), 1u) << finished.err;
  EXPECT_EQ(lines[0].rfind(
                "pylix_probe: record: the service provider stopped answering at iGetItemData: ", 0),
            0u)
      << lines[0];
  EXPECT_NE(lines[0].find(file.path() + " keeps the "), std::string::npos) << lines[0];

  const std::optional<JsonValue> recording = Read(file);
  ASSERT_TRUE(recording);
  const JsonValue& outcome = (*recording)["outcome"];
  EXPECT_EQ(outcome["complete"], false);
  EXPECT_EQ(outcome["stoppedAt"]["method"], "iGetItemData");
  // The sample that was cut short counts as recorded, and the call that failed is the last one it
  // holds. The two samples that were still due do not appear.
  EXPECT_EQ(outcome["samplesRecorded"], 1);
  const JsonValue& last = (*recording)["samples"][0]["calls"].back();
  EXPECT_EQ(last["method"], "iGetItemData");
  EXPECT_EQ(last["failedAt"], "invoke");
  // The outcome's own count must agree with the calls in the file, the failed one included.
  EXPECT_EQ(RecordedCallsOf(*recording).size(), outcome["calls"].get<size_t>());
  // Everything read before the provider stopped is there.
  std::set<std::string> methods;
  for (const JsonValue* call : RecordedCallsOf(*recording))
    methods.insert((*call)["method"].get<std::string>());
  // These depend on the recorder's order: the single reads come first, and the sensor and CPU
  // readings come before the item data in a sample. Reading items earlier would make this fail.
  for (const char* method :
       {"iCPU_GetCpuStaticInfo", "iHS_CheckReboot", "iSENSOR_GetData", "iCPU_GetCpuDynamicInfo"}) {
    EXPECT_EQ(methods.count(method), 1u) << method;
  }
}

// No provider can be reached: the file says why, nothing else is recorded.
TEST_F(ProbeUnreachableTest, RecordWritesWhyNothingWasRecordedAndEndsWithStatus3) {
  RecordingFile file;
  // No sample count is given, and none matters, because the first contact with the provider
  // already fails.
  const Finished finished = RunProbe({"record", "--out", file.path()});
  EXPECT_EQ(finished.status, 3u);
  EXPECT_EQ(finished.out, "");
  const std::vector<std::string> lines = Lines(finished.err);
  // The first line gives the reason and the second says where the file is, so a user knows that a
  // file was written although it holds no calls.
  ASSERT_EQ(lines.size(), 2u) << finished.err;
  EXPECT_EQ(lines[0].rfind("pylix_probe: record: cannot reach the service provider (", 0), 0u)
      << lines[0];
  EXPECT_EQ(lines[1], "pylix_probe: record: nothing recorded; " + file.path() + " says why");
  // Even a recording of nothing must be a valid document with its format and outcome, so that a
  // reader can tell it from a file that was cut off.
  const std::optional<JsonValue> recording = Read(file);
  ASSERT_TRUE(recording);
  EXPECT_EQ((*recording)["format"], "pylix-recording");
  EXPECT_EQ((*recording)["outcome"]["complete"], false);
  EXPECT_EQ((*recording)["outcome"]["calls"], 0);
  EXPECT_NE((*recording)["outcome"]["stoppedAt"]["text"].get<std::string>().find(
                "cannot reach the service provider ("),
            std::string::npos);
  EXPECT_TRUE((*recording)["calls"].empty());
}

}  // namespace
