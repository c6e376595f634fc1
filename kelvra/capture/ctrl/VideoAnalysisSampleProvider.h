#pragma once

#include "capture/ctrl/VideoStreamDestination.h"

namespace qd::ctrl {

// Makes a fresh container sample for every frame the analysis looks at.
class VideoAnalysisSampleProvider : public VideoSampleProvider {
 public:
  void SetFormat(const qd::bitmap::bitmap_t& format) override;
  // The format the samples are made in.
  const void* GetFillerSpec() override { return &format_; }
  std::int32_t GetSample(const qd::bitmap::bitmap_t& format, VideoSample** sample) override;
  void ReleaseSample(VideoSample* sample) override;

 private:
  qd::bitmap::bitmap_t format_;
};

}  // namespace qd::ctrl
