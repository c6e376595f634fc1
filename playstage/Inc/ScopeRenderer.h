#pragma once

#include <array>
#include <cstdint>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "PlaystageExport.h"
#include "Tapewell/Rect.h"
#include "yulmediatypes/PixelFormat.h"

namespace QV {

// How the scope shows a frame: the kind of display (a player's video
// display type, or what a plug-in asks for), its parameter and four flags.
struct ScopeSettings {
  std::int32_t kind = 0;
  float parameter = 0;
  std::array<bool, 4> flags{};
};

// Draws a frame into a window for the host (the scope): the frame's bounds,
// pixels, their format and row bytes, the view, the settings, the window
// and its rectangle. True when it drew. Players call it when the host
// draws, plug-ins through the scope render suite.
class IScopeRender : public KWB::KWBUnknown {
 public:
  virtual bool DrawScope(const YW::Rect& bounds, const std::uint8_t* pixels,
                         const yulmediatypes::PixelFormat& format, std::int32_t rowBytes,
                         const std::array<float, 4>& view, const ScopeSettings& settings, void* window,
                         const YW::Rect& displayRect) = 0;
};

// The process's scope renderer: set once during set-up (a null reference
// removes it); players read it when they draw.
PLAYSTAGE_API KWB::InterfaceRef<IScopeRender> GetScopeRenderer();
PLAYSTAGE_API void SetScopeRenderer(const KWB::InterfaceRef<IScopeRender>& renderer);

}  // namespace QV
