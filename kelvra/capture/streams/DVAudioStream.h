#pragma once

#include <cstdint>

#include "capture/ctrl/AudioStream.h"
#include "mediafiles/dv/DVFrameInfo.h"

namespace qd::ctrl {

// Passes one stereo pair of the audio a DV frame carries on as 16-bit
// samples.
class DVAudioStream : public AudioStream {
 public:
  static constexpr std::size_t kSampleBufferBytes = 8192;

  explicit DVAudioStream(bool dropWhenLate = false);
  ~DVAudioStream() override;

  void Process(Buffer* buffer, std::int32_t waiting) override;

  // 0 for channels 1 and 2, 1 for channels 3 and 4.
  void SetChannelPair(std::int32_t pair) { pair_ = pair; }
  std::int32_t ChannelPair() const { return pair_; }

 private:
  std::int32_t pair_ = 0;
  qd::dv::DVFrameInfo info_;
  std::int16_t* samples_ = nullptr;
};

}  // namespace qd::ctrl
