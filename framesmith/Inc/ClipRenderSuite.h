#pragma once

#include <cstdint>

#include "framesmith/Inc/RenderSDK.h"

namespace QV {

// The clip render suite's table (its address never changes).
const CvClipRenderSuite* GetClipRenderSuite();
// Registers the table under CV_CLIP_RENDER_SUITE, versions 1, 2 and 3; the
// result of the last registration.
std::int32_t RegisterClipRenderSuite();

}  // namespace QV
