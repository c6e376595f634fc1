#pragma once

#include <cstdint>
#include <vector>

#include "ImporterSDK.h"
#include "avcintra/AVCIntra.h"
#include "hostsuites/HostSuiteTables.h"
#include "p2reader.h"
#include "yulmediatypes/PixelAspectRatio.h"

namespace p2reader {

// The host's buffer suites a frame is made with.
struct FrameSuites {
  const CvCPixCreator2Suite* creator = nullptr;
  const CvCPixSuite* cpix = nullptr;
  const CvCPix2Suite* cpix2 = nullptr;  // only to check a passed-on DV frame's room
};

// What a clip's frames are: the frame tables' row and the native picture.
struct ClipFrames {
  std::int32_t formatNumber = 1;
  std::uint32_t frameBytes = 120000;
  std::int32_t nativeWidth = 0, nativeHeight = 0;
  yulmediatypes::PixelAspectRatio aspect;
};

// Where clip frame `frame` of a shot lies in `segment`'s essence: doubled
// again for a clip of doubled numbering, whose segments start at half their
// essence frame.
std::uint32_t FrameWithinSegment(const Segment& segment, std::int64_t frame, bool doubleNumbering);

// Results of a frame that could not be made.
inline constexpr std::int32_t kCannotMakeBuffer = 4;
inline constexpr std::int32_t kCannotProduce = 5;

// Frame `within` of a DV segment (already doubled for a clip of doubled
// numbering) in `wanted`: a DV code passes the frame on as stored, bgra and
// vuya are converted (area-averaged when smaller). 0 and the new buffer in
// `*out`; 3 for another format, 4 when no buffer could be made, 5 when the
// conversion failed, or the raw read's failure.
std::int32_t ProduceDVFrame(const FrameSuites& suites, Segment& segment, std::uint32_t within,
                            ImporterFrameFormat wanted, const ClipFrames& clip, CvCPixHandle* out);

// Decodes an edit unit read by ReadNativeFrame with `decoder` into a new
// picture of `pixelFormat` at the decoder's size (`full`) or half of it:
// 0 and the buffer in `*out`, 99 when no buffer could be made, 5 when the
// decode failed.
std::int32_t DecodeAvcIntraFrame(const FrameSuites& suites, AVCIDecoderState* decoder,
                                 const std::vector<std::uint8_t>& unit, std::uint32_t frame, bool full,
                                 std::uint32_t pixelFormat, std::int32_t aspectNum, std::int32_t aspectDen,
                                 CvCPixHandle* out);

}  // namespace p2reader
