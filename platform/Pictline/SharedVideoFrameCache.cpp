/*
 * Keeps finished frames under 16-byte keys for the whole process, with the media manager deciding
 * when to ask for one back. Insert stores a frame and announces it to the manager under a number,
 * Retrieve reports each use, and PurgeMediaEntry gives the frame up unless somebody still needs
 * it. One mutex guards the maps; calls to the manager and to the notification function are made
 * outside it.
 */
#include "Pictline/SharedVideoFrameCache.h"

#include <array>
#include <map>
#include <mutex>

#include "Tapewell/MediaManager.h"

namespace PQ {

namespace {

using Key = std::array<std::uint8_t, 16>;

std::int64_t CostOf(YW::IVideoFrame& frame) {
  auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(&frame, YW::kIID_IVideoFrameBuffer);
  if (buffer) return buffer->GetBufferSize();
  // An estimate for frames that show no buffer, at four bytes a pixel: 1920 x 1080 counts as
  // 8294400 bytes.
  return static_cast<std::int64_t>(frame.GetWidth()) * frame.GetHeight() * 4;
}

class Cache final : public YW::IMediaManagerClient {
 public:
  static Cache& Get() {
    // Never destroyed: frames may be looked up while the process ends.
    static Cache* cache = new Cache;
    return *cache;
  }

  void Insert(const YW::VideoFrameRef& frame, const com::GUID& guid, std::int32_t priority) {
    if (!frame) return;
    const Key key = guid.ToBytes();
    std::uint64_t id = 0;
    std::function<void(const com::GUID&)> notify;
    {
      std::lock_guard lock(mutex_);
      // The first frame under a key stays; a later one is dropped unmarked and without
      // notification.
      if (byKey_.count(key) != 0) return;
      frame->SetCached(true);
      id = ++lastId_;
      byKey_.emplace(key, Slot{id, frame});
      byId_.emplace(id, key);
      notify = notify_;
    }
    // The mutex is free by now, because PurgeMediaEntry locks it too and a purge from within this
    // call would deadlock.
    manager_->AddEntry(this, id, CostOf(*frame), priority);
    if (notify) notify(guid);
  }

  YW::VideoFrameRef Retrieve(const com::GUID& guid) {
    YW::VideoFrameRef found;
    std::uint64_t id = 0;
    {
      std::lock_guard lock(mutex_);
      auto it = byKey_.find(guid.ToBytes());
      if (it == byKey_.end()) return {};
      found = it->second.frame;
      id = it->second.id;
    }
    manager_->TouchEntry(this, id);
    return found;
  }

  void Depend(const com::GUID& guid, int step) {
    std::lock_guard lock(mutex_);
    auto& count = dependencies_[guid.ToBytes()];
    count += step;
    // Unregistering more often than registering leaves no negative count behind to swallow the
    // next registration.
    if (count <= 0) dependencies_.erase(guid.ToBytes());
  }

  void SetNotify(std::function<void(const com::GUID&)> notify) {
    std::lock_guard lock(mutex_);
    notify_ = std::move(notify);
  }

  void PurgeUnused() { manager_->PurgeUnused(this); }

  std::size_t Count() {
    std::lock_guard lock(mutex_);
    return byKey_.size();
  }

  bool PurgeMediaEntry(std::uint64_t id) override {
    YW::VideoFrameRef dropped;
    {
      std::lock_guard lock(mutex_);
      auto at = byId_.find(id);
      if (at == byId_.end()) return true;
      if (dependencies_.count(at->second) != 0) return false;
      auto it = byKey_.find(at->second);
      YW::IVideoFrame* frame = it->second.frame.Get();
      // The pair reads the reference count: 1 means that only the slot holds the frame, more that
      // a caller still has it.
      frame->AddRef();
      if (frame->Release() > 1) return false;
      // Moved out so that the frame is released after the lock is.
      dropped = std::move(it->second.frame);
      byKey_.erase(it);
      byId_.erase(at);
    }
    return true;
  }

 private:
  struct Slot {
    std::uint64_t id;
    YW::VideoFrameRef frame;
  };

  KWB::InterfaceRef<YW::IMediaManager> manager_ = YW::GetMediaManager();
  std::mutex mutex_;
  std::map<Key, Slot> byKey_;
  // Changed together with byKey_ under one lock, so each number here has its slot there.
  std::map<std::uint64_t, Key> byId_;
  std::map<Key, int> dependencies_;
  std::function<void(const com::GUID&)> notify_;
  // Numbers are not reused, so a late purge cannot hit a newer frame under the same key.
  std::uint64_t lastId_ = 0;
};

}  // namespace

void SharedVideoFrameCache::InsertIntoCache(const YW::VideoFrameRef& frame, const com::GUID& key,
                                            std::int32_t priority) {
  Cache::Get().Insert(frame, key, priority);
}
YW::VideoFrameRef SharedVideoFrameCache::RetrieveFromCache(const com::GUID& key) {
  return Cache::Get().Retrieve(key);
}
void SharedVideoFrameCache::RegisterDependencyOnFrame(const com::GUID& key) { Cache::Get().Depend(key, 1); }
void SharedVideoFrameCache::UnregisterDependencyOnFrame(const com::GUID& key) {
  Cache::Get().Depend(key, -1);
}
void SharedVideoFrameCache::SetNotificationFunction(std::function<void(const com::GUID&)> notify) {
  Cache::Get().SetNotify(std::move(notify));
}
void SharedVideoFrameCache::PurgeUnused() { Cache::Get().PurgeUnused(); }
std::size_t SharedVideoFrameCache::GetEntryCount() { return Cache::Get().Count(); }

}  // namespace PQ
