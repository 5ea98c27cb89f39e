// pylix_probe as a user and a script run it: against the simulated service
// provider (registered here and started by pylix.dll through EXEPATH), and
// against a service provider that cannot be reached.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "provider/presence.h"
#include "pylix.h"
#include "tests/probe/json_checker.h"
#include "tests/support/caller/com_thread.h"
#include "tests/support/fake_provider/session.h"
#include "tests/support/process/start_process.h"
#include "win/owners.h"

namespace {

using probe_test::JsonValue;
using probe_test::ParseJson;
using Arguments = std::vector<std::string>;

constexpr DWORD kProgramTimeoutMs = 60000;

using win::UniqueHandle;

using testing_support::BesideThisProgram;

using testing_support::Finished;

// Runs `program` with `arguments`, its output into files, and waits for it.
Finished RunProgram(const std::wstring& program, const Arguments& arguments) {
  Finished finished = testing_support::RunToEnd(testing_support::CommandLine(program, arguments),
                                                kProgramTimeoutMs);
  if (finished.status == testing_support::kDidNotRun) {
    ADD_FAILURE() << "the program could not start or did not finish";
  }
  return finished;
}

Finished RunProbe(const Arguments& arguments) {
  return RunProgram(BesideThisProgram(L"pylix_probe.exe"), arguments);
}

void RunSimulator(const std::string& command) {
  const Finished finished = RunProgram(testing_support::SimulatorPath(), {command});
  EXPECT_EQ(finished.status, 0u) << "pylix_simulator " << command << ": " << finished.err;
}

using provider::PresenceEventExists;

std::string Joined(const Arguments& arguments) {
  std::string text;
  for (const std::string& argument : arguments) text += (text.empty() ? "" : " ") + argument;
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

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
  static void SetUpTestSuite() { RunSimulator("/regserver"); }

  void SetUp() override {
    RunSimulator("/stop");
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
  DWORD status;
  const char* out;  // Expected in stdout; empty: stdout stays empty.
  const char* err;  // Expected in stderr; empty: stderr stays empty.
};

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
  };
  for (const Refused& refused : cases) {
    SCOPED_TRACE(Joined(refused.arguments));
    const Finished finished = RunProbe(refused.arguments);
    EXPECT_EQ(finished.status, refused.status);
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
    EXPECT_FALSE(PresenceEventExists()) << "the service provider was started";
  }
}

// --- Text ---------------------------------------------------------------------------

struct Shown {
  Arguments arguments;
  std::vector<const char*> texts;  // Each expected in stdout, in this order.
};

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
      at = finished.out.find(text, at);
      EXPECT_NE(at, std::string::npos) << "missing: " << text << "\n" << finished.out;
      if (at == std::string::npos) break;
    }
  }
}

// --- JSON ---------------------------------------------------------------------------

struct Expected {
  const char* path;
  JsonValue::Type type;
};

