#pragma once

#include <cstdint>

#include "KWBFoundation/KWBUnknown.h"
#include "Tapewell/RenderableCutlist.h"

namespace YW {

// {6A0E3B52-94C1-4F27-B8D3-2C5E71A9F04D}
inline constexpr com::GUID kIID_IRenderableCutlistProvider{
    0x6A0E3B52, 0x94C1, 0x4F27, {0xB8, 0xD3, 0x2C, 0x5E, 0x71, 0xA9, 0xF0, 0x4D}};

// What a nested sequence offers the render graph: two finished cutlists of
// its picture (the second one is what a source renders when a request sets
// its cutlist selector). `forRender` asks for the cutlist as rendered
// rather than as edited; the stand-ins give the same either way.
class IRenderableCutlistProvider : public KWB::KWBUnknown {
 public:
  virtual std::int32_t GetCutlist(RenderableCutlistRef& cutlist, bool forRender) = 0;
  virtual std::int32_t GetSecondCutlist(RenderableCutlistRef& cutlist, bool forRender) = 0;
};
using RenderableCutlistProviderRef = KWB::InterfaceRef<IRenderableCutlistProvider>;

}  // namespace YW
