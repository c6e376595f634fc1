#pragma once

#include <cstdint>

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

inline constexpr VideoAnalyzerParams kVideoAnalyzerDefaults{
    0.5f,                          // SweepedLine1
    0.5f,                          // SweepedLine2
    0.0f,                          // SweepedRGBLine1
    0.5f,                          // SweepedRGBLine2
    {0.25f, 0.25f, 0.75f, 0.75f},  // WhiteCenter
    0.1f,                          // focus threshold
    1.01f,                         // lowLumaPercent: dark check off
    40,                            // lowLumaThreshold
    1,                             // lowLumaSamples
    0.05f,                         // highLumaPercent
    224,                           // highLumaThreshold
    1,                             // highLumaSamples
};

inline constexpr SplitVideoParams kSplitVideoDefaults{{0.5f, 0.0f, 1.0f, 1.0f}, 0, 100.0f};

}  // namespace qd::ctrl
