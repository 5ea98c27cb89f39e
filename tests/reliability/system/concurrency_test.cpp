// Concurrency: eight threads, each with COM of its own in either apartment
// model, making mixed calls at once, in process against the fake's DLL and
// out of process against its local server; and four processes that load the
// DLL at the same moment with no service provider running, which start the
// simulator exactly once and all get their data.
//
// --thread-calls=N and --outproc-thread-calls=N set the calls per thread
// (1000 for the long run); --outproc-mta adds the multithreaded apartment out
// of process, which Wine 8 does not survive reliably.
#include <gtest/gtest.h>

#include <cstdio>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "provider/presence.h"
#include "pylix.h"
#include "tests/support/caller/com_thread.h"
#include "tests/support/caller/structured_exception.h"
#include "tests/support/fake_provider/session.h"
#include "tests/support/process/processes.h"
#include "tests/support/process/run_size.h"
#include "tests/support/process/start_process.h"

namespace {

using testing_support::CatchStructured;
using testing_support::Raised;

constexpr int kThreads = 8;
constexpr int kProcesses = 4;
constexpr int32_t kRecords = 3;
constexpr uint8_t kRecordByte = 0x5A;
// Far beyond any run's time; only calls that hang reach it.
constexpr ULONGLONG kHangBoundMs = 150000;

void ScriptAnswers(testing_support::FakeControl& control) {
  testing_support::ScriptedAnswer read;
  read.result = testing_support::Variant::Int(1);
  read.references = {kRecords};
  read.reply = std::vector<uint8_t>(kRecords * PYLIX_SENSOR_RECORD_SIZE, kRecordByte);
  control.script("iSENSOR_GetData", read);
  testing_support::ScriptedAnswer item;
  item.result = testing_support::Variant::Int(1);
  item.references = {1234};
  control.script("iGetItemData", item);
  testing_support::ScriptedAnswer chime;
  chime.result = testing_support::Variant::Bool(true);
  control.script("iChime_Init", chime);
  testing_support::ScriptedAnswer write;
  write.result = testing_support::Variant::Int(1);
  control.script("iSENSOR_SetData", write);
  testing_support::ScriptedAnswer failing;
  failing.failure = E_ACCESSDENIED;
  control.script("iTQ_SetLevel", failing);
}

// The module in which this thread's last access violation happened, so that a
// wrong call says whose code faulted.
thread_local char t_faultModule[MAX_PATH];

LONG CALLBACK RecordFaultModule(EXCEPTION_POINTERS* pointers) {
  if (pointers->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION) {
    HMODULE module = nullptr;
    std::snprintf(t_faultModule, sizeof t_faultModule, "at %p",
                  pointers->ExceptionRecord->ExceptionAddress);
    if (::GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCSTR>(pointers->ExceptionRecord->ExceptionAddress), &module)) {
      char path[MAX_PATH] = {};
      ::GetModuleFileNameA(module, path, MAX_PATH);
      std::snprintf(t_faultModule, sizeof t_faultModule, "at %p in %s",
                    pointers->ExceptionRecord->ExceptionAddress, path);
    }
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

// One thread's calls: a mix of reads, writes, queries and a failing method,
// each checked. Returns the calls that came out wrong.
std::vector<std::string> MixedCallsOnOneThread(DWORD apartment, int calls, int thread,
                                               std::atomic<int>& progress) {
  testing_support::ComThread com(apartment);
  if (!com.ok()) return {"CoInitializeEx failed"};
  std::vector<uint8_t> records(kRecords * PYLIX_SENSOR_RECORD_SIZE);
  const std::vector<uint8_t> written(2 * PYLIX_SENSOR_RECORD_SIZE, static_cast<uint8_t>(thread));
  std::vector<std::string> wrong;
  for (int call = 0; call < calls; ++call) {
    progress = call;
    bool right = false;
    const Raised raised = CatchStructured([&] {
      switch (call % 5) {
        case 0: {
          INT32 count = 0;
          std::fill(records.begin(), records.end(), 0);
          right = SPAPI_SENSOR_GetData("", records.data(), &count) == 1 && count == kRecords &&
                  records == std::vector<uint8_t>(records.size(), kRecordByte);
          break;
        }
        case 1: {
          INT32 value = 0;
          right =
              SPAPI_GetItemCurrentValue(static_cast<UINT32>(thread), &value) == 1 && value == 1234;
          break;
        }
        case 2:
          right = ChimeInit() == 1;
          break;
        case 3:
          right = SPAPI_SENSOR_SetData(written.data(), 2) == 1;
          break;
        case 4:
          TorqueSetLevel(1);
          break;  // Must raise.
      }
    });
    if (call % 5 == 4) {
      right =
          raised.raised && raised.kind == PYLIX_FAILURE_AUTOMATION && raised.hr == E_ACCESSDENIED;
    }
    if (!right) {
      char text[MAX_PATH + 160];
      const bool faulted = raised.code == EXCEPTION_ACCESS_VIOLATION;
      std::snprintf(text, sizeof text, "call %d (kind %d): %s, code 0x%08lX, hr 0x%08lX %s%s", call,
                    call % 5, raised.raised ? "raised" : "returned wrong",
                    static_cast<unsigned long>(raised.code), static_cast<unsigned long>(raised.hr),
                    raised.message.c_str(), faulted ? t_faultModule : "");
      wrong.push_back(text);
    }
  }
  return wrong;
}

// Runs the mix on kThreads threads at once (released together by a gate).
void RunThreads(DWORD apartment, int calls, const char* where) {
  // Ahead of CatchStructured's own handler, which is installed on first use.
  static const PVOID faultRecorder =
      (CatchStructured([] {}), ::AddVectoredExceptionHandler(1, RecordFaultModule));
  (void)faultRecorder;
  win::UniqueHandle gate(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::vector<std::vector<std::string>> wrong(kThreads);
  std::unique_ptr<std::atomic<int>[]> progress(new std::atomic<int>[kThreads]());
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back([&, thread] {
      ::WaitForSingleObject(gate.get(), INFINITE);
      wrong[thread] = MixedCallsOnOneThread(apartment, calls, thread, progress[thread]);
      ++finished;
    });
  }
  ::SetEvent(gate.get());
  // A thread stuck in a call cannot be joined: report where each one is.
  const ULONGLONG start = ::GetTickCount64();
  while (finished < kThreads) {
    if (::GetTickCount64() - start > kHangBoundMs) {
      for (int thread = 0; thread < kThreads; ++thread) {
        std::printf("thread %d: at call %d (kind %d)\n", thread, progress[thread].load(),
                    progress[thread].load() % 5);
      }
      ADD_FAILURE() << "calls did not come back: the process is stuck";
      std::fflush(stdout);
      std::abort();
    }
    ::Sleep(50);
  }
  for (std::thread& thread : threads) thread.join();
  for (int thread = 0; thread < kThreads; ++thread) {
    EXPECT_TRUE(wrong[thread].empty()) << "thread " << thread << ": " << wrong[thread].size()
                                       << " wrong, first " << wrong[thread].front();
  }
  std::printf("concurrency %s: %d threads x %d mixed calls, %s\n", where, kThreads, calls,
              apartment == COINIT_APARTMENTTHREADED ? "single-threaded apartments"
                                                    : "the multithreaded apartment");
}

struct ApartmentModel {
  const char* name;
  DWORD apartment;
};

class ThreadsTest : public ::testing::TestWithParam<ApartmentModel> {
 protected:
  void SetUp() override { ASSERT_TRUE(com.ok()); }
  testing_support::ComThread com;
};

TEST_P(ThreadsTest, InProcessCallsOnEightThreadsAtOnceAllGetTheirAnswers) {
  testing_support::FakeProviderSession fake{testing_support::FakeVariant::InProcess};
  ScriptAnswers(fake.control());
  RunThreads(GetParam().apartment, static_cast<int>(testing_support::RunSize("thread-calls", 100)),
             "in process");
  EXPECT_EQ(fake.control().otherObjectsAlive(), 0);
}

TEST_P(ThreadsTest, OutOfProcessCallsOnEightThreadsAtOnceAllGetTheirAnswers) {
  if (GetParam().apartment == COINIT_MULTITHREADED && !testing_support::RunFlag("outproc-mta")) {
    // Measured: 2 of 6 runs of 8 x 1000 calls fault inside combase.dll, and a
    // fault that leaves combase's lock held hangs the rest (docs/reliability.md).
    GTEST_SKIP() << "Wine 8's combase faults now and then when threads of one multithreaded "
                    "apartment create and release proxies of one server at once; run with "
                    "--outproc-mta";
  }
  testing_support::FakeProviderSession fake{testing_support::FakeVariant::OutOfProcess};
  ScriptAnswers(fake.control());
  RunThreads(GetParam().apartment,
             static_cast<int>(testing_support::RunSize("outproc-thread-calls", 20)),
             "out of process");
  EXPECT_EQ(fake.control().otherObjectsAlive(), 0);
}

std::string ApartmentName(const ::testing::TestParamInfo<ApartmentModel>& model) {
  return model.param.name;
}

INSTANTIATE_TEST_SUITE_P(Apartments, ThreadsTest,
                         ::testing::Values(ApartmentModel{"SingleThreaded",
                                                          COINIT_APARTMENTTHREADED},
                                           ApartmentModel{"Multithreaded", COINIT_MULTITHREADED}),
                         ApartmentName);

TEST(ProcessesTest, FourProcessesLoadingTheDllAtOnceStartTheSimulatorOnceAndAllGetData) {
  ASSERT_EQ(testing_support::RunSimulator(L"/regserver"), 0u);
  ASSERT_EQ(testing_support::RunSimulator(L"/stop"), 0u);
  ASSERT_FALSE(provider::PresenceEventExists()) << "another service provider runs";

  const std::wstring gateName =
      L"PYLIX_RELIABILITY_GATE_" + std::to_wstring(::GetCurrentProcessId());
  win::UniqueHandle gate(::CreateEventW(nullptr, TRUE, FALSE, gateName.c_str()));
  ASSERT_TRUE(gate);
  std::vector<win::UniqueHandle> clients;
  {
    // The clients, and every process they start, run inside the watch.
    testing_support::ProcessLaunchWatch launches;
    const std::wstring client = testing_support::BesideThisProgram(L"pylix_reliability_client.exe");
    for (int i = 0; i < kProcesses; ++i) {
      clients.push_back(launches.start(L"\"" + client + L"\" " + gateName));
    }
    ::SetEvent(gate.get());
    for (int i = 0; i < kProcesses; ++i) {
      SCOPED_TRACE("client " + std::to_string(i));
      ASSERT_EQ(::WaitForSingleObject(clients[i].get(), 120000), WAIT_OBJECT_0) << "still running";
      DWORD exitCode = ~0u;
      ::GetExitCodeProcess(clients[i].get(), &exitCode);
      EXPECT_EQ(exitCode, 0u) << "did not get its sensor records";
    }
    EXPECT_EQ(launches.startsOf(L"pylix_simulator.exe"), 1) << "simulator starts";
    std::printf(
        "concurrency: %d processes loaded pylix.dll at once with no provider running; "
        "the simulator was started %d time(s)\n",
        kProcesses, launches.startsOf(L"pylix_simulator.exe"));
  }
  EXPECT_EQ(testing_support::ProcessesNamed(L"pylix_simulator.exe").size(), 1u);
  EXPECT_EQ(testing_support::RunSimulator(L"/stop"), 0u);
}

}  // namespace
