#pragma once

#include <cstdint>

#include "Tapewell/VideoFrame.h"
#include "yulmediatypes/RenderQuality.h"

namespace PQ {

inline constexpr std::int32_t kResult_Unsupported = -4;
inline constexpr std::int32_t kResult_NotWritable = -5;

// Picture work on frames. Results: 0, kResult_Unsupported (formats, sizes
// or rectangles the work cannot take), kResult_NotWritable (a cached or
// read-only destination: copy it with MakeWriteableVideoFrame first) or
// kResult_BadSize.
class VideoFrameManipulators {
 public:
  // Scales and converts `sourceRect` of `source` into `destinationRect` of
  // `destination` through the image renderer (same format and size: a copy
  // row by row, any format). Rectangles lie inside their frames; 4:2:2 ones
  // start on an even column, 4:2:0 and DV frames go whole. `mode` is the
  // callers' and selects nothing here.
  static std::int32_t CopyRect(YW::IVideoFrame& source, const YW::Rect& sourceRect,
                               YW::IVideoFrame& destination, const YW::Rect& destinationRect,
                               yulmediatypes::RenderQuality quality, std::int32_t mode);
  // The whole source into the whole destination.
  static std::int32_t CopyFrame(YW::IVideoFrame& source, YW::IVideoFrame& destination,
                                yulmediatypes::RenderQuality quality);
  // Puts the second field of `earlier` into `later`: with 2:3 pulldown the
  // film frame whose fields straddle two video frames is the later frame's
  // first field and the earlier frame's second. The first field is the
  // upper (even rows) unless `later` says lower first. Same format and size.
  static std::int32_t MergePulldownFrames(YW::IVideoFrame& later, YW::IVideoFrame& earlier);
  // Rebuilds a frame from one field: the rows of the other become the mean
  // of their neighbours. `field` 1 keeps the upper, 2 the lower, 0 the
  // frame's first field (upper for progressive or unknown order). `frame`
  // is replaced by a writable copy when it is shared; the result is
  // progressive. 8-bit formats.
  static std::int32_t DeinterlaceVideoFrame(YW::VideoFrameRef& frame, std::int32_t field = 0);
  // Alpha made opaque or inverted in place; frames without alpha are left
  // as they are (0).
  static std::int32_t OpaqueAlpha(YW::IVideoFrame& frame);
  static std::int32_t InvertAlpha(YW::IVideoFrame& frame);
  // The smallest rectangle holding every pixel whose alpha is not 0 (empty
  // when there is none; the bounds for a frame without alpha).
  static std::int32_t CalculateAlphaBounds(YW::IVideoFrame& frame, YW::Rect* bounds);

  // Field work (FieldManipulators.cpp). Line-addressable formats: packed
  // rows of 4:4:4:4 (8u, 16u, 32f) and 4:2:2, and the planes of 4:2:0.
  //
  // `source` into `destination` (same format and size) with each pair of
  // lines 2k, 2k + 1 exchanged; the last line of an odd height stays.
  static std::int32_t SwapFields(YW::IVideoFrame& source, YW::IVideoFrame& destination);
  // `source` into `destination` (same format and size) filtered down the
  // columns with 1 2 1 / 4 (edge lines repeated), rounded to nearest.
  static std::int32_t VerticalConvolve(YW::IVideoFrame& source, YW::IVideoFrame& destination);
  // `source` scaled into `destination` through libswscale. `fields` 0 takes
  // the whole frame; 1 (upper) or 2 (lower) takes that field, as every
  // other line, into the whole of a progressive destination, while an
  // interlaced destination gets each source field scaled into its own.
  // Flags as the image renderer's: from quality 3 area when shrinking and
  // bicubic when growing, below that fast bilinear.
  static std::int32_t CopyFrameWithFields(YW::IVideoFrame& source, YW::IVideoFrame& destination,
                                          yulmediatypes::RenderQuality quality, std::int32_t fields);
};

}  // namespace PQ
