/*
 * Commits whole pages, closes the last one and sets the block flush against it; the space in front
 * takes the canary bytes that canaryIntact() checks later.
 */
#include "tests/support/memory/guarded_memory.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "tests/support/memory/sentinels.h"

namespace testing_support {
namespace {

// At least this many canary bytes lie in front of every block.
constexpr std::size_t kMinimumCanary = 64;

std::size_t PageSize() {
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return info.dwPageSize;
}

}  // namespace

GuardedBlock::GuardedBlock(std::size_t size) : size_(size) {
  static const std::size_t page = PageSize();
  // Rounds up to whole pages: with 4096-byte pages, a size of 100 gives 4096 and puts data_ at
  // offset 3996, while 4040 needs 4104 with its canary and gives 8192.
  const std::size_t usable = (size + kMinimumCanary + page - 1) / page * page;
  reserved_ = usable + page;
  base_ = static_cast<uint8_t*>(
      ::VirtualAlloc(nullptr, reserved_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  if (!base_) throw std::bad_alloc();
  DWORD previous = 0;
  // No destructor runs when a constructor throws, so the pages are released here.
  if (!::VirtualProtect(base_ + usable, page, PAGE_NOACCESS, &previous)) {
    ::VirtualFree(base_, 0, MEM_RELEASE);
    throw std::bad_alloc();
  }
  // The end is fixed, so the start is aligned only as far as the size is a multiple of the
  // alignment; as<T>() depends on that.
  data_ = base_ + usable - size;
  std::memset(base_, kCanary, usable - size);
}

GuardedBlock::~GuardedBlock() { ::VirtualFree(base_, 0, MEM_RELEASE); }

void GuardedBlock::fill(uint8_t value) {
  if (size_) std::memset(data_, value, size_);
}

void GuardedBlock::assign(const std::vector<uint8_t>& bytes) {
  std::copy_n(bytes.begin(), std::min(bytes.size(), size_), data_);
}

bool GuardedBlock::holdsOnly(uint8_t value) const {
  return std::all_of(data_, data_ + size_, [value](uint8_t byte) { return byte == value; });
}

bool GuardedBlock::canaryIntact() const {
  return std::all_of(base_, data_, [](uint8_t byte) { return byte == kCanary; });
}

}  // namespace testing_support