TEST_F(ProbeTest, JsonDocumentHasEveryFamilyWithTypedReadings) {
  const Finished finished = RunProbe({"--json"});
  ASSERT_EQ(finished.status, 0u) << finished.err;
  EXPECT_EQ(finished.err, "");
  const std::optional<JsonValue> document = Parsed(finished.out);
  ASSERT_TRUE(document);
  EXPECT_EQ(document->keys(), (std::vector<std::string>{"items", "sensors", "fans", "cpu", "oc",
                                                        "kick", "features"}));
  using Type = JsonValue::Type;
  const Expected cases[] = {
      {"items/lists/sensors/13", Type::String},
      {"items/items/0/supported", Type::Boolean},
      {"items/items/15/value", Type::Number},
      {"items/items/16/value", Type::Null},
      {"sensors/sensors/0/name", Type::String},
      {"sensors/sensors/13/value", Type::Number},
      {"sensors/sensors/5/alarmRange/high", Type::Number},
      {"sensors/statusWord", Type::Number},
      {"fans/fans/3/speedRpm", Type::Number},
      {"fans/fans/0/mode", Type::String},
      {"fans/fans/0/curveC/low", Type::Number},
      {"cpu/name", Type::String},
      {"cpu/coreCount", Type::Number},
      {"cpu/cores/7/clockMhz", Type::Number},
      {"cpu/cores/7/clockRangeMhz/high", Type::Number},
      {"oc/settings/5/value", Type::Number},
      {"oc/keepOnReboot", Type::Boolean},
      {"kick/activePreset", Type::Number},
      {"kick/presets/1/active", Type::Boolean},
      {"features/chime/identity/identity", Type::String},
      {"features/chime/melodies/names/7", Type::String},
      {"features/torque/checkReboot/extreme/rebootNeeded", Type::Boolean},
      {"features/doze/support/initialised", Type::Boolean},
      {"features/hush/checkReboot/asleep/returns", Type::Number},
  };
  for (const Expected& expected : cases) {
    SCOPED_TRACE(expected.path);
    const JsonValue* value = document->at(expected.path);
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(TypeName(value->type), TypeName(expected.type));
  }
  // Readings that the simulated board fixes.
  EXPECT_EQ(document->at("sensors/sensors")->elements.size(), 14u);
  EXPECT_EQ(document->at("sensors/sensors/0/name")->text, "CPU Package");
  EXPECT_EQ(document->at("fans/fans")->elements.size(), 4u);
  EXPECT_EQ(document->at("cpu/coreCount")->number, 8);
  EXPECT_EQ(document->at("cpu/cores")->elements.size(), 8u);
  EXPECT_EQ(document->at("oc/settings/1/value")->number, 100.0);  // Base Clock, MHz.
  EXPECT_EQ(document->at("kick/activePreset")->number, 1);
  EXPECT_TRUE(document->at("features/torque/checkReboot/extreme/rebootNeeded")->boolean);
}

struct Chosen {
  Arguments arguments;
  std::vector<std::string> keys;
};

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
    if (document) {
      EXPECT_EQ(document->keys(), chosen.keys);
    }
  }
}

// --- Watch --------------------------------------------------------------------------

struct Watched {
  Arguments arguments;
  const char* header;  // The start of each snapshot's first line.
  size_t snapshots;
  const char* inEach;  // A line that each snapshot has.
};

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
      if (lines[i].rfind(watched.header, 0) == 0) headers.push_back(i);
      if (lines[i] == watched.inEach) ++tables;
    }
    ASSERT_EQ(headers.size(), watched.snapshots) << finished.out;
    EXPECT_EQ(tables, watched.snapshots);
    for (size_t n = 0; n < headers.size(); ++n) {
      EXPECT_EQ(lines[headers[n]].find("snapshot " + std::to_string(n + 1) + " at"),
                std::string(watched.header).size() - std::string("snapshot ").size());
      if (n == 0) continue;
      EXPECT_EQ(lines[headers[n] - 1], "") << "no blank line before snapshot " << n + 1;
      EXPECT_NE(lines[headers[n] - 2], "") << "more than one blank line before snapshot " << n + 1;
    }
    EXPECT_EQ(headers.front(), 0u);
    EXPECT_NE(lines.back(), "") << "a blank line after the last snapshot";
  }
}

TEST_F(ProbeTest, WatchWithJsonPrintsOneDocumentPerSnapshotAndLine) {
  const Finished finished =
      RunProbe({"watch", "--json", "--count", "3", "--interval-ms", "50", "fans", "cpu"});
  EXPECT_EQ(finished.status, 0u) << finished.err;
  const std::vector<std::string> lines = Lines(finished.out);
  ASSERT_EQ(lines.size(), 3u) << finished.out;
  for (const std::string& line : lines) {
    const std::optional<JsonValue> document = Parsed(line);
    if (document) {
      EXPECT_EQ(document->keys(), (std::vector<std::string>{"fans", "cpu"}));
    }
  }
}

// --- Changes the service refuses, and layouts chosen by hand ----------------------

struct Change {
  Arguments arguments;
  DWORD status;
  std::vector<const char*> out;  // Each expected in stdout, in this order.
  const char* err;               // Expected in stderr; empty: stderr stays empty.
};

