#pragma once

#include <cstdint>
#include <vector>

namespace KZ {

// Planar 32-bit float samples: one array a channel, all of the same frame
// count. The common face of the owning buffer and of the views over it or
// over caller memory; readers and resamplers take any of them.
class AudioBufferBase {
 public:
  virtual ~AudioBufferBase() = default;

  std::uint32_t GetNumChannels() const { return static_cast<std::uint32_t>(channels_.size()); }
  std::uint32_t GetNumFrames() const { return frames_; }
  // The samples of `channel` (below GetNumChannels), from the first frame.
  float* GetChannel(std::uint32_t channel) const { return channels_[channel]; }
  float* const* GetChannels() const { return channels_.data(); }

  // Silence over every frame of every channel.
  void Zero();
  // The first `frames` frames of every channel from `source`, which must have
  // at least as many channels and frames as are copied; channels beyond the
  // source's are silenced. Answers the frames copied.
  std::uint32_t CopyFrom(const AudioBufferBase& source, std::uint32_t frames);
  // Called by a reader after it filled the buffer. Plain memory has nothing to
  // finish; answers 0.
  std::int32_t CompleteFill() { return 0; }

 protected:
  AudioBufferBase() = default;
  AudioBufferBase(const AudioBufferBase&) = delete;
  AudioBufferBase& operator=(const AudioBufferBase&) = delete;

  std::vector<float*> channels_;
  std::uint32_t frames_ = 0;
};

}  // namespace KZ
