#pragma once

#include <cstdint>

#include "KWBFoundation/KWBUnknown.h"
#include "Tapewell/RenderableCutlist.h"

namespace YW {

// {52A4E49C-E8AB-488F-BEF6-EBE4DA165E38}
inline constexpr com::GUID kIID_IRenderableCutlistProvider{
    0x52A4E49C, 0xE8AB, 0x488F, {0xBE, 0xF6, 0xEB, 0xE4, 0xDA, 0x16, 0x5E, 0x38}};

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

// {9E4B2D17-C03A-4F58-8B61-D27A5E0C3B94}
inline constexpr com::GUID kIID_IThirdCutlistProvider{
    0x9E4B2D17, 0xC03A, 0x4F58, {0x8B, 0x61, 0xD2, 0x7A, 0x5E, 0x0C, 0x3B, 0x94}};

// A provider that keeps a third cutlist of its picture (which one is the
// provider's business); providers without one do not answer this face.
class IThirdCutlistProvider : public KWB::KWBUnknown {
 public:
  virtual std::int32_t GetThirdCutlist(RenderableCutlistRef& cutlist, bool forRender) = 0;
};

}  // namespace YW
