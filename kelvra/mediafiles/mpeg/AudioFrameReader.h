#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "mediafiles/mpeg/AudioFrameHeader.h"

namespace qd::mpeg {

// Finds MPEG audio frames in the payloads of successive audio PES packets:
// every complete frame is handed on, a frame cut by the end of a payload is
// completed from the next one, and after damage the reader moves on to the
// next sync word that starts a valid header.
class AudioFrameReader {
 public:
  // Called with the parsed header and the frame's bytes (header included).
  using FrameSink = std::function<void(const AudioFrameHeader&, const std::uint8_t* frame, std::size_t size)>;

  static constexpr std::size_t kMaxPending = 16384;

  void Push(const std::uint8_t* bytes, std::size_t size, const FrameSink& sink);
  void Reset() { pending_.clear(); }
  std::size_t SkippedBytes() const { return skipped_; }

 private:
  std::vector<std::uint8_t> pending_;
  std::size_t skipped_ = 0;
};

}  // namespace qd::mpeg
