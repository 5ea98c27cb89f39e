// pylix.dll loaded and freed again and again, as a plug-in host or a test
// runner does: without calls, with calls on the loading thread, and with a
// call on a worker thread that ends before the unload. The process keeps its
// TLS slots, handles and private bytes, and stays alive.
//
// This program does not import pylix.dll; it loads it by path each cycle.
// --load-cycles=N changes the number of cycles (the suite runs 1,200, beyond
// the 1,088 TLS slots a process has), --load-threads=N the number of threads
// that end while the library stays loaded (1,000).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pylix.h"
#include "tests/support/caller/com_thread.h"
#include "tests/support/caller/structured_exception.h"
#include "tests/support/memory/process_probes.h"
#include "tests/support/fake_provider/session.h"
#include "tests/support/process/run_size.h"

namespace {

using testing_support::CatchStructured;

constexpr uint64_t kSuiteCycles = 1200;
constexpr uint64_t kSuiteThreads = 1000;
constexpr uint64_t kWarmUpCycles = 10;
// Slack for what Wine's loader itself keeps per module load; a leak of the
// runtime's kind costs kilobytes per cycle.
constexpr int kHandleSlack = 4;
constexpr std::size_t kPrivateBytesSlack = 1024 * 1024;
// Heap bytes a thread may leave behind: Wine and this program's own runtime
// keep about 60 per thread; the library's data of a thread that outlived it
// would be over 600 (its last failure alone is 520).
constexpr std::size_t kHeapBytesSlackPerThread = 256;

// Bytes of the process's heaps in use.
std::size_t HeapBytesInUse() {
  HANDLE heaps[64];
  const DWORD count = ::GetProcessHeaps(64, heaps);
  std::size_t busy = 0;
  for (DWORD i = 0; i < count && i < 64; ++i) {
    ::HeapLock(heaps[i]);
    PROCESS_HEAP_ENTRY entry{};
    while (::HeapWalk(heaps[i], &entry)) {
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) busy += entry.cbData;
    }
    ::HeapUnlock(heaps[i]);
  }
  return busy;
}

// TLS slots this process can still allocate.
int FreeTlsSlots() {
  std::vector<DWORD> taken;
  for (DWORD slot; (slot = ::TlsAlloc()) != TLS_OUT_OF_INDEXES;) taken.push_back(slot);
  for (DWORD slot : taken) ::TlsFree(slot);
  return static_cast<int>(taken.size());
}

struct ProcessState {
  int freeTlsSlots;
  int handles;
  std::size_t privateBytes;
};

ProcessState Measure() {
  return ProcessState{FreeTlsSlots(), testing_support::OpenHandleCount(),
                      testing_support::PrivateBytes()};
}

// The exports a cycle calls, looked up in the module just loaded.
struct Exports {
  explicit Exports(HMODULE module)
      : getStatus(reinterpret_cast<decltype(getStatus)>(
            reinterpret_cast<void*>(::GetProcAddress(module, "SPAPI_SENSOR_GetStatus")))),
        getFans(reinterpret_cast<decltype(getFans)>(
            reinterpret_cast<void*>(::GetProcAddress(module, "SPAPI_BREEZE_GetData")))),
        getLastFailure(reinterpret_cast<decltype(getLastFailure)>(
            reinterpret_cast<void*>(::GetProcAddress(module, "PylixGetLastFailure")))) {}
  UINT32(WINAPI* getStatus)();
  INT32(WINAPI* getFans)(void*, INT32*);
  LONG(WINAPI* getLastFailure)(PYLIX_FAILURE_INFO*);
};

// A successful call and a failing one (a null count is the contract failure),
// which runs the exception runtime and the thread's failure record, read back.
bool CallBoth(const Exports& exports) {
  bool ok = !CatchStructured([&] { exports.getStatus(); }).raised;
  const auto raised = CatchStructured([&] { exports.getFans(nullptr, nullptr); });
  PYLIX_FAILURE_INFO last{};
  return ok && raised.raised && raised.kind == PYLIX_FAILURE_CONTRACT &&
         exports.getLastFailure(&last) == 1 && last.kind == PYLIX_FAILURE_CONTRACT;
}

class LoadCycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(com.ok());
    // NOTE: Wine's own DLLs leak a registry key each time they are unloaded;
    // a host that uses them keeps them loaded, and so does this program, so
    // that only what pylix.dll takes is counted.
    for (const char* system :
         {"ole32.dll", "oleaut32.dll", "shell32.dll", "user32.dll", "advapi32.dll"}) {
      ASSERT_TRUE(::LoadLibraryA(system)) << system;
    }
    path = testing_support::BesideThisProgram(L"pylix.dll");
  }

  // Loads, runs `use` on the module, frees; `cycles` times after a warm-up,
  // and checks what the process has left.
  void cycle(const char* what, const std::function<bool(HMODULE)>& use) {
    const uint64_t cycles = testing_support::RunSize("load-cycles", kSuiteCycles);
    ProcessState before{};
    for (uint64_t i = 0; i < kWarmUpCycles + cycles; ++i) {
      if (i == kWarmUpCycles) before = Measure();
      HMODULE module = ::LoadLibraryW(path.c_str());
      ASSERT_TRUE(module) << "cycle " << i << ": load failed, error " << ::GetLastError();
      const bool used = use(module);
      ASSERT_TRUE(::FreeLibrary(module));
      ASSERT_TRUE(used) << "cycle " << i;
    }
    const ProcessState after = Measure();
    std::printf(
        "%s, %llu cycles: free TLS slots %d -> %d, handles %d -> %d, private bytes %zu -> %zu\n",
        what, static_cast<unsigned long long>(cycles), before.freeTlsSlots, after.freeTlsSlots,
        before.handles, after.handles, before.privateBytes, after.privateBytes);
    EXPECT_EQ(after.freeTlsSlots, before.freeTlsSlots);
    EXPECT_LE(after.handles, before.handles + kHandleSlack);
    EXPECT_LE(after.privateBytes, before.privateBytes + kPrivateBytesSlack);
  }

  // A call on a thread of its own that ends before this returns.
  static bool CallOnEndedThread(HMODULE module) {
    bool ok = false;
    std::thread worker([&] {
      testing_support::ComThread workerCom;
      ok = workerCom.ok() && CallBoth(Exports(module));
    });
    worker.join();
    return ok;
  }

  testing_support::ComThread com;
  testing_support::FakeProviderSession provider{testing_support::FakeVariant::InProcess};
  std::wstring path;
};

TEST_F(LoadCycleTest, LoadAndFreeLeaveNothing) {
  cycle("load and free", [](HMODULE module) { return Exports(module).getStatus != nullptr; });
}

TEST_F(LoadCycleTest, CallsOnTheLoadingThreadLeaveNothing) {
  cycle("calls on the loading thread", [](HMODULE module) { return CallBoth(Exports(module)); });
}

TEST_F(LoadCycleTest, ACallOnAnEndedWorkerThreadLeavesNothing) {
  cycle("calls on a worker thread", CallOnEndedThread);
}

// While the library stays loaded, each ending thread's data go with it.
TEST_F(LoadCycleTest, ThreadsEndingWhileTheLibraryStaysLoadedLeaveNothing) {
  HMODULE module = ::LoadLibraryW(path.c_str());
  ASSERT_TRUE(module);
  const uint64_t threads = testing_support::RunSize("load-threads", kSuiteThreads);
  for (int warmUp = 0; warmUp < 10; ++warmUp) ASSERT_TRUE(CallOnEndedThread(module));
  const std::size_t before = HeapBytesInUse();
  for (uint64_t i = 0; i < threads; ++i) ASSERT_TRUE(CallOnEndedThread(module)) << "thread " << i;
  const std::size_t after = HeapBytesInUse();
  ::FreeLibrary(module);
  std::printf("%llu threads, one load: heap bytes in use %zu -> %zu\n",
              static_cast<unsigned long long>(threads), before, after);
  EXPECT_LE(after, before + threads * kHeapBytesSlackPerThread);
}

}  // namespace
