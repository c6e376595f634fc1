/*
 * Works out how large a media picture becomes in a frame, and whether a media time lies in a still
 * stretch. FitFrameRect scales to a frame or by plain factors, then enforces a minimum size;
 * CentringShiftIsOdd tells whether centring moves the picture onto the other field's lines;
 * FindStillRangeStart looks a time up in a list of ranges. The functions keep no state.
 */
#include "framesmith/Inc/MediaFrameFitting.h"

#include <cmath>
#include <cstdint>

#include "framesmith/Inc/MutableCutlist.h"

namespace QV {

namespace {

// Positive values only: half up, then toward zero.
std::int32_t Round(double value) { return static_cast<std::int32_t>(value + 0.5); }

double Ratio(const yulmediatypes::PixelAspectRatio& aspect) {
  return static_cast<double>(aspect.numerator) / static_cast<double>(aspect.denominator);
}

bool HasRatio(const yulmediatypes::PixelAspectRatio& aspect) {
  return aspect.numerator > 0 && aspect.denominator > 0;
}

}  // namespace

// Keeps the left and top of `inOut` when scaling to the frame, else those of `source`. False means
// a pixel shape or size was unusable, and leaves `inOut` unchanged.
bool FitFrameRect(const JQ::FrameRect& source, const yulmediatypes::PixelAspectRatio& sourceAspect,
                  bool scaleToFrame, double hScale, double vScale, const JQ::FrameRect& frame,
                  const yulmediatypes::PixelAspectRatio& frameAspect, const JQ::FrameRect& frame2,
                  const yulmediatypes::PixelAspectRatio& frameAspect2, bool interlaced,
                  JQ::FrameRect& inOut) {
  const std::int32_t sourceWidth = source.right - source.left;
  const std::int32_t sourceHeight = source.bottom - source.top;
  if (!HasRatio(sourceAspect) || !HasRatio(frameAspect2)) return false;
  JQ::FrameRect fit = inOut;
  if (scaleToFrame) {
    if (sourceWidth <= 0 || sourceHeight <= 0 || !HasRatio(frameAspect)) return false;
    const double sy = static_cast<double>(frame.bottom - frame.top) / sourceHeight;
    const double sx = ((frame.right - frame.left) * Ratio(frameAspect)) / (sourceWidth * Ratio(sourceAspect));
    // The smaller scale makes the whole picture fit: square-pixel 1920x1080 into 720x720 gives
    // 0.375 and 720x405, which becomes 406 lines if interlaced.
    const double scale = sx < sy ? sx : sy;
    fit.right = fit.left + Round(sourceWidth * Ratio(sourceAspect) * scale * hScale / Ratio(frameAspect2));
    fit.bottom = fit.top + Round(sourceHeight * scale * vScale);
  } else {
    // The pixel-shape change as the float the fit has always used, so
    // widths round the same way everywhere (1440 x 4/3 gives 1920).
    const auto terms = [](std::int32_t value) {
      return static_cast<double>(static_cast<std::uint32_t>(value));
    };
    const float ratio = static_cast<float>((terms(sourceAspect.numerator) * terms(frameAspect2.denominator)) /
                                           (terms(frameAspect2.numerator) * terms(sourceAspect.denominator)));
    fit = source;
    fit.right = fit.left + Round(sourceWidth * hScale * ratio);
    fit.bottom = fit.top + Round(sourceHeight * vScale);
    const std::int32_t width = fit.right - fit.left;
    const std::int32_t width2 = frame2.right - frame2.left;
    // An odd width below both the source and an even frame grows by one: 1924 at 0.25 gives 481,
    // then 482 in a 1920 frame.
    if (width % 2 != 0 && width2 % 2 == 0 && width < sourceWidth && width < width2) fit.right += 1;
  }
  if (fit.right - fit.left <= 1) fit.right = fit.left + 2;
  if (fit.bottom - fit.top <= 0) fit.bottom = fit.top + 1;
  if ((fit.bottom - fit.top) % 2 != 0 && interlaced) fit.bottom += 1;
  inOut = fit;
  return true;
}

// 486 lines in 480 shift by 3, which is odd; 576 in 480 shift by 48. A smaller picture gives a
// negative shift, which the comparison with zero also handles.
bool CentringShiftIsOdd(std::int32_t fitHeight, std::int32_t frameHeight) {
  return (fitHeight - frameHeight) / 2 % 2 != 0;
}

yulmediatypes::TickTime FindStillRangeStart(const std::vector<YW::TickTimeRange>& ranges,
                                            yulmediatypes::TickTime t, const yulmediatypes::FrameRate& rate,
                                            double speed) {
  const YW::TickTimeRange range = StillRangeList::FindContaining(ranges, t);
  if (range.first == range.second) return yulmediatypes::kTime_Invalid;
  // Two frames of the clip's playback in media time; standing still looks
  // nowhere, so it is not taken for a still.
  if (speed == 0.0 || !std::isfinite(speed)) return yulmediatypes::kTime_Invalid;
  const auto step = static_cast<yulmediatypes::TickTime>(
      std::llround(2.0 * static_cast<double>(rate.GetTicksPerFrame()) * std::fabs(speed)));
  const yulmediatypes::TickTime t2 = speed > 0 ? t + step : t - step;
  const YW::TickTimeRange after = StillRangeList::FindContaining(ranges, t2);
  // With 1000-tick frames at speed 1.5, 5000 also looks at 8000: a range of 4000 to 9000 returns
  // 4000, one ending at 7000 is refused.
  if (after.first != after.second && after == range) return range.first;
  return yulmediatypes::kTime_Invalid;
}

}  // namespace QV
