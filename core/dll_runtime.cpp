// The pieces of the C++ runtime's thread support that the DLL itself
// provides, linked into pylix.dll only (the test programs keep the compiler's
// own, except the probe DLL of tests/hosts that exercises this file), so that
// loading and unloading the library leaves nothing behind.
//
// NOTE: mingw-w64's libstdc++ and libgcc reach threads through winpthreads,
// and thread-local variables (the exception runtime's globals, the thread's
// last failure) through libgcc's emulated TLS. Linked statically into a DLL,
// both take a TLS slot and handles per load and never give them back, so a
// host that loads and frees the library ends by running out of TLS slots.
// Defined here, these symbols keep the linker from pulling either in:
//   __emutls_get_address  thread-local variables, one TLS slot taken on first
//                         use and freed on unload, each thread's blocks freed
//                         when the thread ends or the library is unloaded;
//   pthread_once, pthread_mutex_*  what the unwinder and the exception
//                         allocator use, on slim reader/writer locks, which
//                         own no kernel object.
// On unload the exception allocator's emergency arena is freed as well.
// The ABI is the one GCC and clang (-femulated-tls) emit calls for.
//
// Two more things make the library a good guest in a process it did not
// build:
// - At process exit nothing is freed and nothing is waited for. ExitProcess
//   stops the other threads wherever they are, perhaps holding one of these
//   locks, which then stays taken for ever (a slim lock has no owner that the
//   system could see to be gone). The entry point skips the runtime's exit
//   work (its exit handlers, among them the unwinder's deregistration), the
//   TLS callback frees nothing, and the locks stop waiting.
// - 32-bit: the image's unwind tables are registered with the DLL's own
//   unwinder. The start-up code registers them with the host's shared GCC
//   runtime when the host has one loaded, where the DLL's own unwinder, which
//   every throw inside the library uses, never finds them.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" BOOLEAN NTAPI RtlDllShutdownInProgress(void);
// The C runtime's entry point, which runs the DLL's constructors and, on
// detach, its exit handlers.
extern "C" BOOL WINAPI DllMainCRTStartup(HANDLE module, DWORD reason, LPVOID reserved);

// libstdc++'s: frees the exception allocator's emergency arena, which its
// static constructor takes from the heap at every load.
namespace __gnu_cxx {
void __freeres() noexcept;
}

