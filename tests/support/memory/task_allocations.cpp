/*
 * Counts live blocks of the COM task allocator through a malloc spy. The first reading builds and
 * registers one static spy; from then on the allocator calls its hooks around each operation, and
 * they raise or lower one atomic counter. A single reading says little, so callers compare two.
 */
#include "tests/support/memory/task_allocations.h"

#include <objbase.h>
#include <objidl.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>

namespace testing_support {
namespace {

// Counts what passes through the task allocator; changes nothing.
class AllocationSpy final : public IMallocSpy {
 public:
  long live() const { return live_.load(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMallocSpy)) {
      *object = static_cast<IMallocSpy*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // A static object: COM's references do not own it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T size) override { return size; }
  void* STDMETHODCALLTYPE PostAlloc(void* block) override {
    if (block) ++live_;
    return block;
  }
  void* STDMETHODCALLTYPE PreFree(void* block, BOOL spied) override {
    // A block from before the registration arrives with spied false; its allocation was not
    // counted, so its end is not either.
    if (block && spied) --live_;
    return block;
  }
  void STDMETHODCALLTYPE PostFree(BOOL) override {}
  SIZE_T STDMETHODCALLTYPE PreRealloc(void* block, SIZE_T size, void** passed,
                                      BOOL spied) override {
    // A reallocation frees the old block (when spied) and makes a new one.
    if (block && spied) --live_;
    *passed = block;
    return size;
  }
  void* STDMETHODCALLTYPE PostRealloc(void* block, BOOL) override {
    // A spied block loses one in PreRealloc and gains one here, so the total stays the same. A
    // block from before the registration enters the count here.
    if (block) ++live_;
    return block;
  }
  void* STDMETHODCALLTYPE PreGetSize(void* block, BOOL) override { return block; }
  SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T size, BOOL) override { return size; }
  void* STDMETHODCALLTYPE PreDidAlloc(void* block, BOOL) override { return block; }
  int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int actual) override { return actual; }
  void STDMETHODCALLTYPE PreHeapMinimize() override {}
  void STDMETHODCALLTYPE PostHeapMinimize() override {}

 private:
  // Atomic because the hooks run on whichever thread allocates.
  std::atomic<long> live_{0};
};

AllocationSpy& Spy() {
  static AllocationSpy spy;
  // A static initialiser runs once, so later calls do not register the spy again.
  static const HRESULT registered = ::CoRegisterMallocSpy(&spy);
  (void)registered;
  return spy;
}

}  // namespace

long LiveTaskAllocations() { return Spy().live(); }

// Looks only at whether the variable exists, whatever its value.
bool StringCacheOff() { return std::getenv("OANOCACHE") != nullptr; }

}  // namespace testing_support
