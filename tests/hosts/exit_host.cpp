// A host that ends with ExitProcess while one of its threads is stopped inside
// pylix holding one of the library's locks, as ExitProcess leaves any thread.
// The lock is caught taken by replacing pylix.dll's imports of the slim lock
// functions: after the worker thread's acquisition the thread signals and
// never goes on. Then the main thread calls ExitProcess(kExitCode).
//   exit_host.exe thread-data    a new thread's first call: the lock of the
//                                library's thread-local data
//   exit_host.exe unwinder       a warmed-up thread's failing call: the
//                                unwinder's lock, taken while it looks up frames
// Exit codes: kExitCode once the process ended; 20 when the lock was never
// taken, 21 when pylix.dll's imports were not found.
#include <atomic>
#include <cstring>

#include "tests/hosts/host_calls.h"

namespace {

constexpr UINT kExitCode = 42;
constexpr DWORD kLockBoundMs = 20000;

using Acquire = void(WINAPI*)(PSRWLOCK);
using TryAcquire = BOOLEAN(WINAPI*)(PSRWLOCK);
Acquire g_acquire = nullptr;
TryAcquire g_tryAcquire = nullptr;
std::atomic<DWORD> g_stopThread{0};
HANDLE g_held = nullptr;
uintptr_t g_pylix = 0;

void StopHereIfArmed(PSRWLOCK lock) {
  if (::GetCurrentThreadId() != g_stopThread.load()) return;
  std::printf("host: the worker took the lock at pylix.dll+0x%lx\n",
              static_cast<unsigned long>(reinterpret_cast<uintptr_t>(lock) - g_pylix));
  std::fflush(stdout);
  ::SetEvent(g_held);
  ::Sleep(INFINITE);
}

void WINAPI AcquireAndStop(PSRWLOCK lock) {
  g_acquire(lock);
  StopHereIfArmed(lock);
}

BOOLEAN WINAPI TryAcquireAndStop(PSRWLOCK lock) {
  const BOOLEAN taken = g_tryAcquire(lock);
  if (taken) StopHereIfArmed(lock);
  return taken;
}

// Replaces the module's import of `name` (from any DLL); returns the original.
void* ReplaceImport(HMODULE module, const char* name, void* replacement) {
  auto* base = reinterpret_cast<uint8_t*>(module);
  const auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  const auto* headers = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* dll = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       dll->Name; ++dll) {
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0) continue;
      DWORD protection = 0;
      ::VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection);
      void* original = reinterpret_cast<void*>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      ::VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
      return original;
    }
  }
  return nullptr;
}

void FailingCall() {
  testing_support::CatchStructured([] { SPAPI_BREEZE_GetData(nullptr, nullptr); });
}

DWORD WINAPI Worker(LPVOID parameter) {
  host::Com com;
  const bool warmUp = parameter != nullptr;
  if (warmUp) {
    FailingCall();  // The thread's data exist and the unwinder knows the frames.
    FailingCall();
    g_stopThread.store(::GetCurrentThreadId());
  }
  FailingCall();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return host::kUsage;
  const std::string lock = argv[1];
  if (lock != "thread-data" && lock != "unwinder") return host::kUsage;
  HMODULE pylix = ::GetModuleHandleA("pylix.dll");
  g_pylix = reinterpret_cast<uintptr_t>(pylix);
  g_acquire = reinterpret_cast<Acquire>(
      ReplaceImport(pylix, "AcquireSRWLockExclusive", reinterpret_cast<void*>(&AcquireAndStop)));
  g_tryAcquire = reinterpret_cast<TryAcquire>(ReplaceImport(
      pylix, "TryAcquireSRWLockExclusive", reinterpret_cast<void*>(&TryAcquireAndStop)));
  if (!g_acquire) return 21;
  g_held = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  {
    host::Com com;
    FailingCall();  // The library's thread-local variables have their indexes.
  }
  HANDLE worker = nullptr;
  if (lock == "thread-data") {
    worker = ::CreateThread(nullptr, 0, Worker, nullptr, CREATE_SUSPENDED, nullptr);
    g_stopThread.store(::GetThreadId(worker));
    ::ResumeThread(worker);
  } else {
    worker = ::CreateThread(nullptr, 0, Worker, reinterpret_cast<LPVOID>(1), 0, nullptr);
  }
  if (::WaitForSingleObject(g_held, kLockBoundMs) != WAIT_OBJECT_0) return 20;
  std::printf("host: the worker holds the %s lock; exiting\n", lock.c_str());
  std::fflush(stdout);
  ::ExitProcess(kExitCode);
}
