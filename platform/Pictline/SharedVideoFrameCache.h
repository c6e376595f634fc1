#pragma once

#include <cstdint>
#include <functional>

#include "Tapewell/VideoFrame.h"
#include "com/Guid.h"

namespace PQ {

// The process's cache of finished frames, keyed by 16-byte ids that callers
// make from what the frame shows. Every entry is booked with the media
// manager (cost: the frame's bytes; priority: the insert's), whose byte
// budget bounds the cache: purges take frames nobody else holds and no
// dependency names, oldest use first. A cached frame never changes again.
//
// Any thread may call; the notification function and the frames' last
// releases run outside the cache's lock.
class SharedVideoFrameCache {
 public:
  // Keeps `frame` under `key` and marks it cached. The first frame under a
  // key stays: a later insert leaves it (and the later frame uncached).
  // The notification function hears of every frame stored.
  static void InsertIntoCache(const YW::VideoFrameRef& frame, const com::GUID& key, std::int32_t priority);
  // The frame under `key`, or empty; counts as a use.
  static YW::VideoFrameRef RetrieveFromCache(const com::GUID& key);
  // A frame somebody will ask for again: no purge takes it while one
  // dependency is registered (counted; a key may be named before its frame
  // is stored).
  static void RegisterDependencyOnFrame(const com::GUID& key);
  static void UnregisterDependencyOnFrame(const com::GUID& key);
  // Called with the key of each frame stored from now on (empty: nobody).
  static void SetNotificationFunction(std::function<void(const com::GUID&)> notify);
  // Lets every frame go that nobody holds and no dependency names.
  static void PurgeUnused();
  static std::size_t GetEntryCount();
};

}  // namespace PQ
