/*
 * Loads small still images by number, either through a loader the application has set or from the
 * registered image factory. The loader is shared state behind a mutex, and setting an empty one
 * brings the factory back. FlipThumbnailRows separately turns a finished picture upside down.
 */
#include "browsefeed/StillImage.h"

#include <memory>
#include <mutex>

#include "Stillmill/ImageRenderer.h"
#include "Stillmill/ImageRowCopy.h"
#include "framesmith/StaticImageFactory.h"

namespace QBF {
namespace {

std::mutex gLoaderMutex;
std::shared_ptr<const StillImageLoader> gLoader;

// The still image from the factory the application registered, sampled to
// the size asked for (the pictures are small icons; nearest pixels keep
// their edges), bottom row first.
Picture* LoadFromFactory(int imageId, int width, int height) {
  const QV::StaticImageFactory::StillImageProvider provider = QV::StaticImageFactory::GetProvider();
  if (provider == nullptr) return nullptr;
  KWB::InterfaceRef<YW::IVideoFrame> frame = provider(imageId);
  // Only this 8-bit BGRA layout is accepted, because the copy below moves exactly 4 bytes per
  // pixel.
  if (!frame || frame->GetPixelFormat() != YW::kPixelFormat_BGRA_4444_8u) return nullptr;
  auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(frame.Get(), YW::kIID_IVideoFrameBuffer);
  auto layout = YW::QueryFrameInterface<YW::IVideoFrameLayout>(frame.Get(), YW::kIID_IVideoFrameLayout);
  const int sourceWidth = frame->GetWidth();
  const int sourceHeight = frame->GetHeight();
  if (!buffer || !layout || sourceWidth <= 0 || sourceHeight <= 0) return nullptr;
  Picture* picture = NewPicture(width, height);
  if (picture == nullptr) return nullptr;
  for (int y = 0; y < height; ++y) {
    // Row 0 of the picture comes from the bottom of the source: from 32 rows to 16, y = 0 reads
    // row 15 * 32 / 16 = 30 and y = 15 reads row 0.
    const std::uint8_t* from =
        buffer->GetPixels() +
        static_cast<std::ptrdiff_t>((height - 1 - y) * sourceHeight / height) * layout->GetRowBytes();
    std::uint8_t* to = picture->Row(y);
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 4; ++c) to[x * 4 + c] = from[(x * sourceWidth / width) * 4 + c];
  }
  return picture;
}

}  // namespace

void SetStillImageLoader(StillImageLoader loader) {
  std::lock_guard<std::mutex> hold(gLoaderMutex);
  gLoader = loader ? std::make_shared<const StillImageLoader>(std::move(loader)) : nullptr;
}

Picture* LoadStillImage(int imageId, int width, int height) {
  std::shared_ptr<const StillImageLoader> loader;
  {
    // The lock covers only the pointer copy. The loader then runs unlocked, and the local
    // reference keeps it alive if another thread replaces it meanwhile.
    std::lock_guard<std::mutex> hold(gLoaderMutex);
    loader = gLoader;
  }
  return loader ? (*loader)(imageId, width, height) : LoadFromFactory(imageId, width, height);
}

// Takes over the picture passed in and disposes of it even on failure, so callers must use only
// the result.
Picture* FlipThumbnailRows(Picture* picture) {
  if (picture == nullptr) return nullptr;
  Picture* flipped = NewPicture(picture->width, picture->height);
  // Reading starts at the last row with a negative stride, so the source is walked upwards while
  // the target is filled from row 0.
  if (flipped != nullptr &&
      IR_Convert(picture->Row(picture->height - 1), -picture->stride, 4u, flipped->Row(0), flipped->stride,
                 4u, picture->width, picture->height, 4u) != IR_OK) {
    DisposePicture(flipped);
    flipped = nullptr;
  }
  DisposePicture(picture);
  return flipped;
}

}  // namespace QBF
