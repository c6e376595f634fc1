#pragma once

#include <cstdint>

#include "capture/ctrl/BufferManager.h"
#include "framework/property/RefCounted.h"
#include "picture/Bitmap.h"

namespace qd::ctrl {

// One decoded frame on its way to a destination: its picture, the buffer
// behind it (held, when there is one), its time and duration in ticks and the
// frame's analysis (held).
class VideoSample : public qd::RefCounted {
 public:
  VideoSample();

  void SetBuffer(BufferManager::Buffer* buffer);
  void SetAnalysis(qd::RefCounted* analysis);  // takes over the caller's reference
  BufferManager::Buffer* GetBuffer() const { return buffer_; }
  qd::RefCounted* GetAnalysis() const { return analysis_; }

  qd::bitmap::bitmap_t picture;
  std::int64_t time = 0;
  std::int64_t duration = 0;

 protected:
  ~VideoSample() override;

 private:
  BufferManager::Buffer* buffer_ = nullptr;
  qd::RefCounted* analysis_ = nullptr;
};

}  // namespace qd::ctrl
