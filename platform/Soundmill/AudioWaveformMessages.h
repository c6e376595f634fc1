#pragma once

#include <cstdint>

#include "KWBMessaging/Message.h"

namespace KZ {

// A source's samples changed (its background work ended or was given up):
// waveforms of the stream are to be drawn again.
class AudioWaveformChangedMessage : public KWB::MessageImpl<AudioWaveformChangedMessage> {
 public:
  explicit AudioWaveformChangedMessage(std::uint32_t streamIndex) : streamIndex_(streamIndex) {}
  std::uint32_t GetStreamIndex() const { return streamIndex_; }

 private:
  std::uint32_t streamIndex_;
};

}  // namespace KZ
