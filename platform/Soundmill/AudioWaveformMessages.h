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

// A waveform buffer's points are filled (or as far as they will be): its
// drawer reads them. Carries the buffer's identification.
class AudioWaveformUpdate : public KWB::MessageImpl<AudioWaveformUpdate> {
 public:
  explicit AudioWaveformUpdate(std::uint32_t identification) : identification_(identification) {}
  std::uint32_t GetIdentification() const { return identification_; }

 private:
  std::uint32_t identification_;
};

}  // namespace KZ
