#pragma once

#include "capture/ctrl/AudioStream.h"

namespace qd::ctrl {

// Passes on the samples of audio buffers as the device captured them, in the
// format each buffer carries.
class RawAudioStream : public AudioStream {
 public:
  explicit RawAudioStream(bool dropWhenLate = false);
  ~RawAudioStream() override;

  void Process(Buffer* buffer, std::int32_t waiting) override;
};

}  // namespace qd::ctrl
