/*
 * Keeps blocks ordered from oldest to newest under one mutex: Give appends at the back and evicts
 * from the front, while Take searches from the back for an exact length.
 */
#include "Pictline/KeptBlocks.h"

#include <iterator>

namespace PQ {

std::uint8_t* KeptBlocks::Take(std::size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
    if (it->second != bytes) continue;
    std::uint8_t* memory = it->first;
    // Converts the reverse iterator to a forward one on the same element.
    kept_.erase(std::next(it).base());
    keptBytes_ -= bytes;
    return memory;
  }
  return nullptr;
}

void KeptBlocks::Give(std::uint8_t* memory, std::size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (bytes > maxKeptBytes_ || maxKept_ == 0) {
    release_(memory, bytes);
    return;
  }
  while (!kept_.empty() && (kept_.size() >= maxKept_ || keptBytes_ + bytes > maxKeptBytes_)) {
    release_(kept_.front().first, kept_.front().second);
    keptBytes_ -= kept_.front().second;
    kept_.erase(kept_.begin());
  }
  kept_.emplace_back(memory, bytes);
  keptBytes_ += bytes;
}

}  // namespace PQ
