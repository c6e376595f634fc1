#include "capture/ctrl/VideoSampleContainer.h"

namespace qd::ctrl {

VideoSampleContainer::VideoSampleContainer(const qd::bitmap::bitmap_t& format) {
  using qd::bitmap::FourCC;
  picture.width = format.width;
  picture.height = format.height;
  picture.fourcc = format.fourcc == FourCC("QD50") ? FourCC("U709") : format.fourcc;
  picture.bytesPerPixel = qd::bitmap::BytesPerPixel(picture.fourcc);
  picture.displayAspect = format.displayAspect;
  picture.SetStride(16);
  picture.Allocate(0);
}

}  // namespace qd::ctrl
