// Leaves the runtime's lock taken by a thread that never goes on, then calls
// ExitProcess(42): the probe takes that lock again during the exit.
// Exit codes: 42 once the process ended; 20 when the lock was never taken,
// 21 when the probe could not be loaded.
#include <windows.h>

int main() {
  HMODULE probe = ::LoadLibraryA("pylix_runtime_lock_probe.dll");
  if (!probe) return 21;
  auto hold = reinterpret_cast<LPTHREAD_START_ROUTINE>(
      reinterpret_cast<void*>(::GetProcAddress(probe, "ProbeHoldLockForEver")));
  if (!hold) return 21;
  HANDLE held = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ::CreateThread(nullptr, 0, hold, held, 0, nullptr);
  if (::WaitForSingleObject(held, 20000) != WAIT_OBJECT_0) return 20;
  ::ExitProcess(42);
}
