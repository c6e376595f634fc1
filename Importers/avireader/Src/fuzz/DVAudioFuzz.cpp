// Fuzz harness: the sound of one DV frame, whatever its packs say. The
// decoder writes no more samples than a frame holds and reads only inside
// the frame.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "DVAudioDecoder.h"
#include "testing/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool ntsc = (data[0] & 1) != 0;
  // The frame on the heap with its exact size, so reading past it shows.
  const std::vector<std::uint8_t> frame(data + 1, data + size);
  std::vector<std::int16_t> out(2 * avireader::DVAudioDecoder::kMostSamples);
  avireader::DVAudioDecoder decoder;
  for (int pass = 0; pass < 2; ++pass) {
    int rate = 0, samples = 0;
    if (decoder.Decode(ntsc, frame.data(), frame.size(), out.data(), &rate, &samples) == 0) {
      KELVRA_FUZZ_CHECK(samples > 0 && samples <= avireader::DVAudioDecoder::kMostSamples);
      KELVRA_FUZZ_CHECK(rate == 48000 || rate == 44100 || rate == 32000);
    } else {
      KELVRA_FUZZ_CHECK(samples == 0);
    }
  }
  return 0;
}