namespace {

// What the compiler emits for each thread-local variable.
struct EmulatedTlsObject {
  uintptr_t size;
  uintptr_t align;
  uintptr_t index;      // 0 until the variable is first used, then 1, 2, ...
  const void* initial;  // Null: zero-filled.
};

// One thread's blocks: slot i holds the block of the variable of index i + 1.
struct ThreadBlocks {
  ThreadBlocks* next;
  ThreadBlocks* previous;
  uintptr_t capacity;
  void** slots;
};

// True once the process is exiting: the loader runs the detach notifications
// of ExitProcess, after it stopped every other thread.
bool ProcessIsExiting() { return RtlDllShutdownInProgress() != 0; }

// A lock taken while the process runs normally. Once it exits, a lock that is
// taken is never waited for (its holder was stopped for good), and nothing is
// released (only the exiting thread still runs).
void Lock(SRWLOCK* lock) {
  if (::TryAcquireSRWLockExclusive(lock)) return;
  if (ProcessIsExiting()) return;
  ::AcquireSRWLockExclusive(lock);
}

void Unlock(SRWLOCK* lock) {
  if (ProcessIsExiting()) return;
  ::ReleaseSRWLockExclusive(lock);
}

SRWLOCK g_lock = SRWLOCK_INIT;
DWORD g_tlsIndex = TLS_OUT_OF_INDEXES;
uintptr_t g_variables = 0;
ThreadBlocks* g_threads = nullptr;  // Every thread's blocks, to free them all on unload.

class ExclusiveLock {
 public:
  ExclusiveLock() { Lock(&g_lock); }
  ExclusiveLock(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(const ExclusiveLock&) = delete;
  ~ExclusiveLock() { Unlock(&g_lock); }
};

void* Allocate(std::size_t bytes) {
  return ::HeapAlloc(::GetProcessHeap(), HEAP_ZERO_MEMORY, bytes);
}
void Free(void* block) {
  if (block) ::HeapFree(::GetProcessHeap(), 0, block);
}

[[noreturn]] void OutOfMemory() {
  // The runtime has no way to report this; the exception allocator would need
  // the very block that is missing.
  ::RaiseException(STATUS_NO_MEMORY, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  __builtin_unreachable();
}

// The variable's index, assigned on first use, and the TLS slot with it.
uintptr_t IndexOf(EmulatedTlsObject* object) {
  uintptr_t index = __atomic_load_n(&object->index, __ATOMIC_ACQUIRE);
  if (index) return index;
  ExclusiveLock lock;
  if (g_tlsIndex == TLS_OUT_OF_INDEXES) {
    g_tlsIndex = ::TlsAlloc();
    if (g_tlsIndex == TLS_OUT_OF_INDEXES) OutOfMemory();
  }
  index = object->index;
  if (!index) {
    index = ++g_variables;
    __atomic_store_n(&object->index, index, __ATOMIC_RELEASE);
  }
  return index;
}

ThreadBlocks* ThisThreadsBlocks(uintptr_t needed) {
  auto* blocks = static_cast<ThreadBlocks*>(::TlsGetValue(g_tlsIndex));
  if (!blocks) {
    blocks = static_cast<ThreadBlocks*>(Allocate(sizeof(ThreadBlocks)));
    if (!blocks) OutOfMemory();
    ExclusiveLock lock;
    blocks->next = g_threads;
    if (g_threads) g_threads->previous = blocks;
    g_threads = blocks;
    ::TlsSetValue(g_tlsIndex, blocks);
  }
  if (blocks->capacity < needed) {
    const uintptr_t capacity = needed + 8;
    auto** slots = static_cast<void**>(Allocate(capacity * sizeof(void*)));
    if (!slots) OutOfMemory();
    if (blocks->slots) std::memcpy(slots, blocks->slots, blocks->capacity * sizeof(void*));
    Free(blocks->slots);
    blocks->slots = slots;
    blocks->capacity = capacity;
  }
  return blocks;
}

// A block is allocated with room to align it; the slot keeps what HeapAlloc
// returned, and the variable lives at the first aligned address in it.
void* Aligned(void* raw, uintptr_t align) {
  const uintptr_t mask = align > 1 ? align - 1 : 0;
  return reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(raw) + mask) & ~mask);
}

void FreeBlocks(ThreadBlocks* blocks) {
  for (uintptr_t i = 0; i < blocks->capacity; ++i) Free(blocks->slots[i]);
  Free(blocks->slots);
  Free(blocks);
}

// A thread ends: its blocks go.
void ReleaseThisThread() {
  if (g_tlsIndex == TLS_OUT_OF_INDEXES) return;
  auto* blocks = static_cast<ThreadBlocks*>(::TlsGetValue(g_tlsIndex));
  if (!blocks) return;
  {
    ExclusiveLock lock;
    if (blocks->previous)
      blocks->previous->next = blocks->next;
    else
      g_threads = blocks->next;
    if (blocks->next) blocks->next->previous = blocks->previous;
  }
  ::TlsSetValue(g_tlsIndex, nullptr);
  FreeBlocks(blocks);
}

// The library is unloaded: every thread's blocks, the slot and the exception
// allocator's arena go.
void ReleaseEverything() {
  __gnu_cxx::__freeres();
  ExclusiveLock lock;
  while (ThreadBlocks* blocks = g_threads) {
    g_threads = blocks->next;
    FreeBlocks(blocks);
  }
  if (g_tlsIndex != TLS_OUT_OF_INDEXES) ::TlsFree(g_tlsIndex);
  g_tlsIndex = TLS_OUT_OF_INDEXES;
}

// Called by the loader before the entry point. At process exit the system
// takes everything back: nothing is done then. (The callback's reserved
// argument cannot tell: Wine passes null at exit as at FreeLibrary.)
void NTAPI OnThreadOrProcessDetach(PVOID, DWORD reason, PVOID) {
  if (reason == DLL_THREAD_DETACH) ReleaseThisThread();
  if (reason == DLL_PROCESS_DETACH && !ProcessIsExiting()) ReleaseEverything();
}

}  // namespace

