#pragma once

#include <cstddef>
#include <deque>
#include <mutex>

namespace avireader {

class Decompressor;

// The open decompressors of the process, most recently used at the front:
// after an Add at most kMostOpen stay open.
class DecompressorPool {
 public:
  static constexpr std::size_t kMostOpen = 69;

  static DecompressorPool& Instance();

  void Add(Decompressor* d);
  void Touch(Decompressor* d);
  void Remove(Decompressor* d);
  // Closes the least recently used decompressor that no thread is
  // decompressing with (never `except`, the caller's own); whether one was
  // closed. One in use stays in the pool.
  bool CloseOldest(Decompressor* except = nullptr);
  std::size_t Size();

 private:
  bool CloseOldestLocked(Decompressor* except);

  std::mutex lock_;
  std::deque<Decompressor*> open_;
};

}  // namespace avireader
