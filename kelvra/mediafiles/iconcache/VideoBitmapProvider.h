#pragma once

#include <cstdint>

#include "capture/ctrl/VideoStreamDestination.h"
#include "picture/Bitmap.h"

namespace qd::iconCache {

// Gives a video stream pictures of the frame's size in "U709" (packed 4:2:2,
// Rec. 709), rows aligned to 16, for the thumbnail grabber.
class VideoBitmapProvider : public qd::ctrl::VideoSampleProvider {
 public:
  void SetFormat(const bitmap::bitmap_t& format) override;
  const void* GetFillerSpec() override;
  std::int32_t GetSample(const bitmap::bitmap_t& format, qd::ctrl::VideoSample** sample) override;
  void ReleaseSample(qd::ctrl::VideoSample* sample) override;

 private:
  bitmap::bitmap_t format_;
};

}  // namespace qd::iconCache
