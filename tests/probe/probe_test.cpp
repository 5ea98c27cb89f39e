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
#include "tests/probe/json_checker.h"
#include "tests/support/start_process.h"
#include "win/owners.h"

namespace {

using probe_test::JsonValue;
using probe_test::ParseJson;
using Arguments = std::vector<std::string>;

constexpr DWORD kProgramTimeoutMs = 60000;

using win::UniqueHandle;

using test_support::BesideThisProgram;

// A file that a child process writes its output into, deleted afterwards.
class OutputFile {
 public:
  OutputFile() {
    wchar_t folder[MAX_PATH] = {};
    wchar_t name[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, folder);
    ::GetTempFileNameW(folder, L"prb", 0, name);
    path_ = name;
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    handle_.reset(::CreateFileW(name, GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_TEMPORARY, nullptr));
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() {
    handle_.reset();
    ::DeleteFileW(path_.c_str());
  }

  HANDLE handle() const { return handle_.get(); }
  // What was written, with the line breaks of a text-mode stream ("\r\n")
  // read as "\n".
  std::string read() const {
    std::string text;
    ::SetFilePointer(handle(), 0, nullptr, FILE_BEGIN);
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(handle(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
      text.append(buffer, got);
    }
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
    return text;
  }

 private:
  std::wstring path_;
  UniqueHandle handle_;
};

struct Finished {
  DWORD status = ~0u;
  std::string out;
  std::string err;
};

std::wstring Widened(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Runs `program` with `arguments`, its output into files, and waits for it.
Finished RunProgram(const std::wstring& program, const Arguments& arguments) {
  std::wstring commandLine = L"\"" + program + L"\"";
  for (const std::string& argument : arguments) commandLine += L" \"" + Widened(argument) + L"\"";
  OutputFile out;
  OutputFile err;
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  UniqueHandle input(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherited, OPEN_EXISTING, 0, nullptr));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.get();
  startup.hStdOutput = out.handle();
  startup.hStdError = err.handle();
  PROCESS_INFORMATION process{};
  Finished finished;
  if (!test_support::StartProcess(commandLine, TRUE, 0, &startup, &process)) {
    ADD_FAILURE() << "cannot start the program, error " << ::GetLastError();
    return finished;
  }
  UniqueHandle thread(process.hThread);
  UniqueHandle child(process.hProcess);
  if (::WaitForSingleObject(child.get(), kProgramTimeoutMs) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "the program did not finish";
    ::TerminateProcess(child.get(), 1);
    ::WaitForSingleObject(child.get(), INFINITE);
  }
  ::GetExitCodeProcess(child.get(), &finished.status);
  finished.out = out.read();
  finished.err = err.read();
  return finished;
}

Finished RunProbe(const Arguments& arguments) {
  return RunProgram(BesideThisProgram(L"pylix_probe.exe"), arguments);
}

void RunSimulator(const std::string& command) {
  const Finished finished = RunProgram(BesideThisProgram(L"pylix_simulator.exe"), {command});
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
