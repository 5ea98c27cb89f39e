// The copy that guards the caller's memory, in the host situations that must
// keep working while it runs: the host's own handlers see guard pages and
// faults first, and a guard page that nothing handled is left as it was.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "core/guarded_copy.h"

namespace {

// Runs core::GuardedCopy against pages whose protection the tests set up, with the caller's block
// as source and as destination. Pages and HostHandler build the scene: one supplies memory with an
// optional guard page, the other plays the host that sees a fault first and may resolve it. With
// such a handler the copy must succeed; without one it must return false and keep guard pages
// guarded. A handler has to be installed before the copy and removed before its memory is
// released, which the order of declarations and scopes takes care of.
constexpr std::size_t kRecord = 80;

std::size_t PageSize() {
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return info.dwPageSize;
}

// Asks the system instead of reading the page, because a read would raise the guard exception and
// clear the flag in question. A failed query counts as not guarded.
bool IsGuarded(const void* address) {
  MEMORY_BASIC_INFORMATION info{};
  return ::VirtualQuery(address, &info, sizeof info) == sizeof info &&
         (info.Protect & PAGE_GUARD) != 0;
}

// Two committed read-write pages, released on destruction.
class Pages {
 public:
  // Both pages come from one reservation, so the second begins where the first ends and a record
  // can straddle them.
  Pages()
      : base_(static_cast<uint8_t*>(
            ::VirtualAlloc(nullptr, 2 * PageSize(), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE))) {}
  // A copy would release the same pages a second time.
  Pages(const Pages&) = delete;
  Pages& operator=(const Pages&) = delete;
  // MEM_RELEASE requires a size of 0 and gives back the whole reservation.
  ~Pages() { ::VirtualFree(base_, 0, MEM_RELEASE); }
  uint8_t* first() const { return base_; }
  uint8_t* second() const { return base_ + PageSize(); }
  // A guard works once: the first access raises STATUS_GUARD_PAGE_VIOLATION and clears the flag,
  // which leaves an ordinary read-write page.
  void guardSecond() const {
    // VirtualProtect fails without a place for the old protection, so this is needed although
    // nobody reads it.
    DWORD old = 0;
    ::VirtualProtect(second(), PageSize(), PAGE_READWRITE | PAGE_GUARD, &old);
  }

 private:
  uint8_t* base_;
};

// A host's vectored handler over one region, installed for the owner's
// lifetime. `onFault` decides for each fault of `code` inside the region.
class HostHandler {
 public:
  HostHandler(DWORD code, const void* begin, std::size_t size, bool (*onFault)(void* address))
      : code_(code), begin_(static_cast<const uint8_t*>(begin)), size_(size), onFault_(onFault) {
    // Set before the handler goes in, because Handle finds its object only through this pointer.
    active_ = this;
    // A nonzero first argument puts the handler ahead of the vectored handlers already installed.
    handle_ = ::AddVectoredExceptionHandler(1, &HostHandler::Handle);
  }
  HostHandler(const HostHandler&) = delete;
  HostHandler& operator=(const HostHandler&) = delete;
  ~HostHandler() {
    ::RemoveVectoredExceptionHandler(handle_);
    // Cleared only after the removal, in the reverse order of the constructor.
    active_ = nullptr;
  }
  int seen() const { return seen_.load(); }

 private:
  // Runs on the faulting thread and gets exceptions from the whole process, so a different code or
  // an address outside the region is passed on uncounted.
  static LONG CALLBACK Handle(EXCEPTION_POINTERS* pointers) {
    HostHandler* self = active_;
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    // The parameter count is checked before index 1 is read, where both codes used here carry the
    // faulting address.
    if (!self || record.ExceptionCode != self->code_ || record.NumberParameters < 2) {
      return EXCEPTION_CONTINUE_SEARCH;
    }
    auto* address = reinterpret_cast<uint8_t*>(record.ExceptionInformation[1]);
    if (address < self->begin_ || address >= self->begin_ + self->size_) {
      return EXCEPTION_CONTINUE_SEARCH;
    }
    // Counted before the decision, so a fault the host declines would count too.
    self->seen_.fetch_add(1);
    // Continuing repeats the faulting instruction. onFault may return true only when the access
    // can now succeed, or the same fault comes again.
    return self->onFault_(address) ? EXCEPTION_CONTINUE_EXECUTION : EXCEPTION_CONTINUE_SEARCH;
  }

