/*
 * Makes the picture samples that a stream fills for its destination. SetFormat has to come first,
 * because CreateSample builds from the stored record and ignores the format it is passed.
 */
#include "mezzanine/controls/VideoBitmapProvider.h"

#include <new>

#include "capture/ctrl/VideoSampleContainer.h"
#include "picture/PixelFormat.h"

namespace kelvra::mezzanine {

void VideoBitmapProvider::SetFormat(const qd::bitmap::bitmap_t& format) {
  format_.Reset();
  format_.width = format.width;
  format_.height = format.height;
  format_.flags = format.flags;
  format_.displayAspect = format.displayAspect;
  format_.fourcc = format.fourcc == qd::bitmap::fmt::QD50 ? qd::bitmap::fmt::U709 : format.fourcc;
  format_.bytesPerPixel = qd::bitmap::BytesPerPixel(format_.fourcc);
  format_.SetStride(16);
}

std::int32_t VideoBitmapProvider::CreateSample(const qd::bitmap::bitmap_t&, qd::ctrl::VideoSample** sample) {
  *sample = nullptr;
  auto* container = new (std::nothrow) qd::ctrl::VideoSampleContainer(format_);
  if (container == nullptr) return -1;
  // A container that got no pixel memory counts as a failure: it is released here and the caller's
  // pointer stays null.
  if (!container->HasPicture()) {
    container->Release();
    return -1;
  }
  *sample = container;
  return 0;
}

void VideoBitmapProvider::CommitSample(qd::ctrl::VideoSample* sample) {
  if (sample != nullptr) sample->Release();
}

}  // namespace kelvra::mezzanine
