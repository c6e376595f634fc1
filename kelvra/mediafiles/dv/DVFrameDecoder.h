#pragma once

#include <cstddef>
#include <cstdint>

#include "mediafiles/dv/DVFrameInfo.h"
#include "picture/Bitmap.h"

namespace qd::dv {

// Where a segment writer puts its pixels. Nothing is written outside
// `width` x `height` (in the writer's own pixel units).
struct WriteTarget {
  std::uint8_t* planes[3];
  std::int32_t strides[3];
  std::int32_t width;
  std::int32_t height;
};

// Writes the five decoded macroblocks of segment `segment` of sequence
// `sequence` of DIF channel `channel` to their places in the picture.
using SegmentWriter = void (*)(const WriteTarget& target, const std::uint8_t* work, int channel, int sequence,
                               int segment);

// Decodes the whole picture of a frame of `length` bytes into `bitmap`:
// packed "YUY2"/"U709", or planar "QD40"/"QD41"/"QD42"/"QD52". Sequences that
// the buffer does not hold whole are skipped and keep what the bitmap showed.
// False when nothing could be decoded.
bool DecodeFrame(const std::uint8_t* frame, std::size_t length, const DVFrameInfo& info,
                 qd::bitmap::bitmap_t& bitmap, bool planar, int pictureIndex, bool smoothing);

// A picture of one eighth of the width and height from the DC values alone.
bool DecodeThumbnail(const std::uint8_t* frame, std::size_t length, const DVFrameInfo& info,
                     qd::bitmap::bitmap_t& bitmap, int pictureIndex, bool smoothing);

// The size of the DV frame starting at `bytes`, or 0 when none starts there.
std::size_t ProbeFrameSize(const std::uint8_t* bytes, std::size_t length);

// The loop behind DecodeFrame, writing through the target's planes.
bool DecodeChannels(const std::uint8_t* frame, std::size_t length, const DVFrameInfo& info,
                    const WriteTarget& target, bool planar, int pictureIndex, bool smoothing);

SegmentWriter SelectPackedWriter(const DVFrameInfo& info);
SegmentWriter SelectPlanarWriter(const DVFrameInfo& info);

// DC-only stand-ins for the segment decoders, for thumbnails.
void ThumbnailSegmentSD(const std::uint8_t* segment, std::uint8_t* work);
void ThumbnailSegmentHD(const std::uint8_t* segment, std::uint8_t* work);

// Optional chroma smoothing of a packed picture.
void SmoothChroma411(qd::bitmap::bitmap_t& bitmap);
void SmoothChroma420(qd::bitmap::bitmap_t& bitmap);

}  // namespace qd::dv
