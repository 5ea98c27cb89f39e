// The real pylix.dll against the simulated service provider. Each test program
// run registers the simulator, starts with no service provider running (so the
// library starts it through EXEPATH), and stops it again at the end.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/service_names.h"
#include "pylix.h"
#include "simulator/records.h"

namespace {

constexpr DWORD kSimulatorCommandTimeoutMs = 30000;

std::wstring SimulatorPath() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  return folder.substr(0, folder.find_last_of(L'\\') + 1) + L"pylix_simulator.exe";
}

// Runs the simulator with `argument` and returns its exit code.
DWORD RunSimulator(const std::wstring& argument) {
  std::wstring commandLine = L"\"" + SimulatorPath() + L"\" " + argument;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
    ADD_FAILURE() << "cannot start the simulator, error " << ::GetLastError();
    return ~0u;
  }
  ::CloseHandle(process.hThread);
  DWORD exitCode = ~0u;
  if (::WaitForSingleObject(process.hProcess, kSimulatorCommandTimeoutMs) == WAIT_OBJECT_0) {
    ::GetExitCodeProcess(process.hProcess, &exitCode);
  } else {
    ADD_FAILURE() << "the simulator did not finish its command";
  }
  ::CloseHandle(process.hProcess);
  return exitCode;
}

bool PresenceEventExists() {
  HANDLE event = ::OpenEventA(SYNCHRONIZE, FALSE, core::kPresenceEventName);
  if (event) ::CloseHandle(event);
  return event != nullptr;
}

