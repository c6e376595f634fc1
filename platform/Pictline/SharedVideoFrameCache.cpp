#include "Pictline/SharedVideoFrameCache.h"

#include <array>
#include <map>
#include <mutex>

#include "Tapewell/MediaMap.h"

namespace PQ {

namespace {

using Key = std::array<std::uint8_t, 16>;

std::int64_t CostOf(YW::IVideoFrame& frame) {
  auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(&frame, YW::kIID_IVideoFrameBuffer);
  if (buffer) return buffer->GetBufferSize();
  return static_cast<std::int64_t>(frame.GetWidth()) * frame.GetHeight() * 4;
}

// The frames in a media map; the dependencies under a lock of their own,
// which the map's purges take inside its lock (never the other way round).
class Cache {
 public:
  static Cache& Get() {
    // Never destroyed: frames may be looked up while the process ends.
    static Cache* cache = new Cache;
    return *cache;
  }

  Cache() {
    frames_.SetKeepFunction([this](const Key& key) {
      std::lock_guard lock(mutex_);
      return dependencies_.count(key) != 0;
    });
  }

  void Insert(const YW::VideoFrameRef& frame, const com::GUID& guid, std::int32_t priority) {
    if (!frame) return;
    if (!frames_.Insert(guid.ToBytes(), frame, CostOf(*frame), priority,
                        [](YW::IVideoFrame& stored) { stored.SetCached(true); }))
      return;
    std::function<void(const com::GUID&)> notify;
    {
      std::lock_guard lock(mutex_);
      notify = notify_;
    }
    if (notify) notify(guid);
  }

  YW::VideoFrameRef Retrieve(const com::GUID& guid) { return frames_.Find(guid.ToBytes()); }

  void Depend(const com::GUID& guid, int step) {
    std::lock_guard lock(mutex_);
    auto& count = dependencies_[guid.ToBytes()];
    count += step;
    if (count <= 0) dependencies_.erase(guid.ToBytes());
  }

  void SetNotify(std::function<void(const com::GUID&)> notify) {
    std::lock_guard lock(mutex_);
    notify_ = std::move(notify);
  }

  void PurgeUnused() { YW::GetMediaManager()->PurgeUnused(&frames_); }
  std::size_t Count() const { return frames_.Size(); }

 private:
  YW::MediaMap<Key, YW::IVideoFrame> frames_{0};
  std::mutex mutex_;
  std::map<Key, int> dependencies_;
  std::function<void(const com::GUID&)> notify_;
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
