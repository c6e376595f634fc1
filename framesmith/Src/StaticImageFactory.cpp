/*
 * Delivers still images by id in a requested size, format, pixel aspect and quality, through the
 * shared frame cache. LoadImage looks for the exact shape first, then for the image's base frame,
 * and asks the registered provider only when both are missing. The base is then conformed to the
 * request and the new copy is cached under its own key. The provider pointer is the only state
 * held here.
 */
#include "framesmith/Inc/StaticImageFactory.h"

#include <atomic>

#include "Pictline/SharedVideoFrameCache.h"
#include "Pictline/VideoFrameManipulators.h"
#include "Pictline/VideoFrames.h"
#include "framesmith/Inc/CutlistRenderer.h"

namespace QV {

namespace {

// Null until Register is called. It is atomic, so one thread may register a provider while another
// is loading an image.
std::atomic<StaticImageFactory::StillImageProvider> provider{nullptr};

constexpr std::int32_t kCachePriority = 10;
// Stands in the quality place of a base frame's key, together with size 0 by 0 and the "any"
// format and aspect. That keeps the base apart from the conformed copies of the same image.
constexpr std::int32_t kBaseQuality = -1;

YW::VideoFrameRef RetrieveImageFromCache(std::int32_t id, std::uint32_t width, std::uint32_t height,
                                         yulmediatypes::PixelFormat format,
                                         yulmediatypes::PixelAspectRatio aspect, std::int32_t quality) {
  return PQ::SharedVideoFrameCache::RetrieveFromCache(
      StaticImageFactory::MakeImageCacheKey(id, width, height, format, aspect, quality));
}

void InsertImageIntoCache(const YW::VideoFrameRef& frame, std::int32_t id, std::uint32_t width,
                          std::uint32_t height, yulmediatypes::PixelFormat format,
                          yulmediatypes::PixelAspectRatio aspect, std::int32_t quality) {
  if (!frame) return;
  // Cached frames are shared: nobody may change one again.
  frame->SetReadOnly(true);
  PQ::SharedVideoFrameCache::InsertIntoCache(
      frame, StaticImageFactory::MakeImageCacheKey(id, width, height, format, aspect, quality),
      kCachePriority);
}

// A cleared frame of the requested shape, or empty when none can be made.
YW::VideoFrameRef CreatePlaceholderImage(std::uint32_t width, std::uint32_t height,
                                         yulmediatypes::PixelFormat format,
                                         yulmediatypes::PixelAspectRatio aspect) {
  YW::VideoFrameRef frame;
  // CreateVideoFrame takes signed sizes. A width of 0x80000000 would turn negative in the cast
  // below, so it gives no frame instead.
  if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return {};
  if (PQ::CreateVideoFrame(frame, format, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                           aspect) < 0) {
    return {};
  }
  return frame;
}

// `base` itself when it already has the shape, else a scaled and converted
// copy; empty when the copy cannot be made.
YW::VideoFrameRef ConformImage(const YW::VideoFrameRef& base, std::uint32_t width, std::uint32_t height,
                               yulmediatypes::PixelFormat format, yulmediatypes::PixelAspectRatio aspect,
                               yulmediatypes::RenderQuality quality) {
  const YW::Rect bounds = base->GetBounds();
  // The sides are compared as 64-bit values, so a signed bound and an unsigned request cannot
  // match by wrapping around.
  if (static_cast<std::int64_t>(bounds.Width()) == width &&
      static_cast<std::int64_t>(bounds.Height()) == height && base->GetPixelFormat() == format &&
      base->GetPixelAspectRatio() == aspect) {
    return base;
  }
  YW::VideoFrameRef conformed = CreatePlaceholderImage(width, height, format, aspect);
  if (!conformed) return {};
  if (PQ::VideoFrameManipulators::CopyFrame(*base, *conformed, quality) < 0) return {};
  return conformed;
}

}  // namespace

void StaticImageFactory::Register(StillImageProvider p) { provider.store(p); }

StaticImageFactory::StillImageProvider StaticImageFactory::GetProvider() { return provider.load(); }

com::GUID StaticImageFactory::MakeImageCacheKey(std::int32_t imageId, std::uint32_t width,
                                                std::uint32_t height, yulmediatypes::PixelFormat format,
                                                yulmediatypes::PixelAspectRatio aspect,
                                                std::int32_t quality) {
  // Lookup and insertion both build their keys here, so a stored frame is found only when all six
  // values are the same. A new property that changes the picture has to be mixed in too, or two
  // different images would share one entry.
  KWB::HashValue hash = SeedHash("QV::StaticImageFactory::MakeImageCacheKey");
  MixHashBytes(hash, &imageId, sizeof imageId);
  MixHashBytes(hash, &width, sizeof width);
  MixHashBytes(hash, &height, sizeof height);
  MixHashBytes(hash, &format, sizeof format);
  MixHashBytes(hash, &aspect, sizeof aspect);
  MixHashBytes(hash, &quality, sizeof quality);
  return hash.AsGuid();
}

YW::VideoFrameRef StaticImageFactory::LoadImage(std::int32_t imageId, std::uint32_t width,
                                                std::uint32_t height, yulmediatypes::PixelFormat format,
                                                yulmediatypes::PixelAspectRatio aspect,
                                                yulmediatypes::RenderQuality quality) {
  const auto wanted = static_cast<std::int32_t>(quality);
  if (YW::VideoFrameRef hit = RetrieveImageFromCache(imageId, width, height, format, aspect, wanted))
    return hit;
  YW::VideoFrameRef base = RetrieveImageFromCache(imageId, 0, 0, YW::kPixelFormat_Any,
                                                  yulmediatypes::kPixelAspectRatio_Any, kBaseQuality);
  if (!base) {
    // The provider gets only the id, so the size and format of the base are its own choice and
    // ConformImage has to settle the difference. The pointer is read once into `p`, so the test
    // and the call use the same provider.
    if (StillImageProvider p = provider.load()) base = p(imageId);
    if (!base) base = CreatePlaceholderImage(width, height, format, aspect);
    if (!base) return {};
    InsertImageIntoCache(base, imageId, 0, 0, YW::kPixelFormat_Any, yulmediatypes::kPixelAspectRatio_Any,
                         kBaseQuality);
  }
  // A conform that fails answers no frame: callers show nothing rather than
  // fail the whole render.
  YW::VideoFrameRef conformed = ConformImage(base, width, height, format, aspect, quality);
  // When the base already has the wanted shape it is returned without a second entry. The next
  // such request misses on the exact key and finds it again under the base key.
  if (!conformed || conformed.Get() == base.Get()) return conformed;
  const YW::Rect bounds = conformed->GetBounds();
  InsertImageIntoCache(conformed, imageId, static_cast<std::uint32_t>(bounds.Width()),
                       static_cast<std::uint32_t>(bounds.Height()), conformed->GetPixelFormat(),
                       conformed->GetPixelAspectRatio(), wanted);
  return conformed;
}

}  // namespace QV
