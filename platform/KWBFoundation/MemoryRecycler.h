#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "KWBFoundation/KWBExport.h"

namespace KWB {

// Memory buffers handed out and taken back, shared by whoever holds the
// instance; buffers given back are kept for the next request of their size
// (a few of each), the rest freed. Safe from several threads.
class KWB_API MemoryRecycler {
 public:
  // One buffer: its address and size, and whether it still owns memory.
  struct Buffer {
    void* address = nullptr;
    std::size_t size = 0;
    bool valid = false;
  };

  // The one instance, made when nobody holds it and destroyed (freeing every
  // kept buffer) when the last reference goes.
  static std::shared_ptr<MemoryRecycler> Instance();

  MemoryRecycler() = default;
  ~MemoryRecycler();
  MemoryRecycler(const MemoryRecycler&) = delete;
  MemoryRecycler& operator=(const MemoryRecycler&) = delete;

  // A buffer of at least `size` bytes (64-byte aligned); an invalid one
  // without an address when none can be had.
  std::shared_ptr<Buffer> GetBuffer(std::size_t size);
  // Takes a buffer back; it becomes invalid for its holder.
  void Recycle(const std::shared_ptr<Buffer>& buffer);

 private:
  static constexpr std::size_t kKeptPerSize = 4;
  std::mutex lock_;
  std::vector<Buffer> kept_;
};

}  // namespace KWB
