#pragma once

#include <cstdint>

#include "mediafiles/mpeg/AudioBitReader.h"
#include "mediafiles/mpeg/AudioFrameHeader.h"

namespace qd::mpeg {

// Decoder of MPEG audio Layer I or Layer II frames into float samples per
// channel (full scale 1.0). The caller parses each frame header, places the
// bit reader after it (and after the CRC word) and calls DecodeFrame once
// per frame; the synthesis state carries over from frame to frame.
class AudioLayer {
 public:
  AudioLayer(const AudioFrameHeader* header, AudioBitReader* bits, int value);
  virtual ~AudioLayer();

  AudioLayer(const AudioLayer&) = delete;
  AudioLayer& operator=(const AudioLayer&) = delete;

  // Samples per channel (384 or 1152) written to each output, -1 for a
  // frame with an invalid bit allocation or scale factor.
  virtual int DecodeFrame(float* out1, float* out2) = 0;
  // 0 Layer I, 1 Layer II.
  virtual int GetLayer() const = 0;

  void SetSource(const AudioFrameHeader* header, AudioBitReader* bits) {
    header_ = header;
    bits_ = bits;
  }

  // The requantised subband samples of the last frame: [block][subband].
  const float* SubbandSamples(int channel) const { return channels_[channel].samples; }

 protected:
  struct Channel {
    float synthesis[1024];
    int position;
    float samples[36 * 32];  // up to 36 blocks of 32 subbands
  };

  // Runs `blocks` blocks of 32 subband samples of each channel through the
  // synthesis filter bank into the outputs; mono is copied to both.
  void Synthesize(int blocks, float* out1, float* out2);

  Channel channels_[2];
  const AudioFrameHeader* header_;
  AudioBitReader* bits_;
  int value_;
};

// Constant tables of ISO/IEC 11172-3 shared by the two layers.
namespace audio {
// 2 x 2^(-i/3) for i = 0..62; index 63 is invalid and holds 0.
extern const float kScaleFactors[64];
}  // namespace audio

// CRC-16 over bytes with a 256-entry table; the state is kept as two bytes,
// low byte first.
std::uint16_t UpdateCrc16(std::uint16_t state, const std::uint8_t* bytes, std::size_t count,
                          const std::uint16_t* table);

}  // namespace qd::mpeg
