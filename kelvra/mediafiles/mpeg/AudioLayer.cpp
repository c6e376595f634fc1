/*
 * Turns blocks of 32 subband samples into 32 output samples each by matrixing them into a
 * per-channel history and windowing that history. The history outlives a call, so blocks must
 * arrive in playing order. A table-driven CRC update stands beside it.
 */
#include "mediafiles/mpeg/AudioLayer.h"

#include <cmath>
#include <cstring>

#include "mediafiles/mpeg/AudioSynthesisWindow.h"

namespace qd::mpeg {

namespace audio {

namespace {

// Matrixing coefficients N[i][k] = cos((16 + i)(2k + 1) pi / 64).
struct Matrix {
  float n[64][32];
  Matrix() {
    for (int i = 0; i < 64; ++i)
      for (int k = 0; k < 32; ++k)
        n[i][k] = static_cast<float>(std::cos((16 + i) * (2 * k + 1) * M_PI / 64.0));
  }
};
const Matrix kMatrix;
}  // namespace

}  // namespace audio

AudioLayer::AudioLayer(const AudioFrameHeader* header, AudioBitReader* bits, int value)
    : header_(header), bits_(bits), value_(value) {
  std::memset(channels_, 0, sizeof channels_);
}

AudioLayer::~AudioLayer() = default;

void AudioLayer::Synthesize(int blocks, float* out1, float* out2) {
  const float* window = SynthesisWindow();
  const int channels = header_ && header_->channels == 1 ? 1 : 2;
  for (int ch = 0; ch < channels; ++ch) {
    Channel& state = channels_[ch];
    float* out = ch == 0 ? out1 : out2;
    for (int b = 0; b < blocks; ++b) {
      const float* s = state.samples + 32 * b;
      // The history is a ring of 1024 values whose start moves back 64 per block, so the newest
      // values overwrite the oldest; from 0 it wraps to 960.
      state.position = (state.position - 64) & 1023;
      float* v = state.synthesis;
      for (int i = 0; i < 64; ++i) {
        float sum = 0.0f;
        for (int k = 0; k < 32; ++k) sum += audio::kMatrix.n[i][k] * s[k];
        v[(state.position + i) & 1023] = sum;
      }
      for (int j = 0; j < 32; ++j) {
        float sum = 0.0f;
        for (int i = 0; i < 8; ++i) {
          // Each 128-value step uses its first and last 32 values: for i = 1, j = 0 these are
          // offsets 128 and 224.
          sum += window[64 * i + j] * v[(state.position + 128 * i + j) & 1023];
          sum += window[64 * i + 32 + j] * v[(state.position + 128 * i + 96 + j) & 1023];
        }
        out[32 * b + j] = sum;
      }
    }
  }
  // Mono fills both outputs, so out2 needs room too.
  if (channels == 1) std::memcpy(out2, out1, sizeof(float) * 32 * blocks);
}

std::uint16_t UpdateCrc16(std::uint16_t state, const std::uint8_t* bytes, std::size_t count,
                          const std::uint16_t* table) {
  for (std::size_t i = 0; i < count; ++i)
    state = static_cast<std::uint16_t>((state >> 8) ^ table[(state ^ bytes[i]) & 0xFF]);
  return state;
}

}  // namespace qd::mpeg
