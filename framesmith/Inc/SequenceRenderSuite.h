#pragma once

#include <cstdint>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "framesmith/Inc/RenderSDK.h"
#include "yulmediatypes/FrameRate.h"

namespace QV {

// {639A008D-0EFC-46F9-8609-1D5673379003}
inline constexpr com::GUID kIID_IPluginRendererHost{
    0x639A008D, 0x0EFC, 0x46F9, {0x86, 0x09, 0x1D, 0x56, 0x73, 0x37, 0x90, 0x03}};

// What a plug-in's host offers under the plug-in's id: it makes and takes
// back the renderers the plug-in renders sequences with (objects answering
// kIID_IPluginFramesmith).
class IPluginRendererHost : public KWB::KWBUnknown {
 public:
  virtual void CreateRenderer(KWB::InterfaceRef<KWB::KWBUnknown>& renderer,
                              yulmediatypes::FrameRate rate) = 0;
  virtual void ReleaseRenderer(KWB::InterfaceRef<KWB::KWBUnknown> renderer) = 0;
};

// The sequence render suite's table (its address never changes).
const CvSequenceRenderSuite* GetSequenceRenderSuite();
// Registers the table under CV_SEQUENCE_RENDER_SUITE, versions 2 and 3; the
// result of the last registration.
std::int32_t RegisterSequenceRenderSuite();

}  // namespace QV
