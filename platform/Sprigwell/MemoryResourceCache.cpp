/*
 * Keeps the sizes and callbacks of cached items under one mutex, with a counter that stamps each
 * item when it is added or touched. Adding an item or setting the budget ends in Evict, which
 * takes the lock itself, so both must let go of it first.
 */
#include "Sprigwell/MemoryResourceCache.h"

#include <utility>
#include <vector>

namespace QV {

MemoryResourceCache& MemoryResourceCache::Instance() {
  static MemoryResourceCache* cache = new MemoryResourceCache();
  return *cache;
}

std::uint32_t MemoryResourceCache::AddItem(std::uint64_t size, Callback callback, std::uint32_t) {
  std::uint32_t id;
  {
    std::lock_guard<std::mutex> hold(lock_);
    id = nextId_++;
    if (nextId_ == 0) nextId_ = 1;
    items_[id] = Item{size, ++clock_, std::move(callback)};
    total_ += size;
  }
  // An item larger than the whole budget pushes out all the others and then itself, so its
  // callback can run before the caller has the id.
  Evict();
  return id;
}

void MemoryResourceCache::TouchItem(std::uint32_t id) {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = items_.find(id);
  if (found != items_.end()) found->second.touched = ++clock_;
}

void MemoryResourceCache::RemoveItem(std::uint32_t id) {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = items_.find(id);
  if (found == items_.end()) return;
  total_ -= found->second.size;
  items_.erase(found);
}

void MemoryResourceCache::SetBudget(std::uint64_t bytes) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    budget_ = bytes;
  }
  Evict();
}

std::uint64_t MemoryResourceCache::Budget() const {
  std::lock_guard<std::mutex> hold(lock_);
  return budget_;
}

std::uint64_t MemoryResourceCache::TotalSize() const {
  std::lock_guard<std::mutex> hold(lock_);
  return total_;
}

std::size_t MemoryResourceCache::ItemCount() const {
  std::lock_guard<std::mutex> hold(lock_);
  return items_.size();
}

void MemoryResourceCache::Clear() {
  // Declared before the lock, so destroyed after it is released: the callbacks' destructors run
  // outside the lock.
  std::map<std::uint32_t, Item> gone;
  std::lock_guard<std::mutex> hold(lock_);
  gone.swap(items_);
  total_ = 0;
  budget_ = kDefaultBudget;
}

void MemoryResourceCache::Evict() {
  // Taken out under the lock, called after it: a callback may take its
  // owner's lock and add an item again.
  std::vector<std::pair<std::uint32_t, Callback>> due;
  {
    std::lock_guard<std::mutex> hold(lock_);
    while (total_ > budget_ && !items_.empty()) {
      auto oldest = items_.begin();
      // Stamps are unique, so there are no ties. With sizes 300, 200 and 100, oldest first, and a
      // budget of 350, only the 300 goes.
      for (auto it = items_.begin(); it != items_.end(); ++it)
        if (it->second.touched < oldest->second.touched) oldest = it;
      total_ -= oldest->second.size;
      due.emplace_back(oldest->first, std::move(oldest->second.callback));
      items_.erase(oldest);
    }
  }
  for (auto& [id, callback] : due)
    if (callback) callback(id);
}

}  // namespace QV
