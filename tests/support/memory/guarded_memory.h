// Caller memory that shows any access outside itself: the block ends right
// before a PAGE_NOACCESS page, so touching one byte past its end faults at
// once, and the bytes in front of it on its first page hold a canary pattern
// that shows a write before its start.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testing_support {

class GuardedBlock {
 public:
  // A block of `size` bytes (0 gives a pointer right at the guard page).
  explicit GuardedBlock(std::size_t size);
  GuardedBlock(const GuardedBlock&) = delete;
  GuardedBlock& operator=(const GuardedBlock&) = delete;
  ~GuardedBlock();

  uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  template <typename T>
  T* as() const {
    return reinterpret_cast<T*>(data_);
  }

  void fill(uint8_t value);
  void assign(const std::vector<uint8_t>& bytes);  // bytes.size() == size()
  std::vector<uint8_t> bytes() const { return {data_, data_ + size_}; }
  bool holdsOnly(uint8_t value) const;
  // False once anything wrote in front of the block.
  bool canaryIntact() const;

 private:
  uint8_t* base_ = nullptr;
  std::size_t reserved_ = 0;
  uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace testing_support
