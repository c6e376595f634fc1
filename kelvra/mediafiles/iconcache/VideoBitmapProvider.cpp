/*
 * Allocates a new picture for each sample a video stream asks for. SetFormat has to come first,
 * because GetSample ignores the format passed to it and uses the stored one.
 */
#include "mediafiles/iconcache/VideoBitmapProvider.h"

#include <new>

#include "capture/ctrl/VideoSampleContainer.h"
#include "picture/PixelFormat.h"

namespace qd::iconCache {

void VideoBitmapProvider::SetFormat(const bitmap::bitmap_t& format) {
  format_.Reset();
  format_.width = format.width;
  format_.height = format.height;
  format_.flags = format.flags;
  format_.displayAspect = format.displayAspect;
  format_.fourcc = bitmap::fmt::U709;
  format_.bytesPerPixel = bitmap::BytesPerPixel(format_.fourcc);
  // Follows the width and pixel size, from which the row size is worked out.
  format_.SetStride(16);
}

const void* VideoBitmapProvider::GetFillerSpec() { return &format_; }

std::int32_t VideoBitmapProvider::GetSample(const bitmap::bitmap_t&, qd::ctrl::VideoSample** sample) {
  auto* container = new (std::nothrow) qd::ctrl::VideoSampleContainer(format_);
  if (container == nullptr || !container->HasPicture()) {
    if (container != nullptr) container->Release();
    return -1;
  }
  *sample = container;
  // The container's reference goes to the caller, who returns it through ReleaseSample.
  return 0;
}

void VideoBitmapProvider::ReleaseSample(qd::ctrl::VideoSample* sample) { sample->Release(); }

}  // namespace qd::iconCache
