#pragma once

#include <cstdint>

#include "capture/ctrl/VideoSample.h"
#include "capture/ctrl/VideoStreamReport.h"
#include "picture/Bitmap.h"

namespace qd::ctrl {

// Gives a destination's samples: pictures in the stream's format that the
// stream decodes straight into.
class VideoSampleProvider {
 public:
  virtual ~VideoSampleProvider() = default;
  virtual void SetFormat(const qd::bitmap::bitmap_t& format) = 0;
  // What a band filler needs to fill this provider's pictures, or null when
  // the destination takes no pictures.
  virtual const void* GetFillerSpec() = 0;
  // A sample whose picture matches `format`, with one reference for the
  // caller; 0, or a failure code when there is none (the frame is skipped).
  virtual std::int32_t GetSample(const qd::bitmap::bitmap_t& format, VideoSample** sample) = 0;
  // Drops the reference GetSample gave.
  virtual void ReleaseSample(VideoSample* sample) = 0;
};

// Where a video stream's frames go: a monitor window, a scope, the frame
// grabber or an analysis tap.
class VideoStreamDestination {
 public:
  virtual ~VideoStreamDestination() = default;
  virtual VideoSampleProvider* GetSampleProvider() = 0;
  virtual void FormatChanged(const qd::bitmap::bitmap_t& format) = 0;
  // The stream has started to skip pictures to keep up.
  virtual void FallingBehind() {}
  // Pictures lost or patched up, or a sequence or stream the stream's decoder
  // leaves aside; on the stream thread.
  virtual void StreamReport(const VideoStreamReport& /*report*/) {}
  virtual void BeginFrame(qd::bitmap::bitmap_t& picture) = 0;
  virtual void EndFrame(VideoSample* sample) = 0;
  // The sample's time has come.
  virtual void Present(VideoSample* sample) = 0;
};

}  // namespace qd::ctrl
