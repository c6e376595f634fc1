#pragma once

#include <cstdint>
#include <string>

namespace kelvra::mezzanine {

// One alert or comment marker as the audio peak strip shows it: where it lies
// in the strip's columns and which rows and colour it takes.
struct PeakStripMark {
  std::int64_t start = 0;     // ticks
  std::int64_t duration = 0;  // ticks
  std::int32_t x = 0;         // first column
  std::int32_t y = 0;         // first row
  std::int32_t width = 0;     // columns
  std::int32_t height = 0;    // rows
  std::uint32_t colour = 0;   // ARGB
  bool open = false;          // still running (taken from the open alerts)
  std::u16string note;        // a comment marker's note; empty for alerts
  std::uint32_t type = 0;     // alert type
};

}  // namespace kelvra::mezzanine
