#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/os/CriticalSection.h"
#include "framework/os/Event.h"
#include "mediafiles/iconcache/IIconCache.h"

namespace qd::iconCache {

class IconCache;

// Icon states.
enum IconState : std::int32_t {
  kIconNew = 0,         // nothing requested
  kIconQueued = 1,      // waiting in the queue
  kIconRetrieving = 2,  // a retriever is at work
  kIconStored = 3,      // picture stored, file watched
  kIconRefresh = 4,     // the file changed; a refresh is queued
  kIconFailed = 5,      // no retriever could make a picture
};

// One media file's icon. It holds a reference to its cache; the cache's map
// holds none to it, so an icon lives exactly as long as somebody (a panel, a
// queued request) holds it.
class IconCacheIcon : public IIconCacheIcon {
 public:
  IconCacheIcon(IconCache* cache, const std::u16string& path);

  com::HRESULT QueryInterface(const com::IID& iid, void** object) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  // A new reference unless the icon is already on its way out (its count
  // reached 0): false then, and it must not be used.
  bool TryAddRef();

  com::HRESULT GetBitmap(IIconCacheSink* sink, bool wait) override;
  com::HRESULT AddSink(IIconCacheSink* sink) override;
  com::HRESULT RemoveSink(IIconCacheSink* sink) override;
  com::HRESULT GetProperties(property::IPropertySet** properties) override;

  // For the cache, its worker and surveyor (the lock is re-entrant).
  qd::os::CriticalSection& Lock() { return lock_; }
  std::int32_t State();
  // Sets the state and wakes waiters.
  void SetState(std::int32_t state);
  bool HasPicture();
  // Stores a copy of a 32-bit picture, tells the sinks and wakes waiters.
  void SetBitmap(const bitmap::bitmap_t& bitmap, bool real);
  const std::u16string& Path() const { return path_; }

 private:
  ~IconCacheIcon();
  void Publish(const char* name, std::uint32_t value);

  std::atomic<std::int32_t> count_{1};
  IconCache* cache_;
  const std::u16string path_;
  property::IPropertySet* properties_;
  qd::os::CriticalSection lock_;
  qd::os::Event changed_;
  std::vector<IIconCacheSink*> sinks_;
  bitmap::bitmap_t bitmap_;
  std::int32_t state_ = kIconNew;
  bool hasIcon_ = false;
  bool isDefault_ = false;
};

}  // namespace qd::iconCache
