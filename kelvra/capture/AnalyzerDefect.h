#pragma once

#include <cstddef>
#include <cstdint>

namespace qd::ctrl {

// What an alert is about. Any other value reads as AlertUnknown.
enum AlertKind : std::uint32_t {
  AlertVideoTooLow = 0,
  AlertVideoTooHigh = 1,
  AlertAudioClippingLeft = 2,
  AlertAudioClippingRight = 3,
  AlertAudioLowVolumeLeft = 4,
  AlertAudioLowVolumeRight = 5,
  AlertAudioLoudNoiseLeft = 6,
  AlertAudioLoudNoiseRight = 7,
  AlertAudioHummingLeft = 8,
  AlertAudioHummingRight = 9,
  AlertAudioNoSignalLeft = 10,
  AlertAudioNoSignalRight = 11,
  AlertUserNote = 12,
  AlertUnknown = 0xFFFFFFFF,
};

inline AlertKind AlertKindOf(std::uint32_t kind) {
  return kind <= AlertUserNote ? static_cast<AlertKind>(kind) : AlertUnknown;
}

// One alert (or comment marker): 296 bytes, copied and stored as one block.
// Times are ticks, 254016000000 a second; `end` is -1 while the alert is open.
struct AnalyzerDefect {
  static constexpr std::int64_t kTicksPerSecond = 254016000000;

  std::uint32_t kind = AlertUnknown;
  std::uint32_t padding = 0;
  std::int64_t start = 0;
  std::int64_t end = -1;
  double value = 0;
  char16_t text[130] = {};
  std::uint32_t source = 0;  // the analyzer's tag
};
static_assert(sizeof(AnalyzerDefect) == 296);
static_assert(offsetof(AnalyzerDefect, start) == 8);
static_assert(offsetof(AnalyzerDefect, end) == 16);
static_assert(offsetof(AnalyzerDefect, value) == 24);
static_assert(offsetof(AnalyzerDefect, text) == 32);
static_assert(offsetof(AnalyzerDefect, source) == 292);

}  // namespace qd::ctrl
