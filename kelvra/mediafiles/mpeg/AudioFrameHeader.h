#pragma once

#include <cstddef>
#include <cstdint>

namespace qd::mpeg {

// The 32-bit header of an MPEG audio frame (ISO/IEC 11172-3 and the lower
// sampling rates of 13818-3), with what the Layer I and II decoders derive
// from it.
struct AudioFrameHeader {
  int version = 0;     // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  int layer = 0;       // 0 Layer I, 1 Layer II, 2 Layer III
  int protection = 0;  // 1: no CRC word follows
  int bitrateIndex = 0;
  int samplingIndex = 0;
  int padding = 0;
  int privateBit = 0;
  int mode = 0;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
  int modeExtension = 0;
  int copyright = 0;
  int original = 0;
  int emphasis = 0;
  int bitrate = 0;       // kbit/s
  int samplingRate = 0;  // Hz
  int channels = 0;
  int sblimit = 0;          // subbands carried (32 for Layer I)
  int allocationTable = 0;  // Layer II: 0..3 for the tables a..d
  int bound = 0;            // first subband coded jointly (sblimit unless joint stereo)
  int frameBytes = 0;       // the whole frame, header included
  std::uint16_t crc = 0;

  int SamplesPerFrame() const { return layer == 0 ? 384 : 1152; }
};

// Parses the four bytes at `p`. 0 on success; -1 no sync word or reserved
// version, -2 reserved sampling rate, -4 reserved layer, -5 free-format or
// invalid bit rate, -6 reserved emphasis.
int ParseAudioFrameHeader(const std::uint8_t* p, AudioFrameHeader* header);

}  // namespace qd::mpeg
