#pragma once

#include <cstddef>
#include <cstdint>

#include "yulmediatypes/TickTime.h"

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
  // Frames of a recording that never reached its file; the intensity is how
  // many.
  AlertFramesDropped = 13,
  AlertUnknown = 0xFFFFFFFF,
};

inline AlertKind AlertKindOf(std::uint32_t kind) {
  return kind <= AlertFramesDropped ? static_cast<AlertKind>(kind) : AlertUnknown;
}

// One analyzer alert (or comment marker) as it is stored byte for byte in
// files: 296 bytes, little-endian. Times are media ticks; the text's last two
// units double as the 32-bit tag of the analyzer that raised it.
struct AnalyzerDefect {
  static constexpr std::size_t kBytes = 296;
  static constexpr std::size_t kTextUnits = 132;

  static constexpr std::int64_t kTicksPerSecond = yulmediatypes::kTicksPerSecond;

  std::uint32_t type = AlertUnknown;  // an AlertKind
  std::uint32_t pad = 0;
  std::int64_t start = 0;
  std::int64_t end = -1;  // -1 while the alert is open
  double intensity = 0.0;
  union {
    char16_t text[kTextUnits] = {};
    struct {
      char16_t textPad[130];
      std::uint32_t sourceTag;
    };
  };

  // Writes the record field by field into `out` (296 bytes).
  void Write(unsigned char* out) const;
  // Reads a record written by Write; false (and nothing read) when fewer than
  // 296 bytes are given.
  bool Read(const unsigned char* in, std::size_t size);
};
static_assert(sizeof(AnalyzerDefect) == AnalyzerDefect::kBytes);
static_assert(offsetof(AnalyzerDefect, start) == 8);
static_assert(offsetof(AnalyzerDefect, intensity) == 24);
static_assert(offsetof(AnalyzerDefect, text) == 32);
static_assert(offsetof(AnalyzerDefect, sourceTag) == 292);

}  // namespace qd::ctrl
