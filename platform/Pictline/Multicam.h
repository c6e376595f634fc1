#pragma once

#include <cstdint>
#include <vector>

#include "Tapewell/VideoFrame.h"
#include "com/Guid.h"
#include "yulmediatypes/PixelAspectRatio.h"
#include "yulmediatypes/PixelFormat.h"
#include "yulmediatypes/RenderQuality.h"

// The multicam view: up to four camera angles in a 2 x 2 grid, or the one
// picture of a sequence not shown as multicam.
namespace PQ {

// What the multicam drawing takes of a request.
struct MultiCamRenderParams {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  yulmediatypes::PixelAspectRatio pixelAspectRatio{};
  yulmediatypes::PixelFormat pixelFormat{};
  std::uint32_t deinterlaceOption = 0;
  double horizontalScale = 1.0;
  double verticalScale = 1.0;
  std::uint32_t fullWidth = 0;
  std::uint32_t fullHeight = 0;
  yulmediatypes::PixelAspectRatio fullPixelAspectRatio{};
  std::uint32_t fieldType = 0;
  yulmediatypes::RenderQuality quality = yulmediatypes::kRenderQuality_Invalid;
};

// The request an angle that is not selected renders for: half the size
// (rounded up) and half the scales, for its grid cell.
MultiCamRenderParams UnSelectedRenderParams(const MultiCamRenderParams& params, bool showProgram);
// The selected angle's: the same, unless `showProgram` (the program
// picture at full size).
MultiCamRenderParams SelectedRenderParams(const MultiCamRenderParams& params, bool showProgram);

// The grid at the request's size and format (8-bit BGRA or VUYA): angle i
// scaled (IR_ScaleConvert) into cell (i mod 2, i div 2), the first four
// only; a missing angle leaves its cell black; the selected cell framed 4
// pixels wide in yellow, red while `recording`. Empty when no frame can be
// made. `showProgram` and `flag` select nothing here.
YW::VideoFrameRef RenderMulticam(const std::vector<YW::VideoFrameRef>& frames, std::uint32_t selected,
                                 bool showProgram, bool recording, const MultiCamRenderParams& params,
                                 bool flag);
// The first angle that rendered, as it is; else the black frame of the
// request, cached under `blackHash`.
YW::VideoFrameRef RenderNonMulticam(const std::vector<YW::VideoFrameRef>& frames, bool showProgram,
                                    const MultiCamRenderParams& params, const com::GUID& blackHash,
                                    bool flag);

}  // namespace PQ
