#pragma once

#include <cstdint>

#include "framesmith/Inc/RenderSDK.h"

namespace QV {

// The accelerated render invocation suite's table (its address never
// changes).
const CvAcceleratedRenderInvocationSuite* GetAcceleratedRenderInvocationSuite();
// Starts the suite's renderer handles and registers the table under
// CV_ACCELERATED_RENDER_INVOCATION_SUITE, version 1.
std::int32_t RegisterAcceleratedRenderInvocationSuite();
// Ends the handles: renderers a plug-in still holds go once no call uses
// them, and later calls answer CV_SUITE_UNKNOWN_ID.
void EndAcceleratedRenderInvocationSuite();

}  // namespace QV
