/*
 * Looks up frame rates by code and derives frame durations and recorded rates from them.
 */
#include "mediafiles/mpeg/FrameRateTable.h"

namespace qd::mpeg {

namespace {

// Entries must stay in code order, since FindFrameRate indexes by code - 1.
constexpr FrameRateEntry kRates[] = {
    {1, 24000, 1001, 23.976f}, {2, 24, 1, 24.0f}, {3, 25, 1, 25.0f},        {4, 30000, 1001, 29.97f},
    {5, 30, 1, 30.0f},         {6, 50, 1, 50.0f}, {7, 60000, 1001, 59.94f}, {8, 60, 1, 60.0f},
};

}  // namespace

const FrameRateEntry* FindFrameRate(int code) { return code >= 1 && code <= 8 ? &kRates[code - 1] : nullptr; }

std::int32_t FrameDuration90k(int code, int extensionN, int extensionD) {
  const FrameRateEntry* rate = FindFrameRate(code);
  if (rate == nullptr) return 0;
  // 90000 x denominator x (d + 1) / (numerator x (n + 1)), rounded half up.
  const std::int64_t top = 90000LL * rate->denominator * (extensionD + 1);
  // Code 4 gives 90090000 / 30000 = 3003 exactly; code 7 gives 1501.5, which rounds to 1502.
  const std::int64_t bottom = static_cast<std::int64_t>(rate->numerator) * (extensionN + 1);
  return static_cast<std::int32_t>((2 * top + bottom) / (2 * bottom));
}

int HDVRecordedRateCode(int code, int horizontalSize) {
  // Dropping the low four bits accepts widths from 1280 to 1295.
  if ((horizontalSize >> 4) != 0x50) return code;
  if (code == 6) return 3;
  if (code == 7) return 1;
  return code;
}

}  // namespace qd::mpeg
