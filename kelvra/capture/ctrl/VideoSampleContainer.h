#pragma once

#include "capture/ctrl/VideoSample.h"

namespace qd::ctrl {

// A sample with its own freshly allocated picture in a requested geometry
// and format, rows aligned to 16. Planar formats become the packed format of
// their colour family ("QD40" frames "YUY2" pictures, "QD50" frames "U709").
class VideoSampleContainer : public VideoSample {
 public:
  explicit VideoSampleContainer(const qd::bitmap::bitmap_t& format);
  // False when the picture could not be allocated.
  bool HasPicture() const { return picture.HasPixels(); }
};

}  // namespace qd::ctrl
