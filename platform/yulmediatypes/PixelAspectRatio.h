#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

namespace yulmediatypes {

// The shape of a pixel, as width over height.
struct PixelAspectRatio {
  std::int32_t numerator = 0;
  std::int32_t denominator = 0;
  friend constexpr bool operator==(const PixelAspectRatio&, const PixelAspectRatio&) = default;

  // The ratio as a decimal with up to four places ("1.0", "0.9091",
  // "1.2121"); empty for a ratio without a shape (any, unknown, or a zero or
  // negative term).
  std::u16string GetDisplayString() const;
};
// Hashed into frame keys byte for byte: no padding, every byte a field.
static_assert(sizeof(PixelAspectRatio) == 8 && std::has_unique_object_representations_v<PixelAspectRatio>);

inline constexpr PixelAspectRatio kPixelAspectRatio_Square{1, 1};
// Any shape, in cache keys of frames whose shape does not matter.
inline constexpr PixelAspectRatio kPixelAspectRatio_Any{0, 0};
// A shape nobody has told: the zero ratio, which no real pixel has.
inline constexpr PixelAspectRatio kPixelAspectRatio_Unknown{0, 1};
// Standard-definition DV, 720 samples a line: 4:3 and 16:9 pictures of
// 480 and 576 lines.
inline constexpr PixelAspectRatio kPixelAspectRatio_DVNTSC{10, 11};
inline constexpr PixelAspectRatio kPixelAspectRatio_DVNTSCWide{40, 33};
inline constexpr PixelAspectRatio kPixelAspectRatio_DVPAL{59, 54};
inline constexpr PixelAspectRatio kPixelAspectRatio_DVPALWide{118, 81};
// 1080-line DVCPRO HD, 1280 samples shown as 1920.
inline constexpr PixelAspectRatio kPixelAspectRatio_DVCProHD{3, 2};
// 1080-line HDV and its kin, 1440 samples shown as 1920.
inline constexpr PixelAspectRatio kPixelAspectRatio_HDAnamorphic1080{4, 3};

}  // namespace yulmediatypes
