#pragma once

#include <cstdint>

namespace qd::mpeg {

// One frame rate of the frame_rate_code table of MPEG-2 video: what the
// demultiplexer, the HDV picture driver, the recorder and the transport
// stream writer read from a sequence header.
struct FrameRateEntry {
  int code;
  // Frames a second as an exact fraction.
  std::int32_t numerator;
  std::int32_t denominator;
  // The rate as it is shown and compared (23.976, 29.97, 59.94 and the whole
  // rates).
  float nominal;
};

// The entry of a frame_rate_code (1 to 8); null for the forbidden code 0 and
// the reserved codes.
const FrameRateEntry* FindFrameRate(int code);

// The frame duration in 90 kHz units, to the nearest unit, of a
// frame_rate_code whose rate the sequence extension multiplies by
// (extensionN + 1) / (extensionD + 1); 0 for a code without a rate.
std::int32_t FrameDuration90k(int code, int extensionN = 0, int extensionD = 0);

// The code of the rate at which an HDV stream's pictures are recorded. A
// 1280-wide (720p) stream sent at 50 or 59.94 frames a second carries 25 or
// 23.976 pictures a second, each sent twice or with 2:3 pulldown; any other
// stream is recorded at its own rate.
int HDVRecordedRateCode(int code, int horizontalSize);

}  // namespace qd::mpeg
