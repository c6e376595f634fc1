#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "KWBFoundation/InterfaceRef.h"
#include "Tapewell/MediaManager.h"

namespace YW {

// A map of counted media (frames, blocks) that the media manager may thin
// out: every entry is booked with the manager under a running id with its
// cost and the map's priority; the manager's purges take entries that
// nobody but the map holds. A lookup tells the manager the entry was used.
// `T` is counted with AddRef and Release answering the new count.
//
// Lock order: the map's lock is never held while the manager is called
// with a purge in view, nor while a value is released.
template <class Key, class T, class Compare = std::less<Key>>
class MediaMap final : public IMediaManagerClient {
 public:
  using Ref = KWB::InterfaceRef<T>;

  explicit MediaMap(std::int32_t priority) : manager_(GetMediaManager()), priority_(priority) {}
  ~MediaMap() {
    manager_->RemoveClient(this);
    Clear();
  }
  MediaMap(const MediaMap&) = delete;
  MediaMap& operator=(const MediaMap&) = delete;

  // Stores `value` under `key` unless the key is taken (the first stays):
  // true when stored.
  bool Insert(const Key& key, Ref value, std::int64_t cost) {
    std::uint64_t id;
    {
      std::lock_guard lock(mutex_);
      if (byKey_.count(key) != 0) return false;
      id = ++lastId_;
      byKey_.emplace(key, Slot{id, std::move(value)});
      byId_.emplace(id, key);
    }
    manager_->AddEntry(this, id, cost, priority_);
    return true;
  }

  // The value under `key`, or empty.
  Ref Find(const Key& key) {
    Ref found;
    std::uint64_t id = 0;
    {
      std::lock_guard lock(mutex_);
      auto it = byKey_.find(key);
      if (it == byKey_.end()) return {};
      found = it->second.value;
      id = it->second.id;
    }
    manager_->TouchEntry(this, id);
    return found;
  }

  bool Remove(const Key& key) {
    Ref dropped;
    std::uint64_t id = 0;
    {
      std::lock_guard lock(mutex_);
      auto it = byKey_.find(key);
      if (it == byKey_.end()) return false;
      id = it->second.id;
      dropped = std::move(it->second.value);
      byId_.erase(id);
      byKey_.erase(it);
    }
    manager_->RemoveEntry(this, id);
    return true;
  }

  void Clear() {
    std::map<Key, Slot, Compare> dropped;
    {
      std::lock_guard lock(mutex_);
      dropped.swap(byKey_);
      byId_.clear();
    }
    for (const auto& [key, slot] : dropped) manager_->RemoveEntry(this, slot.id);
  }

  std::size_t Size() const {
    std::lock_guard lock(mutex_);
    return byKey_.size();
  }

  bool PurgeMediaEntry(std::uint64_t id) override {
    Ref dropped;
    {
      std::lock_guard lock(mutex_);
      auto at = byId_.find(id);
      if (at == byId_.end()) return true;
      auto it = byKey_.find(at->second);
      T* value = it->second.value.Get();
      // Held elsewhere: the map's reference is not the only one.
      if (value != nullptr) {
        value->AddRef();
        if (value->Release() > 1) return false;
      }
      dropped = std::move(it->second.value);
      byKey_.erase(it);
      byId_.erase(at);
    }
    return true;
  }

 private:
  struct Slot {
    std::uint64_t id;
    Ref value;
  };

  KWB::InterfaceRef<IMediaManager> manager_;
  const std::int32_t priority_;
  mutable std::mutex mutex_;
  std::map<Key, Slot, Compare> byKey_;
  std::map<std::uint64_t, Key> byId_;
  std::uint64_t lastId_ = 0;
};

}  // namespace YW