// The loader finds the callback through the image's TLS directory, which
// mingw-w64's start-up code provides as _tls_used.
extern "C" const IMAGE_TLS_DIRECTORY _tls_used;
extern "C" __attribute__((section(".CRT$XLY"), used))
const PIMAGE_TLS_CALLBACK pylix_release_thread_data = OnThreadOrProcessDetach;
extern "C" __attribute__((used)) const void* const pylix_tls_directory = &_tls_used;

#if defined(__i386__)
// libgcc's unwinder, linked into the DLL: its registry of unwind tables.
extern "C" void __register_frame_info(const void* begin, void* object);
extern "C" void* __deregister_frame_info(const void* begin);
extern "C" const IMAGE_DOS_HEADER __ImageBase;
// A label in this object's part of the image's unwind tables (.eh_frame),
// which finds the image's section of them whatever the link named it.
extern "C" const char pylix_unwind_tables_marker[] asm("pylix_unwind_tables_marker");
asm(R"(
  .section .eh_frame,"dr"
pylix_unwind_tables_marker:
  .text
)");

namespace {

// What the start-up code looks for (libgcc/config/i386/cygming-crtbegin.c):
// when this DLL is loaded, it registers the tables with that DLL's unwinder.
constexpr char kSharedGccRuntime[] = "libgcc_s_dw2-1.dll";

void* g_unwindObject[8];                        // libgcc's struct object, filled by it.
const void* g_ownUnwindRegistration = nullptr;  // The tables, while registered here.

// The start of the image section that holds the unwind tables: the start-up
// code's first, up to the end code's terminating zero word.
const void* UnwindTables() {
  const auto* base = reinterpret_cast<const uint8_t*>(&__ImageBase);
  const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + __ImageBase.e_lfanew);
  const uintptr_t marker =
      reinterpret_cast<uintptr_t>(pylix_unwind_tables_marker) - reinterpret_cast<uintptr_t>(base);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(headers);
  for (WORD i = 0; i < headers->FileHeader.NumberOfSections; ++i, ++section) {
    if (marker >= section->VirtualAddress &&
        marker < section->VirtualAddress + section->Misc.VirtualSize) {
      return base + section->VirtualAddress;
    }
  }
  return nullptr;
}

// Runs after the start-up code, still under the loader lock, so the shared
// runtime is loaded now exactly when it was then.
void RegisterUnwindTablesWithOwnUnwinder() {
  if (!::GetModuleHandleA(kSharedGccRuntime)) return;  // Registered with ours already.
  g_ownUnwindRegistration = UnwindTables();
  if (g_ownUnwindRegistration) __register_frame_info(g_ownUnwindRegistration, g_unwindObject);
}

void DeregisterOwnUnwindTables() {
  if (g_ownUnwindRegistration) __deregister_frame_info(g_ownUnwindRegistration);
  g_ownUnwindRegistration = nullptr;
}

}  // namespace
#else
namespace {
// 64-bit code unwinds through the system's tables, which need no registration.
void RegisterUnwindTablesWithOwnUnwinder() {}
void DeregisterOwnUnwindTables() {}
}  // namespace
#endif

// The image's entry point (the link names it): the C runtime's, with the
// unwind tables registered after its start and deregistered before its end,
// and nothing at all at process exit, when the runtime's exit handlers would
// free memory and take locks that stopped threads may hold.
extern "C" BOOL WINAPI pylix_dll_entry(HANDLE module, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH: {
      const BOOL started = DllMainCRTStartup(module, reason, reserved);
      if (started) RegisterUnwindTablesWithOwnUnwinder();
      return started;
    }
    case DLL_PROCESS_DETACH:
      if (reserved || ProcessIsExiting()) return TRUE;
      DeregisterOwnUnwindTables();
      return DllMainCRTStartup(module, reason, reserved);
    default:
      return DllMainCRTStartup(module, reason, reserved);
  }
}

