// pylix_runtime_lock_probe.dll: the library's runtime (core/dll_runtime.cpp)
// in a DLL of its own, with a way to leave one of its locks taken for ever
// and to take it again while the process exits, and a way to ask it for a
// lock of the kinds it does not provide.
#include <windows.h>

#include <cstdint>

using pthread_mutex_t = intptr_t;
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex);
extern "C" int pthread_mutex_unlock(pthread_mutex_t* mutex);

namespace {

pthread_mutex_t g_heldMutex = -1;  // As the unwinder's own: a static plain mutex.
volatile bool g_takeAtExit = false;
thread_local int t_firstUsedAtExit = 0;

// At process exit: the lock a stopped thread holds, then thread-local data
// used for the first time (which takes the runtime's own lock).
void NTAPI TakeLocksAtExit(PVOID, DWORD reason, PVOID) {
  if (reason != DLL_PROCESS_DETACH || !g_takeAtExit) return;
  pthread_mutex_lock(&g_heldMutex);
  pthread_mutex_unlock(&g_heldMutex);
  t_firstUsedAtExit = 1;
}

}  // namespace

extern "C" __attribute__((section(".CRT$XLX"), used))
const PIMAGE_TLS_CALLBACK pylix_probe_take_locks_at_exit = TakeLocksAtExit;

// Takes the lock, signals `held` and never returns.
extern "C" __declspec(dllexport) void WINAPI ProbeHoldLockForEver(HANDLE held) {
  pthread_mutex_lock(&g_heldMutex);
  g_takeAtExit = true;
  ::SetEvent(held);
  ::Sleep(INFINITE);
}

// Takes and releases a mutex that starts as `initialiser` (winpthreads' static
// initialisers: -1 plain, -2 recursive, -3 error-checking).
extern "C" __declspec(dllexport) int WINAPI ProbeLockOfKind(intptr_t initialiser) {
  pthread_mutex_t mutex = initialiser;
  pthread_mutex_lock(&mutex);
  pthread_mutex_unlock(&mutex);
  return 0;
}
