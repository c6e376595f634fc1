#include "mediafiles/mpeg/AudioLayer1.h"

namespace qd::mpeg {

int AudioLayer1::DecodeFrame(float* out1, float* out2) {
  const int channels = header_->channels == 1 ? 1 : 2;
  const int bound = header_->mode == 1 ? header_->bound : 32;
  int bits[2][32] = {};
  int scale[2][32] = {};
  for (int sb = 0; sb < 32; ++sb) {
    for (int ch = 0; ch < (sb < bound ? channels : 1); ++ch) {
      // Allocation n means n + 1 bits a sample, so 1 gives 2 bits and 14 gives 15; 0 means the
      // subband carries nothing.
      const int allocation = static_cast<int>(bits_->GetBits(4));
      if (allocation == 15) return -1;
      bits[ch][sb] = allocation ? allocation + 1 : 0;
    }
    if (sb >= bound) bits[1][sb] = bits[0][sb];
  }
  for (int sb = 0; sb < 32; ++sb)
    for (int ch = 0; ch < channels; ++ch) {
      if (!bits[ch][sb]) continue;
      // Subbands from the bound up share their sample codes, yet each channel still has its own
      // scale factor here.
      scale[ch][sb] = static_cast<int>(bits_->GetBits(6));
      if (scale[ch][sb] == 63) return -1;
    }
  for (int block = 0; block < 12; ++block) {
    for (int sb = 0; sb < 32; ++sb) {
      float value[2] = {0.0f, 0.0f};
      for (int ch = 0; ch < (sb < bound ? channels : 1); ++ch) {
        const int nb = bits[ch][sb];
        if (!nb) continue;
        const int code = static_cast<int>(bits_->GetBits(nb));
        // 2^nb / (2^nb - 1) x (fraction + 2^(1 - nb)) for the code read as a
        // fraction with its top bit inverted, written as a x code + b.
        const float levels = static_cast<float>((1 << nb) - 1);
        // With nb = 2 the codes 0, 1 and 2 give -2/3, 0 and 2/3.
        value[ch] = 2.0f / levels * static_cast<float>(code) - static_cast<float>((1 << nb) - 2) / levels;
      }
      if (sb >= bound) value[1] = value[0];
      // Subbands without allocation write zeros here, which clears the previous frame's samples.
      for (int ch = 0; ch < channels; ++ch)
        channels_[ch].samples[32 * block + sb] = value[ch] * audio::kScaleFactors[scale[ch][sb]];
    }
  }
  Synthesize(12, out1, out2);
  return 384;
}

}  // namespace qd::mpeg
