// A plug-in-like module with hidden symbols that puts a frame into the
// shared frame cache: loaded by the cache's tests to show that a module
// and the program share one cache.
#include "Pictline/SharedVideoFrameCache.h"
#include "Pictline/VideoFrames.h"

extern "C" __attribute__((visibility("default"))) int PictlineTestModuleInsert(std::uint32_t key) {
  YW::VideoFrameRef frame;
  if (PQ::CreateVideoFrame(frame, YW::kPixelFormat_BGRA_4444_8u, 8, 8,
                           yulmediatypes::kPixelAspectRatio_Square) < 0)
    return -1;
  PQ::SharedVideoFrameCache::InsertIntoCache(frame, com::GUID{key, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}}, 10);
  return 0;
}
