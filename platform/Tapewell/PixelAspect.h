#pragma once

#include <cstdint>

#include "yulmediatypes/PixelAspectRatio.h"

namespace YW {

// The pixel shape a file claims, mended where the claim is a known
// rounding of a standard shape: the 4:3 and 16:9 shapes of 720-sample DV
// (0.9, 1.2, 16/15, 64/45 and their kin within half a percent), the
// 1440- and 1280-sample HD shapes. Claims for other frame sizes stand; a
// ratio with a zero or negative term is square.
yulmediatypes::PixelAspectRatio CorrectedPixelAspectRatio(const yulmediatypes::PixelAspectRatio& claimed,
                                                          std::int32_t width, std::int32_t height);

}  // namespace YW
