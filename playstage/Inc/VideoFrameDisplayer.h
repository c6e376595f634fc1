#pragma once

#include <cstdint>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "PlaystageExport.h"
#include "Tapewell/VideoFrame.h"
#include "gdi/WindowDC.h"

namespace YW {

// {48E2D169-FC01-44B9-9511-73B707CED1E9}
inline constexpr com::GUID kIID_IVideoFrameDisplayer{
    0x48E2D169, 0xFC01, 0x44B9, {0x95, 0x11, 0x73, 0xB7, 0x07, 0xCE, 0xD1, 0xE9}};

// Draws rendered BGRA frames into a device context or a window.
class IVideoFrameDisplayer : public KWB::KWBUnknown {
 public:
  // `rasterMode` 1 inverts (XOR) instead of copying; `fieldMode` 1 and 3 draw
  // the field that starts at the second row, 2 the one at the first row, any
  // other value the whole frame; `convertFirst` scales the source rectangle
  // into a frame of the destination's size before drawing. Always 0.
  virtual std::int32_t DrawToDC(VideoFrameRef frame, const Rect& source, gdi::HDC context,
                                const Rect& destination, std::int32_t rasterMode, std::int32_t fieldMode,
                                bool convertFirst) = 0;
  virtual std::int32_t DrawToWindow(VideoFrameRef frame, const Rect& source, gdi::HWND window,
                                    const Rect& destination, std::int32_t rasterMode, std::int32_t fieldMode,
                                    bool convertFirst) = 0;
  virtual KWB::InterfaceRef<IVideoFrameDisplayer> GetSelfReference() = 0;
};

}  // namespace YW

namespace QV {

// What 0xA007044C stands for: no displayer of that kind.
inline constexpr std::int32_t kResult_NoSuchDisplayer = static_cast<std::int32_t>(0xA007044Cu);

// Kind 0: the blit displayer. Other kinds answer kResult_NoSuchDisplayer and
// leave `displayer` as it was.
PLAYSTAGE_API std::int32_t CreateVideoFrameDisplayer(std::uint32_t kind,
                                                     KWB::InterfaceRef<YW::IVideoFrameDisplayer>& displayer);

}  // namespace QV
