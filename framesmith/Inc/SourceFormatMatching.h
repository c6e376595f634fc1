#pragma once

#include <vector>

#include "yulmediatypes/PixelFormat.h"

namespace QV {

// Which of a source's pixel formats a render converts from, by sample type
// (8-bit, 16-bit, 32-bit float) and layout (whole pixels or shared chroma).
// Identical formats are matched by the callers before these rules apply.

// True when frames in `candidate` can be converted into `target`.
bool FormatCanFeed(const yulmediatypes::PixelFormat& candidate, const yulmediatypes::PixelFormat& target);
// The first of `candidates` that can feed `target`, a later 16-bit one of
// the same 8-bit BGRA, ARGB or VUYA layout taking its place; invalid when
// none can.
yulmediatypes::PixelFormat BestSourceFormat(const yulmediatypes::PixelFormat& target,
                                            const std::vector<yulmediatypes::PixelFormat>& candidates);
// True when a source offering `offered` can deliver `target`: BGRA at any
// depth always, else through a feeding format, else 8-bit VUYA from V210.
bool SourceCanDeliver(const yulmediatypes::PixelFormat& target,
                      const std::vector<yulmediatypes::PixelFormat>& offered);
// The format to read from a source offering `offered` for `target`: the best
// feeding one, else its first (invalid when it offers none).
yulmediatypes::PixelFormat SourceFormatFor(const yulmediatypes::PixelFormat& target,
                                           const std::vector<yulmediatypes::PixelFormat>& offered);

}  // namespace QV
