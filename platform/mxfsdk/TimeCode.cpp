/*
 * Turns a frame count into timecode text, first stepping over the numbers that drop-frame counting
 * leaves out.
 */
#include "mxfsdk/TimeCode.h"

#include <cstdio>

namespace MXF::SDK::Utils {

std::string TimeCode::toString() const {
  // A base of 0 would divide by zero below, so 30 stands in for it.
  const std::int64_t base = base_ == 0 ? 30 : base_;
  std::int64_t frames = frames_ < 0 ? 0 : frames_;
  if (drop_ && (base == 30 || base == 60)) {
    // Drop-frame numbering skips the first two (four at 60) numbers of each
    // minute but every tenth.
    const std::int64_t dropped = base / 15;
    const std::int64_t perMinute = base * 60 - dropped;
    const std::int64_t perTen = perMinute * 10 + dropped;
    const std::int64_t tens = frames / perTen;
    std::int64_t rest = frames % perTen;
    frames += dropped * 9 * tens;
    // Minute 0 of each ten keeps its first numbers, hence the subtraction. Frame 1800 at 30: (1800
    // - 2) / 1798 = 1, so 2 are added and 1802 prints as 00:01:00;02.
    if (rest >= dropped) frames += dropped * ((rest - dropped) / perMinute);
    (void)rest;
  }
  const std::int64_t ff = frames % base;
  const std::int64_t seconds = frames / base;
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld%c%02lld",
                static_cast<long long>((seconds / 3600) % 24), static_cast<long long>((seconds / 60) % 60),
                static_cast<long long>(seconds % 60), drop_ ? ';' : ':', static_cast<long long>(ff));
  return text;
}

}  // namespace MXF::SDK::Utils
