#pragma once

#include <cstdint>

#include "framesmith/Inc/RenderSDK.h"
#include "yulmediatypes/RenderQuality.h"

namespace QV {

// The video segment render suite's table (its address never changes).
const CvVideoSegmentRenderSuite* GetVideoSegmentRenderSuite();
// Registers the table under CV_VIDEO_SEGMENT_RENDER_SUITE, version 1.
std::int32_t RegisterVideoSegmentRenderSuite();

// The kit's render quality of a media-layer one: 2 to 5 give 1 to 4,
// anything else 0.
std::int32_t KitQuality(yulmediatypes::RenderQuality quality);

}  // namespace QV
