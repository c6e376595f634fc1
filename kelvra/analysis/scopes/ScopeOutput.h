#pragma once

#include <cstdint>

#include "capture/ctrl/VideoAnalysisSampleProvider.h"
#include "capture/ctrl/VideoStreamDestination.h"
#include "picture/Bitmap.h"

namespace qd::ctrl {

using qd::bitmap::bitmap_t;

// The scope window's end of a scope renderer's stream: a stream destination
// whose pictures are made fresh for every frame and handed over when the
// stream presents them. Delivery happens on the thread that feeds the
// analyzer.
class ScopeOutput : public VideoStreamDestination {
 public:
  // Whether the destination takes 8-bit intensity pictures (format 28).
  virtual bool AcceptsA8() = 0;
  virtual void Deliver(const bitmap_t& picture) = 0;

  VideoSampleProvider* GetSampleProvider() override { return &provider_; }
  void FormatChanged(const bitmap_t&) override {}
  void BeginFrame(bitmap_t&) override {}
  void EndFrame(VideoSample*) override {}
  void Present(VideoSample* sample) override { Deliver(sample->picture); }

 private:
  VideoAnalysisSampleProvider provider_;
};

}  // namespace qd::ctrl
