#pragma once

#include <cstdint>

#include "ImporterSDK.h"
#include "MediaFile.h"
#include "hostsuites/HostSuiteTables.h"

namespace avireader {

// Pixel-format codes of the host's frames (bytes in memory order).
inline constexpr std::uint32_t kPixelFormatBGRA = 0x61726762;  // 'bgra'
inline constexpr std::uint32_t kPixelFormatVUYA = 0x61797576;  // 'vuya'

// One frame of `media` as a new CPix of the host's (through the suites that
// `stdParms` reaches) of `width` x `height` in `pixelFormat`:
// - DV files: the stored frame unchanged for the file's own DV code; BGRA
//   and VUYA decoded and scaled to the size asked;
// - v210, YUY2, YUY3 and UYVY files: the stored frame in its own format at
//   the file's size, rows packed to the format's row size.
// 0 and `*out`, or 3 (a format or size this file cannot give), 4 (no frame
// could be made), 5 (no video, or the frame would not decode) or the
// reader's error.
std::int32_t DeliverFrame(const ImporterStdParms* stdParms, const MediaFile& media, std::int64_t frame,
                          CvCPixHandle* out, std::int32_t width, std::int32_t height,
                          std::uint32_t pixelFormat, PixelAspect aspect);

// The Stillmill code of a stored DV frame by its byte count and the
// picture's height; 0 for a size no DV system has.
std::uint32_t DVSourceFormat(std::size_t frameBytes, std::int32_t height);

}  // namespace avireader
