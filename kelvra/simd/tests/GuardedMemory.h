#pragma once

// Test memory with inaccessible pages on both sides, so that a read or write
// one byte outside an allowed area faults at once.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace simd::testing {

class GuardedArea {
 public:
  // `bytes` usable bytes that end right before an inaccessible page
  // (atEnd) or begin right after one.
  GuardedArea(std::size_t bytes, bool atEnd) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t inner = (bytes + page - 1) / page * page;
    size_ = inner + 2 * page;
    void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();
    base_ = static_cast<std::uint8_t*>(p);
    if (mprotect(base_, page, PROT_NONE) != 0 || mprotect(base_ + page + inner, page, PROT_NONE) != 0)
      std::abort();
    data_ = atEnd ? base_ + page + inner - bytes : base_ + page;
  }
  ~GuardedArea() { munmap(base_, size_); }
  GuardedArea(const GuardedArea&) = delete;
  GuardedArea& operator=(const GuardedArea&) = delete;

  std::uint8_t* data() const { return data_; }

 private:
  std::uint8_t* base_ = nullptr;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// `rows` rows of `rowBytes` bytes, `step` bytes apart (either sign), inside a
// guarded area that holds exactly their span. row0() is the first row.
class GuardedRows {
 public:
  GuardedRows(int rows, int rowBytes, std::ptrdiff_t step, bool atEnd)
      : area_(static_cast<std::size_t>((rows - 1) * (step < 0 ? -step : step) + rowBytes), atEnd),
        row0_(step < 0 ? area_.data() + (rows - 1) * -step : area_.data()),
        span_((rows - 1) * (step < 0 ? -step : step) + rowBytes) {}

  std::uint8_t* row0() const { return row0_; }
  std::uint8_t* begin() const { return area_.data(); }
  std::size_t span() const { return static_cast<std::size_t>(span_); }

 private:
  GuardedArea area_;
  std::uint8_t* row0_;
  std::ptrdiff_t span_;
};

}  // namespace simd::testing
