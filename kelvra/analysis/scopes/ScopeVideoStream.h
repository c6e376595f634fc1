#pragma once

#include "analysis/video/VideoAnalysis.h"
#include "capture/ctrl/VideoStream.h"

namespace qd::ctrl {

class VideoScopeRenderBase;

// The output stream of a scope renderer: each analysis comes in a buffer
// (the analysis attached to it) and becomes one picture per destination on
// the stream's own thread, filled in one band by the renderer; the picture
// goes out through the stream's ordinary frame steps, like a camera frame,
// and the stream's frame-done event says it is ready to present.
class ScopeVideoStream : public VideoStream {
 public:
  explicit ScopeVideoStream(VideoScopeRenderBase& renderer);
  ~ScopeVideoStream() override;

  BandFiller* CreateBandFiller(const void* spec) override;
  // Draws the buffer's analysis: starts a frame at the buffer's time, fills
  // the pictures and ends the frame.
  void Process(Buffer* buffer, std::int32_t waiting) override;

 private:
  class ScopeFiller;

  VideoScopeRenderBase& renderer_;
  // The analysis being drawn; set only while one buffer is processed.
  VideoAnalysis* analysis_ = nullptr;
};

}  // namespace qd::ctrl