TEST_F(ProbeTest, ARefusedChangeEndsWithStatus4AndAChangeInRawLayoutsIsNotSent) {
  const Change cases[] = {
      {{"fans", "set", "1", "manual", "150"}, 4, {"fan 1: refused (result 0)", "\nFans\n"}, ""},
      {{"kick", "select", "9"}, 4, {"preset 9: refused (result 0)", "KICK presets (option 1 "}, ""},
      {{"features", "chime", "status", "0x80"}, 4, {"ChimeSetStatus(0x80) returned 0", "\nChime\n"}, ""},
      {{"oc", "set", "0", "7"}, 4, {"setting 0: refused"}, ""},
      {{"fans", "set", "9", "full"}, 2, {}, "there are 4 fans"},
      {{"fans", "set", "1", "manual", "40"}, 0, {"fan 1: set (result 1)"}, ""},
      {{"--layouts", "raw", "kick", "select", "2"}, 5, {}, "pylix_probe: kick: not sent: "},
      {{"--layouts", "raw", "features", "doze", "off"}, 5, {}, "--layouts simulated sends it anyway"},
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
  EXPECT_EQ(kick->at("kick/activePreset")->number, 1);
}

TEST_F(ProbeTest, RawLayoutsShowCountsResultsAndRecordBytes) {
  const Finished text = RunProbe({"--layouts", "raw", "fans", "cpu"});
  EXPECT_EQ(text.status, 0u) << text.err;
  for (const char* expected :
       {"Layouts: raw (--layouts raw)", "Fans: 4 records of 80 bytes (result 0), raw\n  #0  43 50 55",
        "CPU static information (result 1), raw\n  53 69 6d"}) {
    EXPECT_NE(text.out.find(expected), std::string::npos) << expected << "\n" << text.out;
  }
  EXPECT_EQ(text.out.find("CPU Fan"), std::string::npos) << "decoded in raw layouts";
  const Finished json = RunProbe({"--json", "--layouts", "raw", "sensors", "fans"});
  ASSERT_EQ(json.status, 0u) << json.err;
  const std::optional<JsonValue> document = Parsed(json.out);
  ASSERT_TRUE(document);
  EXPECT_EQ(document->at("sensors/layouts")->text, "raw");
  EXPECT_EQ(document->at("sensors/sensors/count")->number, 14);
  EXPECT_EQ(document->at("sensors/sensors/recordSize")->number, 136);
  EXPECT_EQ(document->at("fans/fans/records")->elements.size(), 4u);
  EXPECT_EQ(document->at("fans/fans/records/0")->text.size(), 80u * 3 - 1);
}

// --- A service provider that never becomes ready ---------------------------------

// The presence event exists, the data-ready mutex never does: pylix waits its
// whole bound (30 s), and the probe says once that it waits.
TEST_F(ProbeTest, WhilePylixWaitsTheProbeSaysSoOnceAndEndsWithOneCleanLine) {
  UniqueHandle presence(::CreateEventA(nullptr, TRUE, FALSE, provider::kPresenceEventName));
  ASSERT_TRUE(presence && ::GetLastError() != ERROR_ALREADY_EXISTS) << "a service runs";
  const Finished finished = RunProbe({"cpu"});
  EXPECT_EQ(finished.status, 3u);
  EXPECT_EQ(finished.out, "");
  const std::vector<std::string> lines = Lines(finished.err);
  ASSERT_EQ(lines.size(), 2u) << finished.err;
  EXPECT_EQ(lines[0],
            "pylix_probe: waiting for the service provider to become ready (pylix waits up to 30 s)");
  EXPECT_EQ(lines[1].rfind("pylix_probe: cpu: cannot reach the service provider: ", 0), 0u) << lines[1];
  const size_t first = lines[1].find("did not become ready");
  ASSERT_NE(first, std::string::npos) << lines[1];
  EXPECT_EQ(lines[1].find("did not become ready", first + 1), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("(HRESULT 0x800705B4)"), std::string::npos) << lines[1];
}

// --- A service provider that is not the simulator ---------------------------------

// The recording fake stands for a real board's provider: its CPU name is not
// the simulator's and its records are bytes the simulated layouts do not fit.
class ProbeOtherProviderTest : public ProbeTest {
 protected:
  void SetUp() override {
    com_.emplace();
    ASSERT_TRUE(com_->ok());
    fake_.emplace(testing_support::FakeVariant::OutOfProcess);
  }
  void TearDown() override {
    fake_.reset();
    com_.reset();
    RunSimulator("/regserver");
  }
  // `method` answers `result`, leaves `references` and replies `reply`.
  void Script(const std::string& method, LONG result, std::vector<int32_t> references,
              std::vector<uint8_t> reply) {
    testing_support::ScriptedAnswer answer;
    answer.result = testing_support::Variant::Int(result);
    answer.references = std::move(references);
    answer.reply = std::move(reply);
    fake_->control().script(method, answer);
  }

  std::optional<testing_support::ComThread> com_;
  std::optional<testing_support::FakeProviderSession> fake_;
};

std::vector<uint8_t> Numbered(size_t size, uint8_t first) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

TEST_F(ProbeOtherProviderTest, ShowsRawBytesAndSendsNoChange) {
  std::vector<uint8_t> cpu = Numbered(PYLIX_CPU_STATIC_INFO_SIZE, 0);
  const char kOtherName[] = "Other Board Processor";
  std::copy(kOtherName, kOtherName + sizeof kOtherName, cpu.begin());
  Script("iCPU_GetCpuStaticInfo", 1, {}, cpu);
  Script("iCPU_GetCpuDynamicInfo", 1, {}, Numbered(PYLIX_CPU_DYNAMIC_INFO_SIZE, 0x10));
  Script("iBREEZE_GetData", 0, {2}, Numbered(2 * PYLIX_FAN_RECORD_SIZE, 0x80));

  const Finished text = RunProbe({"fans", "cpu"});
  EXPECT_EQ(text.status, 0u) << text.err;
  EXPECT_EQ(text.err, "");
  for (const char* expected :
       {"Layouts: raw (the service provider is not the simulator)",
        "Fans: 2 records of 80 bytes (result 0), raw\n  #0  80 81 82",
        "\n  #1  d0 d1 d2", "CPU static information (result 1), raw\n  4f 74 68 65 72 20",
        "CPU dynamic information for selector 0 (result 1), raw\n  10 11 12"}) {
    EXPECT_NE(text.out.find(expected), std::string::npos) << expected << "\n" << text.out;
  }

  const Finished json = RunProbe({"--json", "fans"});
  ASSERT_EQ(json.status, 0u) << json.err;
  const std::optional<JsonValue> document = Parsed(json.out);
  ASSERT_TRUE(document);
  EXPECT_EQ(document->at("fans/layouts")->text, "raw");
  EXPECT_EQ(document->at("fans/fans/count")->number, 2);
  EXPECT_EQ(document->at("fans/fans/records/1")->text.substr(0, 8), "d0 d1 d2");

  fake_->control().reset();
  Script("iCPU_GetCpuStaticInfo", 1, {}, cpu);
  const Finished change = RunProbe({"fans", "set", "0", "full"});
  EXPECT_EQ(change.status, 5u) << change.out << change.err;
  EXPECT_EQ(change.out, "");
  EXPECT_NE(change.err.find("not sent: the service provider is not pylix's simulator"),
            std::string::npos)
      << change.err;
  const std::vector<std::string> log = fake_->control().log();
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
    ProbeTest::SetUp();
    presence_.reset(::CreateEventA(nullptr, TRUE, FALSE, provider::kPresenceEventName));
    ASSERT_TRUE(presence_ && ::GetLastError() != ERROR_ALREADY_EXISTS) << "a service runs";
    ready_.reset(::CreateMutexA(nullptr, FALSE, provider::kDataReadyMutexName));
    ASSERT_TRUE(ready_);
    RunSimulator("/unregserver");
  }
  void TearDown() override {
    RunSimulator("/regserver");
    ready_.reset();
    presence_.reset();
    ProbeTest::TearDown();
  }

 private:
  UniqueHandle presence_;
  UniqueHandle ready_;
};

struct Unreachable {
  Arguments arguments;
  const char* start;  // How the line starts: the probe, and the family read.
};

TEST_F(ProbeUnreachableTest, ProbeSaysSoInOneLineAndEndsWithStatus3) {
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
    ASSERT_EQ(lines.size(), 1u) << finished.err;
    const std::string& line = lines[0];
    EXPECT_EQ(line.rfind(unreachable.start, 0), 0u) << line;
    EXPECT_NE(line.find(": cannot reach the service provider ("), std::string::npos) << line;
    EXPECT_NE(line.find(" (HRESULT 0x8"), std::string::npos) << line;
  }
}

}  // namespace
