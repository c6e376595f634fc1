#pragma once

#include <cstdint>

#include "capture/audio/AudioFormat.h"
#include "framework/property/RefCounted.h"
#include "picture/Bitmap.h"

namespace qd::ctrl {

// What a sample stream asks of the analyzer of its source. The analyzers
// themselves live with the signal analysis and implement these; a stream
// holds one or none, and its owner keeps it alive while it is set.
class AudioStreamAnalysis {
 public:
  virtual ~AudioStreamAnalysis() = default;
  // Analyses one block of interleaved float samples and posts the result to
  // the analyzer's listeners.
  virtual void AnalyzeAndPost(const qd::audio::AudioFormat& format, const float* samples,
                              std::uint32_t frames, std::int64_t time) = 0;
};

class VideoStreamAnalysis {
 public:
  virtual ~VideoStreamAnalysis() = default;
  virtual void BeginFrame(const qd::bitmap::bitmap_t& picture) = 0;
  virtual void AnalyzeRows(std::uint32_t firstRow, std::uint32_t rows) = 0;
  // The frame's analysis with one reference for the caller, or null.
  virtual qd::RefCounted* EndFrame(std::int64_t time) = 0;
  // Hands a presented frame's analysis to the scope renderers.
  virtual void NotifyRenderers(qd::RefCounted* analysis, std::int64_t start, std::int64_t duration,
                               bool presentTimeSet) = 0;
};

}  // namespace qd::ctrl
