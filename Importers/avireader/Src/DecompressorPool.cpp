/*
 * Keeps the open decompressors in order of last use and closes the one longest unused when there
 * are too many. The entries are plain pointers the pool does not own, so a decompressor takes
 * itself out when it is destroyed.
 */
#include "DecompressorPool.h"

#include <algorithm>

#include "Decompressor.h"

namespace avireader {

DecompressorPool& DecompressorPool::Instance() {
  static DecompressorPool pool;
  return pool;
}

void DecompressorPool::Add(Decompressor* d) {
  std::lock_guard hold(lock_);
  std::erase(open_, d);
  open_.push_front(d);
  // The new one is passed over because its caller holds its lock: the 70th closes another, or none
  // when all the others are busy.
  if (open_.size() > kMostOpen) CloseOldestLocked(d);
}

void DecompressorPool::Touch(Decompressor* d) {
  std::lock_guard hold(lock_);
  std::erase(open_, d);
  open_.push_front(d);
}

void DecompressorPool::Remove(Decompressor* d) {
  std::lock_guard hold(lock_);
  std::erase(open_, d);
}

bool DecompressorPool::CloseOldest(Decompressor* except) {
  std::lock_guard hold(lock_);
  return CloseOldestLocked(except);
}

bool DecompressorPool::CloseOldestLocked(Decompressor* except) {
  // From the back; one another thread is decoding with keeps its place
  // (closing it would pull the codec from under that decode).
  for (std::size_t i = open_.size(); i-- > 0;) {
    Decompressor* d = open_[i];
    if (d == except) continue;
    const Decompressor::CloseResult result = d->TryClose();
    if (result == Decompressor::CloseResult::kBusy) continue;
    // An entry found already shut is dropped too, but that freed no codec, so the search goes on.
    open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(i));
    if (result == Decompressor::CloseResult::kClosed) return true;
  }
  return false;
}

std::size_t DecompressorPool::Size() {
  std::lock_guard hold(lock_);
  return open_.size();
}

}  // namespace avireader
