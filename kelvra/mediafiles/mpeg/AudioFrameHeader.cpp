#include "mediafiles/mpeg/AudioFrameHeader.h"

#include <algorithm>

namespace qd::mpeg {

namespace {

// kbit/s by bit rate index: [MPEG-1 or not][layer].
const int kBitrates[2][3][15] = {
    {
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    },
    {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    },
};

const int kSamplingRates[4][3] = {
    {11025, 12000, 8000},   // MPEG-2.5
    {0, 0, 0},              // reserved
    {22050, 24000, 16000},  // MPEG-2
    {44100, 48000, 32000},  // MPEG-1
};

}  // namespace

int ParseAudioFrameHeader(const std::uint8_t* p, AudioFrameHeader* h) {
  const std::uint32_t word = (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
  if ((word >> 21) != 0x7FF) return -1;
  AudioFrameHeader r;
  r.version = (word >> 19) & 3;
  if (r.version == 1) return -1;
  r.layer = 3 - static_cast<int>((word >> 17) & 3);
  if (r.layer == 3) return -4;
  r.protection = (word >> 16) & 1;
  r.bitrateIndex = (word >> 12) & 15;
  r.samplingIndex = (word >> 10) & 3;
  if (r.samplingIndex == 3) return -2;
  // Free format (index 0) gives no frame length to walk by.
  if (r.bitrateIndex == 15 || r.bitrateIndex == 0) return -5;
  r.padding = (word >> 9) & 1;
  r.privateBit = (word >> 8) & 1;
  r.mode = (word >> 6) & 3;
  r.modeExtension = (word >> 4) & 3;
  r.copyright = (word >> 3) & 1;
  r.original = (word >> 2) & 1;
  r.emphasis = word & 3;
  if (r.emphasis == 2) return -6;

  const bool mpeg1 = r.version == 3;
  r.bitrate = kBitrates[mpeg1][r.layer][r.bitrateIndex];
  r.samplingRate = kSamplingRates[r.version][r.samplingIndex];
  r.channels = r.mode == 3 ? 1 : 2;

  if (r.layer == 0) {
    r.sblimit = 32;
    r.frameBytes = (12000 * r.bitrate / r.samplingRate + r.padding) * 4;
  } else {
    // Layer II allocation table by the bit rate of one channel.
    const int perChannel = r.bitrate / r.channels;
    if (perChannel >= 56 && perChannel <= 80) {
      r.allocationTable = 0;
    } else if (perChannel == 32 || perChannel == 48 || perChannel < 56) {
      r.allocationTable = r.samplingRate == 32000 ? 3 : 2;
    } else {
      r.allocationTable = r.samplingRate == 48000 ? 0 : 1;
    }
    static const int kLimits[4] = {27, 30, 8, 12};
    r.sblimit = kLimits[r.allocationTable];
    // A Layer III frame of the lower rates holds half the samples; Layer II
    // frames always hold 1152.
    const int scale = (r.layer == 2 && !mpeg1) ? 72000 : 144000;
    r.frameBytes = scale * r.bitrate / r.samplingRate + r.padding;
  }
  r.bound = r.mode == 1 ? std::min(4 + 4 * r.modeExtension, r.sblimit) : r.sblimit;
  *h = r;
  return 0;
}

}  // namespace qd::mpeg