// A failure that pylix raises ends the test program: say which one first.
LONG CALLBACK PrintPylixFailure(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
  if (record.ExceptionCode == PYLIX_EXCEPTION_CODE &&
      record.NumberParameters >= PYLIX_EXCEPTION_PARAM_COUNT) {
    std::fprintf(stderr, "pylix raised: %s (HRESULT 0x%08lX)\n",
                 reinterpret_cast<const char*>(record.ExceptionInformation[PYLIX_EXCEPTION_PARAM_MESSAGE]),
                 static_cast<unsigned long>(record.ExceptionInformation[PYLIX_EXCEPTION_PARAM_HRESULT]));
    std::fflush(stderr);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

class SimulatorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::AddVectoredExceptionHandler(1, PrintPylixFailure);
    // Another test may have registered its own server under the same ProgID.
    EXPECT_EQ(RunSimulator(L"/regserver"), 0u);
    EXPECT_EQ(RunSimulator(L"/stop"), 0u);
  }
  static void TearDownTestSuite() {
    EXPECT_EQ(RunSimulator(L"/stop"), 0u);
    EXPECT_FALSE(PresenceEventExists()) << "a service provider is still running";
  }

  void SetUp() override { ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override { ::CoUninitialize(); }
};

// --- Fan control ------------------------------------------------------------------

std::vector<sim::FanRecord> ReadFans() {
  INT32 count = -1;
  EXPECT_EQ(SPAPI_BREEZE_GetData(nullptr, &count), 0);
  if (count < 1 || count > 16) {
    ADD_FAILURE() << "fan count " << count;
    return {};
  }
  std::vector<sim::FanRecord> fans(count);
  INT32 again = 0;
  EXPECT_EQ(SPAPI_BREEZE_GetData(fans.data(), &again), 0);
  EXPECT_EQ(again, count);
  return fans;
}

TEST_F(SimulatorTest, FanReadStartsTheServiceProviderAndGivesPlausibleRecords) {
  ASSERT_FALSE(PresenceEventExists());
  const std::vector<sim::FanRecord> fans = ReadFans();
  EXPECT_TRUE(PresenceEventExists());
  ASSERT_EQ(fans.size(), 4u);
  for (size_t i = 0; i < fans.size(); ++i) {
    const sim::FanRecord& fan = fans[i];
    SCOPED_TRACE(sim::TextOf(fan.name));
    EXPECT_FALSE(sim::TextOf(fan.name).empty());
    EXPECT_EQ(fan.name[sizeof fan.name - 1], '\0');
    EXPECT_EQ(fan.index, i);
    EXPECT_LE(fan.mode, static_cast<uint32_t>(sim::kFanFull));
    EXPECT_LE(fan.minDutyPercent, fan.dutyPercent);
    EXPECT_LE(fan.dutyPercent, fan.maxDutyPercent);
    EXPECT_GT(fan.speedRpm, 0u);
    EXPECT_LE(fan.speedRpm, fan.maxSpeedRpm * 105 / 100);
  }
}

TEST_F(SimulatorTest, FanWriteIsVisibleInTheNextRead) {
  std::vector<sim::FanRecord> fans = ReadFans();
  ASSERT_EQ(fans.size(), 4u);
  sim::FanRecord manual = fans[2];
  manual.mode = sim::kFanManual;
  manual.dutyPercent = 65;
  sim::FanRecord automatic = fans[0];
  automatic.mode = sim::kFanAuto;
  automatic.minDutyPercent = 35;
  automatic.curveLowMilliC = 20000;  // Below every reading: auto runs at full duty.
  automatic.curveHighMilliC = 25000;
  const sim::FanRecord written[] = {manual, automatic};
  ASSERT_EQ(SPAPI_BREEZE_SetData(written, 2, sim::kFanWriteApply), 1);

  const std::vector<sim::FanRecord> after = ReadFans();
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(after[2].mode, static_cast<uint32_t>(sim::kFanManual));
  EXPECT_EQ(after[2].dutyPercent, 65u);
  EXPECT_NEAR(after[2].speedRpm, after[2].maxSpeedRpm * 65 / 100, after[2].maxSpeedRpm / 20);
  EXPECT_EQ(after[0].minDutyPercent, 35u);
  EXPECT_EQ(after[0].curveLowMilliC, 20000);
  EXPECT_EQ(after[0].curveHighMilliC, 25000);
  EXPECT_EQ(after[0].dutyPercent, after[0].maxDutyPercent);
  EXPECT_EQ(after[1].mode, fans[1].mode);  // Not written.
}

// A write that must leave the fans as they were.
struct UnstoredFanWrite {
  const char* what;
  void (*change)(sim::FanRecord&);
  INT32 count;
  UINT32 option;
  INT32 result;
};

TEST_F(SimulatorTest, FanWriteThatIsRefusedOrOnlyValidatedStoresNothing) {
  const UnstoredFanWrite cases[] = {
      {"unknown fan", [](sim::FanRecord& fan) { fan.index = 4; }, 1, sim::kFanWriteApply, 0},
      {"unknown mode", [](sim::FanRecord& fan) { fan.mode = 3; }, 1, sim::kFanWriteApply, 0},
      {"duty above 100", [](sim::FanRecord& fan) { fan.dutyPercent = 101; }, 1,
       sim::kFanWriteApply, 0},
      {"minimum above maximum",
       [](sim::FanRecord& fan) {
         fan.minDutyPercent = 90;
         fan.maxDutyPercent = 80;
       },
       1, sim::kFanWriteApply, 0},
      {"source not a temperature", [](sim::FanRecord& fan) { fan.temperatureSource = 10; }, 1,
       sim::kFanWriteApply, 0},
      {"curve without a slope",
       [](sim::FanRecord& fan) { fan.curveLowMilliC = fan.curveHighMilliC; }, 1,
       sim::kFanWriteApply, 0},
      {"more records than fans", [](sim::FanRecord&) {}, 5, sim::kFanWriteApply, 0},
      {"unknown option", [](sim::FanRecord&) {}, 1, 2, 0},
      {"validation only", [](sim::FanRecord&) {}, 1, sim::kFanWriteValidateOnly, 1},
  };
  const std::vector<sim::FanRecord> before = ReadFans();
  ASSERT_EQ(before.size(), 4u);
  for (const UnstoredFanWrite& write : cases) {
    SCOPED_TRACE(write.what);
    std::vector<sim::FanRecord> block(write.count, before[1]);
    for (sim::FanRecord& fan : block) {
      fan.mode = sim::kFanManual;  // A change that would show if it were stored.
      fan.minDutyPercent = 77;
      fan.dutyPercent = 77;
      write.change(fan);
    }
    EXPECT_EQ(SPAPI_BREEZE_SetData(block.data(), write.count, write.option), write.result);
    const std::vector<sim::FanRecord> after = ReadFans();
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[1].mode, before[1].mode);
    EXPECT_EQ(after[1].minDutyPercent, before[1].minDutyPercent);
  }
}

}  // namespace
