#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace QV {

// The budget of memory that plug-ins hold for open files. Each item is a
// size with a callback; when the items together pass the budget, the item
// touched longest ago is forgotten and its callback called (with the item's
// id) so that its owner gives the memory back. Callbacks run on the thread
// that passed the budget, outside the cache's lock: one may add an item
// again.
class MemoryResourceCache {
 public:
  using Callback = std::function<void(std::uint32_t)>;
  static constexpr std::uint64_t kDefaultBudget = 512ull * 1024 * 1024;

  // The item's id (never 0, never reused). The last argument is not read.
  std::uint32_t AddItem(std::uint64_t size, Callback callback, std::uint32_t reserved = 0);
  // Marks the item as used now; unknown ids are ignored.
  void TouchItem(std::uint32_t id);
  // Forgets the item without calling it; unknown ids are ignored.
  void RemoveItem(std::uint32_t id);

  void SetBudget(std::uint64_t bytes);
  std::uint64_t Budget() const;
  std::uint64_t TotalSize() const;
  std::size_t ItemCount() const;

  // Counted as an interface; the process's cache is never deleted.
  std::int32_t AddRef() { return ++references_; }
  std::int32_t Release() { return --references_; }

  // The process's cache (Sprigwell hands it out while it runs).
  static MemoryResourceCache& Instance();
  // Forgets every item without calling them (when the registry stops).
  void Clear();

 private:
  struct Item {
    std::uint64_t size;
    std::uint64_t touched;
    Callback callback;
  };
  // Forgets the items touched longest ago while over budget, then calls them.
  void Evict();

  mutable std::mutex lock_;
  std::map<std::uint32_t, Item> items_;
  std::uint64_t budget_ = kDefaultBudget;
  std::uint64_t total_ = 0;
  std::uint64_t clock_ = 0;
  std::uint32_t nextId_ = 1;
  std::atomic<std::int32_t> references_{1};
};

}  // namespace QV
