#pragma once

#include "analysis/video/VideoAnalysis.h"
#include "capture/ctrl/VideoStream.h"

namespace qd::ctrl {

class VideoScopeRenderBase;

// The output stream of a scope renderer: each analysis becomes one 256 x 256
// picture per destination, filled in one band by the renderer, and goes out
// through the stream's ordinary frame steps, like a camera frame.
class ScopeVideoStream : public VideoStream {
 public:
  explicit ScopeVideoStream(VideoScopeRenderBase& renderer);

  // Draws the analysis into every destination's picture and presents it.
  void Draw(VideoAnalysis* analysis);

  BandFiller* CreateBandFiller(const void* spec) override;

 private:
  class ScopeFiller;

  VideoScopeRenderBase& renderer_;
};

}  // namespace qd::ctrl
