/*
 * Maps what the decoder reports about a stream to the numbers the host works with: a frame rate as
 * scale, duration and code, and a pixel aspect as a fraction. The two functions are independent
 * lookups over constant tables and keep no state. The aspect lookup takes its rule from the coding
 * flags, then replaces three truncated ratios by exact fractions.
 */
#include "StreamTables.h"

namespace mpegreader {

namespace {

// The sample aspect ratios of the AVC table, codes 1 to 13.
constexpr std::int32_t kAvcAspect[13][2] = {{1, 1},   {12, 11}, {10, 11}, {16, 11}, {40, 33},
                                            {24, 11}, {20, 11}, {32, 11}, {80, 33}, {18, 11},
                                            {15, 11}, {64, 33}, {160, 99}};
// MPEG-4 Visual sample aspect codes 1 to 5.
constexpr std::int32_t kMpeg4Aspect[6][2] = {{0, 0}, {1, 1}, {12, 11}, {10, 11}, {16, 11}, {40, 33}};

}  // namespace

// Bands are inclusive and do not overlap, so their order is free. 29970 falls in 29856 to 29984
// and gives 30000/1001 with code 4; a rate of 0 gives the same row.
RateRow RateRowOf(std::int64_t r) {
  struct Band {
    std::int64_t low, high;
    RateRow row;
  };
  static const Band bands[] = {
      {23961, 23979, {24000, 1001, 1}}, {24000, 24000, {24, 1, 2}},       {25000, 25000, {25, 1, 3}},
      {0, 0, {30000, 1001, 4}},         {29856, 29984, {30000, 1001, 4}}, {30000, 30000, {30, 1, 5}},
      {50000, 50000, {50, 1, 6}},       {59911, 59969, {60000, 1001, 7}}, {60000, 60000, {60, 1, 8}}};
  for (const Band& band : bands)
    if (r >= band.low && r <= band.high) return band.row;
  // No band matched: 12500 becomes 12500/1000 with code 0. The cast needs a rate that fits 32
  // bits.
  return {static_cast<std::int32_t>(r), 1000, 0};
}

void ApplyPixelAspect(const mc_mfimport::DecoderRecord& decoder, std::int32_t w, std::int32_t H,
                      std::int32_t* n, std::int32_t* d) {
  if (decoder.isMpeg4Part2 != 0) {
    if (decoder.sampleAspectPresent != 0) {
      // Only the low four bits count. Codes 1 to 5 index the table directly because its row 0 is a
      // filler; 15 means the ratio is spelled out.
      const int code = decoder.sampleAspectCode & 0x0F;
      if (code >= 1 && code <= 5) {
        *n = kMpeg4Aspect[code][0];
        *d = kMpeg4Aspect[code][1];
      } else if (code == 15 && decoder.sampleAspectWidth != 0 && decoder.sampleAspectHeight != 0) {
        *n = decoder.sampleAspectWidth;
        *d = decoder.sampleAspectHeight;
      }
    }
  } else if (decoder.isAvc != 0) {
    if (decoder.sampleAspectPresent != 0) {
      const int code = decoder.sampleAspectCode;
      if (code >= 1 && code <= 13) {
        *n = kAvcAspect[code - 1][0];
        *d = kAvcAspect[code - 1][1];
      } else if (code == 255 && decoder.sampleAspectWidth != 0 && decoder.sampleAspectHeight != 0) {
        *n = decoder.sampleAspectWidth;
        *d = decoder.sampleAspectHeight;
      }
    }
  } else if (w > 0) {
    // These codes give the shape of the whole picture, so the pixel's is worked out from the frame
    // size. Code 3 at 1440x1080: 1920 / 1440 * 10000 truncates to 13333, which the last step turns
    // into 4:3.
    switch (decoder.aspectCode) {
      case 1:
        *n = *d = 1;
        break;
      case 2:
        *n = static_cast<std::int32_t>(H * 4.0 / 3.0 / w * 10000);
        *d = 10000;
        break;
      case 3:
        *n = static_cast<std::int32_t>(H * 16.0 / 9.0 / w * 10000);
        *d = 10000;
        break;
      case 4:
        *n = static_cast<std::int32_t>(H * 2.21 / w * 10000);
        *d = 10000;
        break;
      default:
        break;
    }
  }
  // The ratios of DV's frame sizes, by their exact values.
  if (*n == 8888 && *d == 10000 && w == 720) {
    *n = 10;
    *d = 11;
  } else if (*n == 11851 && *d == 10000 && w == 720) {
    *n = 40;
    *d = 33;
  } else if (*n == 13333 && *d == 10000 && w == 1440) {
    *n = 4;
    *d = 3;
  }
}

}  // namespace mpegreader
