#include "capture/ctrl/VideoSampleContainer.h"

#include "picture/RowConverter.h"

namespace qd::ctrl {

VideoSampleContainer::VideoSampleContainer(const qd::bitmap::bitmap_t& format) {
  picture.width = format.width;
  picture.height = format.height;
  // Planar frames reach the stream's fillers as packed rows of their colour
  // family, and the analysis reads packed rows only.
  picture.fourcc = qd::bitmap::PackedIntermediate(format.fourcc);
  picture.bytesPerPixel = qd::bitmap::BytesPerPixel(picture.fourcc);
  picture.displayAspect = format.displayAspect;
  picture.SetStride(16);
  picture.Allocate(0);
}

}  // namespace qd::ctrl
