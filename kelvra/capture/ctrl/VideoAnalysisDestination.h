#pragma once

#include "capture/ctrl/VideoAnalysisSampleProvider.h"
#include "capture/ctrl/VideoStreamDestination.h"

namespace qd::ctrl {

// A destination that only has frames decoded for analysis: its pictures come
// from a VideoAnalysisSampleProvider and nothing is shown.
class VideoAnalysisDestination : public VideoStreamDestination {
 public:
  VideoSampleProvider* GetSampleProvider() override { return &provider_; }
  void FormatChanged(const qd::bitmap::bitmap_t&) override {}
  void BeginFrame(qd::bitmap::bitmap_t&) override {}
  void EndFrame(VideoSample*) override {}
  void Present(VideoSample*) override {}

 private:
  VideoAnalysisSampleProvider provider_;
};

}  // namespace qd::ctrl
