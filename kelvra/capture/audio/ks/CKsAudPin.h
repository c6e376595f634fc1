#pragma once

#include <vector>

#include "capture/audio/ks/CKsPin.h"

namespace qd::audio {

// An audio pin: it speaks the standard streaming interface and medium and
// offers audio ranges of PCM (or any sub-format).
class CKsAudPin : public CKsPin {
 public:
  // `*result` is a failure when the pin is no audio pin of that kind.
  CKsAudPin(CKsFilter* filter, ks::ULONG pinId, std::int32_t* result);

  // Puts the wave format (18 bytes plus its extra size) behind the data
  // format of the connection record.
  std::int32_t SetFormat(const ks::WAVEFORMATEX* format);
  // Whether one of the pin's audio ranges takes the format.
  bool IsFormatSupported(const ks::WAVEFORMATEX* format) const;

  const std::vector<ks::KSDATARANGE_AUDIO>& AudioRanges() const { return ranges_; }
  const std::vector<std::uint8_t>& WaveFormat() const { return waveFormat_; }

 protected:
  std::int32_t InitAudio();

  std::vector<ks::KSDATARANGE_AUDIO> ranges_;
  std::vector<std::uint8_t> waveFormat_;
};

}  // namespace qd::audio
