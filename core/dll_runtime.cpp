// The pieces of the C++ runtime's thread support that the DLL itself
// provides, linked into pylix.dll only (the test programs keep the compiler's
// own), so that loading and unloading the library leaves nothing behind.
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
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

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
  uintptr_t index;  // 0 until the variable is first used, then 1, 2, ...
  const void* initial;  // Null: zero-filled.
};

// One thread's blocks: slot i holds the block of the variable of index i + 1.
struct ThreadBlocks {
  ThreadBlocks* next;
  ThreadBlocks* previous;
  uintptr_t capacity;
  void** slots;
};

SRWLOCK g_lock = SRWLOCK_INIT;
DWORD g_tlsIndex = TLS_OUT_OF_INDEXES;
uintptr_t g_variables = 0;
ThreadBlocks* g_threads = nullptr;  // Every thread's blocks, to free them all on unload.

class ExclusiveLock {
 public:
  ExclusiveLock() { ::AcquireSRWLockExclusive(&g_lock); }
  ExclusiveLock(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(const ExclusiveLock&) = delete;
  ~ExclusiveLock() { ::ReleaseSRWLockExclusive(&g_lock); }
};

void* Allocate(std::size_t bytes) { return ::HeapAlloc(::GetProcessHeap(), HEAP_ZERO_MEMORY, bytes); }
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
    if (blocks->previous) blocks->previous->next = blocks->next;
    else g_threads = blocks->next;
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

// Called by the loader before the entry point. At process exit (reserved not
// null) other threads were stopped wherever they were, perhaps holding the
// lock, and the system takes everything back anyway: nothing is done then.
void NTAPI OnThreadOrProcessDetach(PVOID, DWORD reason, PVOID reserved) {
  if (reason == DLL_THREAD_DETACH) ReleaseThisThread();
  if (reason == DLL_PROCESS_DETACH && !reserved) ReleaseEverything();
}

}  // namespace

// The loader finds the callback through the image's TLS directory, which
// mingw-w64's start-up code provides as _tls_used.
extern "C" const IMAGE_TLS_DIRECTORY _tls_used;
extern "C" __attribute__((section(".CRT$XLY"), used))
const PIMAGE_TLS_CALLBACK pylix_release_thread_data = OnThreadOrProcessDetach;
extern "C" __attribute__((used)) const void* const pylix_tls_directory = &_tls_used;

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

// The word becomes the SRWLOCK itself (SRWLOCK_INIT is 0). An SRWLOCK never
// holds a negative value of this size.
SRWLOCK* LockOf(pthread_mutex_t* mutex) {
  static_assert(sizeof(SRWLOCK) == sizeof(pthread_mutex_t), "the word holds the lock");
  intptr_t value = __atomic_load_n(mutex, __ATOMIC_ACQUIRE);
  if (value < 0 && value >= -3) __atomic_compare_exchange_n(mutex, &value, 0, false,
                                                            __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
  return reinterpret_cast<SRWLOCK*>(mutex);
}

constexpr long kOnceNotRun = 0;
constexpr long kOnceRunning = 1;
constexpr long kOnceDone = 2;

}  // namespace

extern "C" {

int pthread_mutex_init(pthread_mutex_t* mutex, const pthread_mutexattr_t*) {
  __atomic_store_n(mutex, 0, __ATOMIC_RELEASE);
  return 0;
}

int pthread_mutex_destroy(pthread_mutex_t*) { return 0; }

int pthread_mutex_lock(pthread_mutex_t* mutex) {
  ::AcquireSRWLockExclusive(LockOf(mutex));
  return 0;
}

int pthread_mutex_trylock(pthread_mutex_t* mutex) {
  return ::TryAcquireSRWLockExclusive(LockOf(mutex)) ? 0 : 16 /* EBUSY */;
}

int pthread_mutex_unlock(pthread_mutex_t* mutex) {
  ::ReleaseSRWLockExclusive(LockOf(mutex));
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
  while (__atomic_load_n(once, __ATOMIC_ACQUIRE) != kOnceDone) ::SwitchToThread();
  return 0;
}

}  // extern "C"