extern "C" void* __emutls_get_address(EmulatedTlsObject* object) {
  const uintptr_t index = IndexOf(object);
  ThreadBlocks* blocks = ThisThreadsBlocks(index);
  void*& raw = blocks->slots[index - 1];
  if (!raw) {
    raw = Allocate(object->size + object->align);
    if (!raw) OutOfMemory();
    if (object->initial) std::memcpy(Aligned(raw, object->align), object->initial, object->size);
  }
  return Aligned(raw, object->align);
}

// winpthreads' types: a mutex is one pointer-sized word holding a small
// negative value until it is first used; a once flag is a long, 0 at first.
using pthread_mutex_t = intptr_t;
using pthread_once_t = long;
using pthread_mutexattr_t = unsigned;

namespace {

// winpthreads' static initialisers: a plain mutex, and the recursive and
// error-checking kinds, which these locks are not.
constexpr intptr_t kPlainMutexInitialiser = -1;
constexpr intptr_t kRecursiveMutexInitialiser = -2;
constexpr intptr_t kErrorCheckMutexInitialiser = -3;

// A lock of a kind this runtime does not provide was asked for: a plain lock
// in its place would deadlock when taken twice, so the request stops here.
[[noreturn]] void KindNotProvided(pthread_mutex_t* mutex) {
  const ULONG_PTR which = reinterpret_cast<ULONG_PTR>(mutex);
  ::RaiseException(STATUS_ASSERTION_FAILURE, EXCEPTION_NONCONTINUABLE, 1, &which);
  __builtin_unreachable();
}

// The word becomes the SRWLOCK itself (SRWLOCK_INIT is 0). An SRWLOCK never
// holds a negative value of this size.
SRWLOCK* LockOf(pthread_mutex_t* mutex) {
  static_assert(sizeof(SRWLOCK) == sizeof(pthread_mutex_t), "the word holds the lock");
  intptr_t value = __atomic_load_n(mutex, __ATOMIC_ACQUIRE);
  if (value == kRecursiveMutexInitialiser || value == kErrorCheckMutexInitialiser) {
    KindNotProvided(mutex);
  }
  if (value == kPlainMutexInitialiser) {
    __atomic_compare_exchange_n(mutex, &value, 0, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
  }
  return reinterpret_cast<SRWLOCK*>(mutex);
}

constexpr long kOnceNotRun = 0;
constexpr long kOnceRunning = 1;
constexpr long kOnceDone = 2;

}  // namespace

extern "C" {

// Attributes are never set here (pthread_mutexattr_settype is not provided,
// so a caller of it would fail the link); a kind in them is refused as above.
int pthread_mutex_init(pthread_mutex_t* mutex, const pthread_mutexattr_t* attributes) {
  constexpr pthread_mutexattr_t kKindBits = 3;
  if (attributes && (*attributes & kKindBits)) KindNotProvided(mutex);
  __atomic_store_n(mutex, 0, __ATOMIC_RELEASE);
  return 0;
}

int pthread_mutex_destroy(pthread_mutex_t*) { return 0; }

int pthread_mutex_lock(pthread_mutex_t* mutex) {
  Lock(LockOf(mutex));
  return 0;
}

int pthread_mutex_trylock(pthread_mutex_t* mutex) {
  return ::TryAcquireSRWLockExclusive(LockOf(mutex)) ? 0 : 16 /* EBUSY */;
}

int pthread_mutex_unlock(pthread_mutex_t* mutex) {
  Unlock(LockOf(mutex));
  return 0;
}

int pthread_once(pthread_once_t* once, void (*function)(void)) {
  long state = kOnceNotRun;
  if (__atomic_compare_exchange_n(once, &state, kOnceRunning, false, __ATOMIC_ACQ_REL,
                                  __ATOMIC_ACQUIRE)) {
    function();
    __atomic_store_n(once, kOnceDone, __ATOMIC_RELEASE);
    return 0;
  }
  // Another thread runs it; at exit that thread may have been stopped in it.
  while (__atomic_load_n(once, __ATOMIC_ACQUIRE) != kOnceDone && !ProcessIsExiting()) {
    ::SwitchToThread();
  }
  return 0;
}

}  // extern "C"
