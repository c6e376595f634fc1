// Fuzz harness: one DV frame as a camera or a file hands it over, through
// every reader of the frame (header, frame count, time data, audio) and one
// of the decoders (full picture, packed or planar, or thumbnail). The first
// byte of the input chooses the decoder and its options; the frame follows.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mediafiles/dv/DVAudio.h"
#include "mediafiles/dv/DVFrameDecoder.h"
#include "mediafiles/dv/DVFrameHeader.h"
#include "testing/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t inputSize) {
  using namespace qd::dv;
  if (inputSize < 1) return 0;
  const int options = input[0];
  const std::uint8_t* data = input + 1;
  const std::size_t size = inputSize - 1;
  const std::size_t probed = ProbeFrameSize(data, size);
  KELVRA_FUZZ_CHECK(probed == 0 || probed % kDifSequenceBytes == 0);

  DVTimeInfo time;
  ReadTimeInfo(data, size, time);

  // Two stereo pairs of at most 1944 samples each, and one pair more than a
  // frame holds.
  std::vector<std::int16_t> audio(1944 * 2);
  for (int pair = 0; pair < 3; ++pair) {
    const std::size_t bytes = ExtractAudio(data, size, audio.data(), audio.size() * 2, pair);
    KELVRA_FUZZ_CHECK(bytes <= audio.size() * 2 && bytes % 4 == 0);
  }

  DVFrameInfo info;
  if (ParseFrameHeader(data, size, info) < 0) return 0;
  ParseAudioInfo(data, size, info);
  const std::uint8_t* start = data;
  const int pictures = CountFrame(info, &start, size);
  KELVRA_FUZZ_CHECK(start >= data && start <= data + size);
  const std::size_t left = size - static_cast<std::size_t>(start - data);
  const int picture = pictures > 1 ? (options >> 2) & 1 : 0;
  const bool smoothing = (options >> 3) & 1;
  qd::bitmap::bitmap_t bitmap;
  switch (options & 3) {
    case 0:
    case 1:
      if (DecodeFrame(start, left, info, bitmap, options & 1, picture, smoothing)) {
        KELVRA_FUZZ_CHECK(bitmap.width == static_cast<std::uint32_t>(info.width) &&
                          bitmap.height == static_cast<std::uint32_t>(info.height));
      }
      break;
    default:
      if (DecodeThumbnail(start, left, info, bitmap, picture, smoothing)) {
        KELVRA_FUZZ_CHECK(bitmap.width == static_cast<std::uint32_t>(info.width) / 8 &&
                          bitmap.height == static_cast<std::uint32_t>(info.height) / 8);
      }
      break;
  }
  return 0;
}