  // Windows passes a vectored handler no context of its own, hence this static. It allows one
  // HostHandler at a time.
  static HostHandler* active_;
  DWORD code_;
  const uint8_t* begin_;
  std::size_t size_;
  bool (*onFault_)(void*);
  std::atomic<int> seen_{0};
  PVOID handle_ = nullptr;
};
HostHandler* HostHandler::active_ = nullptr;

// A watcher of first touch: notes the hit (the system cleared the guard) and
// lets the access go on.
bool NoteFirstTouch(void*) { return true; }

// Commits the page on first touch, as a host's sparse buffer does.
bool CommitPage(void* address) {
  // One byte is enough: VirtualAlloc commits the whole page that contains it.
  return ::VirtualAlloc(address, 1, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

struct Direction {
  const char* name;
  bool intoCaller;  // The caller's block is the destination (a block read).
};
const Direction kDirections[] = {{"from the caller's block", false},
                                 {"into the caller's block", true}};

// GuardedCopy takes the destination first, so the direction decides which block goes in front.
bool CopyWithCaller(const Direction& direction, uint8_t* caller, uint8_t* own, std::size_t bytes) {
  return direction.intoCaller ? core::GuardedCopy(caller, own, bytes)
                              : core::GuardedCopy(own, caller, bytes);
}

TEST(GuardedCopyTest, AHostsGuardPageWatcherSeesTheTouchAndTheCopySucceeds) {
  for (const Direction& direction : kDirections) {
    SCOPED_TRACE(direction.name);
    Pages pages;
    pages.guardSecond();
    uint8_t* caller = pages.second() - kRecord / 2;  // Straddles into the watched page.
    // Fills only the 40 bytes before the boundary, as touching the others would use up the guard.
    // They stay the zeros of a fresh page, which a copy from the caller has to bring over the 0x5A
    // in own.
    std::memset(caller, 0x5A, kRecord / 2);
    std::vector<uint8_t> own(kRecord, 0x5A);
    HostHandler watcher(STATUS_GUARD_PAGE_VIOLATION, pages.second(), PageSize(), NoteFirstTouch);

    EXPECT_TRUE(CopyWithCaller(direction, caller, own.data(), kRecord))
        << "the copy failed on valid memory";
    // One hit for 40 bytes: the first touch clears the guard, and the rest of the page raises
    // nothing.
    EXPECT_EQ(watcher.seen(), 1) << "the host's watcher did not see the first touch";
    EXPECT_EQ(std::memcmp(caller, own.data(), kRecord), 0);
  }
}

TEST(GuardedCopyTest, AHostThatCommitsOnFirstTouchGetsItsFaultAndTheCopySucceeds) {
  for (const Direction& direction : kDirections) {
    SCOPED_TRACE(direction.name);
    const std::size_t size = 4 * PageSize();
    auto* reserved =
        static_cast<uint8_t*>(::VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_TRUE(reserved);
    // 0x33 has to arrive in the caller's pages; 0x77 has to give way to the zeros of newly
    // committed ones.
    std::vector<uint8_t> own(kRecord, direction.intoCaller ? 0x33 : 0x77);
    {
      // The inner scope ends the handler before the region is released below.
      HostHandler committer(STATUS_ACCESS_VIOLATION, reserved, size, CommitPage);
      // Starts 40 bytes before a page boundary, so each of the two pages faults once.
      uint8_t* caller = reserved + PageSize() - kRecord / 2;  // Two pages touched.
      EXPECT_TRUE(CopyWithCaller(direction, caller, own.data(), kRecord))
          << "the copy went ahead of the host's handler";
      EXPECT_EQ(committer.seen(), 2) << "one fault for each page, each seen by the host";
      const std::vector<uint8_t> expected(kRecord, direction.intoCaller ? 0x33 : 0x00);
      EXPECT_EQ(std::memcmp(direction.intoCaller ? caller : own.data(), expected.data(), kRecord),
                0);
    }
    ::VirtualFree(reserved, 0, MEM_RELEASE);
  }
}

TEST(GuardedCopyTest, AGuardPageNothingHandledFailsTheCopyAndStaysGuarded) {
  for (const Direction& direction : kDirections) {
    SCOPED_TRACE(direction.name);
    Pages pages;
    pages.guardSecond();
    uint8_t* caller = pages.second() - kRecord / 2;
    std::vector<uint8_t> own(kRecord, 0x11);
    // No handler is installed here, so the violation must end as false instead of leaving the
    // copy. The access that raises it also clears the guard, so a copy that left it at that would
    // fail the next check.
    EXPECT_FALSE(CopyWithCaller(direction, caller, own.data(), kRecord));
    EXPECT_TRUE(IsGuarded(pages.second())) << "the guard was consumed";
  }
}

// The lowest guarded page of the stack that `local` lives on, or null.
uint8_t* StackGuardPage(const void* local) {
  MEMORY_BASIC_INFORMATION info{};
  if (::VirtualQuery(local, &info, sizeof info) != sizeof info) return nullptr;
  auto* address = static_cast<uint8_t*>(info.AllocationBase);
  while (address < static_cast<const uint8_t*>(local) &&
         ::VirtualQuery(address, &info, sizeof info) == sizeof info) {
    if ((info.State & MEM_COMMIT) && (info.Protect & PAGE_GUARD)) return address;
    address = static_cast<uint8_t*>(info.BaseAddress) + info.RegionSize;
  }
  return nullptr;
}

TEST(GuardedCopyTest, ACopyFromAnotherThreadsStackGuardPageLeavesItsGuard) {
  std::atomic<const void*> local{nullptr};
  HANDLE done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(done);
  std::thread other([&] {
    volatile char mark = 0;
    // The atomic holds a const void pointer, to which a volatile one does not convert, hence the
    // cast. Once it is stored, the thread waits and keeps its stack alive for the inspection.
    local.store(const_cast<const char*>(&mark));
    ::WaitForSingleObject(done, INFINITE);
  });
  while (!local.load()) ::SwitchToThread();
  uint8_t* guard = StackGuardPage(local.load());
  std::vector<uint8_t> own(kRecord);
  bool copied = true;
  bool guardedAfter = false;
  // Only collects results; the assertions wait until after the join. A fatal one here would leave
  // the test with the thread still joinable, and its destructor would end the process.
  if (guard) {
    // Bytes 16 to 95 of the page, so the whole source lies within the guard page.
    copied = core::GuardedCopy(own.data(), guard + 16, kRecord);
    guardedAfter = IsGuarded(guard);
  }
  ::SetEvent(done);
  other.join();
  ::CloseHandle(done);
  ASSERT_TRUE(guard) << "the other thread's stack shows no guard page";
  EXPECT_FALSE(copied) << "a copy from another thread's stack guard page succeeded";
  EXPECT_TRUE(guardedAfter) << "the other thread's stack lost its guard page";
}

TEST(GuardedCopyTest, UncommittedMemoryNothingHandledFailsTheCopy) {
  const std::size_t size = 2 * PageSize();
  auto* reserved = static_cast<uint8_t*>(::VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS));
  ASSERT_TRUE(reserved);
  std::vector<uint8_t> own(kRecord, 0x44);
  for (const Direction& direction : kDirections) {
    SCOPED_TRACE(direction.name);
    // Bytes 8 to 87 of a page that is reserved but not committed, so the first access already
    // faults.
    EXPECT_FALSE(CopyWithCaller(direction, reserved + 8, own.data(), kRecord));
  }
  ::VirtualFree(reserved, 0, MEM_RELEASE);
  EXPECT_TRUE(core::GuardedCopy(own.data(), own.data() + 1, 0)) << "an empty copy touches nothing";
}

}  // namespace
