#include "Tapewell/MediaManager.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

namespace YW {

namespace {

// The default budget: what a frame cache of a few seconds of HD needs.
constexpr std::int64_t kDefaultByteBudget = std::int64_t{1} << 30;

class MediaManager final : public IMediaManager {
 public:
  std::int32_t AddRef() override { return 2; }
  std::int32_t Release() override { return 1; }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (iid == kIID_IMediaManager || iid == KWB::kIID_KWBUnknown) {
      *object = static_cast<IMediaManager*>(this);
      return 0;
    }
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }

  void AddEntry(IMediaManagerClient* client, std::uint64_t id, std::int64_t cost,
                std::int32_t priority) override {
    {
      std::lock_guard lock(mutex_);
      Entry& e = entries_[{client, id}];
      const std::int64_t kept = std::max<std::int64_t>(cost, 0);
      total_ += kept - e.cost;
      e = {kept, priority, NextStamp()};
      if (total_ <= budget_) return;
    }
    Purge(nullptr, true);
  }

  std::uint64_t TouchEntry(IMediaManagerClient* client, std::uint64_t id) override {
    std::lock_guard lock(mutex_);
    auto it = entries_.find({client, id});
    if (it == entries_.end()) return 0;
    return it->second.touch = NextStamp();
  }

  std::uint64_t GetUseStamp() const override { return clock_.load(std::memory_order_acquire); }

  void RemoveEntry(IMediaManagerClient* client, std::uint64_t id) override {
    std::lock_guard lock(mutex_);
    Forget(entries_.find({client, id}));
  }

  void RemoveClient(IMediaManagerClient* client) override {
    std::unique_lock lock(mutex_);
    auto it = entries_.lower_bound({client, 0});
    while (it != entries_.end() && it->first.first == client) Forget(it++);
    const std::thread::id self = std::this_thread::get_id();
    idle_.wait(lock, [&] {
      return std::none_of(calls_.begin(), calls_.end(),
                          [&](const auto& c) { return c.first == client && c.second != self; });
    });
  }

  void PurgeUnused(IMediaManagerClient* client) override { Purge(client, false); }

  void SetByteBudget(std::int64_t bytes) override {
    {
      std::lock_guard lock(mutex_);
      budget_ = std::max<std::int64_t>(bytes, 0);
      if (total_ <= budget_) return;
    }
    Purge(nullptr, true);
  }
  std::int64_t GetByteBudget() const override {
    std::lock_guard lock(mutex_);
    return budget_;
  }
  std::int64_t GetTotalCost() const override {
    std::lock_guard lock(mutex_);
    return total_;
  }
  void SetBackgroundThrottle(double throttle) override { throttle_ = throttle; }
  double GetBackgroundThrottle() const override { return throttle_; }

 private:
  struct Entry {
    std::int64_t cost = 0;
    std::int32_t priority = 0;
    std::uint64_t touch = 0;
  };
  std::atomic<double> throttle_{0.0};
  using Key = std::pair<IMediaManagerClient*, std::uint64_t>;

  // Under the lock; the stamp is read without it.
  std::uint64_t NextStamp() {
    const std::uint64_t stamp = clock_.load(std::memory_order_relaxed) + 1;
    clock_.store(stamp, std::memory_order_release);
    return stamp;
  }

  void Forget(std::map<Key, Entry>::iterator it) {
    if (it == entries_.end()) return;
    total_ -= it->second.cost;
    entries_.erase(it);
  }

  // Offers entries back in purge order: only until the costs fit the budget
  // when `overBudget`, else every entry of `only` (every client's when
  // null). A client is called with the lock released; the call is noted so
  // that RemoveClient waits for it.
  void Purge(IMediaManagerClient* only, bool overBudget) {
    std::vector<std::tuple<std::int32_t, std::uint64_t, Key>> order;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [key, e] : entries_)
        if (only == nullptr || key.first == only) order.emplace_back(e.priority, e.touch, key);
    }
    std::sort(order.begin(), order.end());
    const std::thread::id self = std::this_thread::get_id();
    for (const auto& [priority, touch, key] : order) {
      {
        std::lock_guard lock(mutex_);
        if (overBudget && total_ <= budget_) return;
        auto it = entries_.find(key);
        // Gone, replaced or used since the order was taken: left alone.
        if (it == entries_.end() || it->second.touch != touch) continue;
        calls_.emplace_back(key.first, self);
      }
      const bool purged = key.first->PurgeMediaEntry(key.second);
      {
        std::lock_guard lock(mutex_);
        calls_.erase(std::find(calls_.begin(), calls_.end(), std::make_pair(key.first, self)));
        if (purged) Forget(entries_.find(key));
      }
      idle_.notify_all();
    }
  }

  mutable std::mutex mutex_;
  std::condition_variable idle_;
  std::map<Key, Entry> entries_;
  std::vector<std::pair<IMediaManagerClient*, std::thread::id>> calls_;
  std::int64_t total_ = 0;
  std::int64_t budget_ = kDefaultByteBudget;
  std::atomic<std::uint64_t> clock_{0};
};

}  // namespace

KWB::InterfaceRef<IMediaManager> GetMediaManager() {
  // Never destroyed: media maps may go after the static destructors ran (an
  // importer a plug-in's read still held, the process-wide frame cache), and
  // each tells the manager when it goes.
  static auto* manager = new MediaManager;
  return KWB::InterfaceRef<IMediaManager>(manager);
}

}  // namespace YW
