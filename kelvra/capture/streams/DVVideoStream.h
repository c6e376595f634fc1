#pragma once

#include "capture/streams/RawVideoStream.h"
#include "mediafiles/dv/DVFrameInfo.h"

namespace qd::ctrl {

// Decodes the DV frame of each buffer into a packed picture of its own and
// hands it on band by band.
class DVVideoStream : public RawVideoStream {
 public:
  explicit DVVideoStream(bool dropWhenLate = true);
  ~DVVideoStream() override;

  void Process(Buffer* buffer, std::int32_t waiting) override;

  // Frames taken out of the stream without a picture: skipped to keep up,
  // not DV, or a repeat of a pulldown sequence.
  std::uint32_t SkippedFrames() const { return skipped_; }

 private:
  qd::dv::DVFrameInfo info_;
  // Reused from frame to frame while the geometry stays.
  qd::bitmap::bitmap_t picture_;
  std::uint32_t skipped_ = 0;
};

}  // namespace qd::ctrl
