#pragma once

#include <cstdint>

#include "KWBFoundation/InterfaceRef.h"
#include "Tapewell/VideoFrame.h"
#include "com/Guid.h"
#include "yulmediatypes/PixelAspectRatio.h"
#include "yulmediatypes/PixelFormat.h"
#include "yulmediatypes/RenderQuality.h"

namespace QV {

// The application's fixed still images (pictures for pending or offline
// media, the icon of a sound-only clip), served by image id in any size,
// pixel format, pixel shape and quality. The pictures come from one provider
// function that the application registers at start-up and unregisters at
// shut-down; each picture is fetched once and kept in the shared frame
// cache, as is each conformed version of it.
class StaticImageFactory {
 public:
  // Gives the frame of an image id, or an empty reference. May be called on
  // any thread.
  using StillImageProvider = KWB::InterfaceRef<YW::IVideoFrame> (*)(std::int32_t imageId);

  // Replaces the provider; null unregisters it.
  static void Register(StillImageProvider provider);
  // The registered provider, or null.
  static StillImageProvider GetProvider();

  // The image `imageId` as a frame of that size, format and shape: from the
  // shared frame cache, else conformed from the image's base frame (the
  // provider's picture, or a cleared placeholder of the requested shape when
  // there is no provider or it has no such image), which is cached as well.
  // Empty when no frame can be made or conformed. Exceptions of the
  // provider pass through.
  static YW::VideoFrameRef LoadImage(std::int32_t imageId, std::uint32_t width, std::uint32_t height,
                                     yulmediatypes::PixelFormat format,
                                     yulmediatypes::PixelAspectRatio aspect,
                                     yulmediatypes::RenderQuality quality);
  // The cache key of one version of an image: the text
  // "QV::StaticImageFactory::MakeImageCacheKey", then each value's
  // little-endian bytes, each counted and mixed in turn. The base frame's
  // key is that of size 0 x 0, any format, any shape and quality -1.
  static com::GUID MakeImageCacheKey(std::int32_t imageId, std::uint32_t width, std::uint32_t height,
                                     yulmediatypes::PixelFormat format,
                                     yulmediatypes::PixelAspectRatio aspect, std::int32_t quality);
};

}  // namespace QV
