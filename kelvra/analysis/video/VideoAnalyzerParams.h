#pragma once

#include <cstdint>

#include "framework/appprops/AppPropsDefaults.h"

namespace qd::ctrl {

// A rectangle in fractions of the picture's width and height.
struct FractionRect {
  float left;
  float top;
  float right;
  float bottom;
};

// The video analyzer's parameters. Their start values are the defaults the
// preferences give the same names, so an analyzer behaves the same before and
// after it is bound to the preferences; every binding reads this one table.
struct VideoAnalyzerParams {
  float sweptLine1;                // "SweepedLine1": row of swept line 1, fraction of the height
  float sweptLine2;                // "SweepedLine2"
  float sweptRGBLine1;             // "SweepedRGBLine1"
  float sweptRGBLine2;             // "SweepedRGBLine2"
  FractionRect whiteCenter;        // "WhiteCenter"
  float focusThreshold;            // edge threshold of the focus measure, fraction of 256 (no name)
  float lowLumaPercent;            // "lowLumaPercent": above 1.0 the dark check is off
  std::uint8_t lowLumaThreshold;   // "lowLumaThreshold"
  std::int32_t lowLumaSamples;     // "lowLumaSamples"
  float highLumaPercent;           // "highLumaPercent"
  std::uint8_t highLumaThreshold;  // "highLumaThreshold"
  std::int32_t highLumaSamples;    // "highLumaSamples"
};

// Split-video settings, kept with the still they apply to.
struct SplitVideoParams {
  FractionRect rect;  // "SplitVideoRect"
  std::int32_t on;    // "SplitVideo"
  float alpha;        // "SplitVideoAlpha", percent
};

namespace detail {
constexpr FractionRect ToFractionRect(const qd::math::Rect& r) { return {r.x1, r.y1, r.x2, r.y2}; }
}  // namespace detail

// The parameters that the preferences name take the preferences' defaults.
inline constexpr VideoAnalyzerParams kVideoAnalyzerDefaults{
    kelvra::appProps::DefaultFloat("SweepedLine1"),
    kelvra::appProps::DefaultFloat("SweepedLine2"),
    kelvra::appProps::DefaultFloat("SweepedRGBLine1"),
    kelvra::appProps::DefaultFloat("SweepedRGBLine2"),
    detail::ToFractionRect(kelvra::appProps::DefaultRect("WhiteCenter")),
    0.1f,   // focus threshold
    1.01f,  // lowLumaPercent: dark check off
    40,     // lowLumaThreshold
    1,      // lowLumaSamples
    kelvra::appProps::DefaultFloat("highLumaPercent"),
    static_cast<std::uint8_t>(kelvra::appProps::DefaultUInt32("highLumaThreshold")),
    static_cast<std::int32_t>(kelvra::appProps::DefaultUInt32("highLumaSamples")),
};

inline constexpr SplitVideoParams kSplitVideoDefaults{
    detail::ToFractionRect(kelvra::appProps::DefaultRect("SplitVideoRect")),
    static_cast<std::int32_t>(kelvra::appProps::DefaultUInt32("SplitVideo")),
    kelvra::appProps::DefaultFloat("SplitVideoAlpha")};

}  // namespace qd::ctrl
