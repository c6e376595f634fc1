#pragma once

#include <array>
#include <cstdint>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "PlaystageExport.h"
#include "Tapewell/Rect.h"
#include "yulmediatypes/PixelFormat.h"

namespace QV {

// Draws a player's frame into its window for the host (the scope): the
// frame's bounds, pixels and format, the view, the display type with its
// parameters, the window and its rectangle. True when it drew.
class IScopeRender : public KWB::KWBUnknown {
 public:
  virtual bool DrawScope(const YW::Rect& bounds, const std::uint8_t* pixels,
                         const yulmediatypes::PixelFormat& format, const std::array<float, 4>& view,
                         std::int32_t displayType, float displayParameter, std::uint32_t displayPacked,
                         void* window, const YW::Rect& displayRect) = 0;
};

// The process's scope renderer: set once during set-up (a null reference
// removes it); players read it when they draw.
PLAYSTAGE_API KWB::InterfaceRef<IScopeRender> GetScopeRenderer();
PLAYSTAGE_API void SetScopeRenderer(const KWB::InterfaceRef<IScopeRender>& renderer);

}  // namespace QV
