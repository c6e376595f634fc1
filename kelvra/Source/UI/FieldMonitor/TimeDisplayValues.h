#pragma once

#include <cstdint>
#include <string>

namespace kelvra::ui {

// What the Field Monitor's two time displays show, kept as the debug values
// "Time Display/Current" and "Time Display/Duration" (64-bit), so that a
// tool watching the running program reads the displays' text without
// reading pixels. A value packs the time code "HH:MM:SS:FF" as shown, with
// the separator before the frames:
//   hours << 32 | minutes << 24 | seconds << 16 | frames << 8 | separator
// (the separator as its character, ':' or ';'); 0 until the display has
// shown a time, and for text that is no time code.
class TimeDisplayValues {
 public:
  enum class Display { kCurrent, kDuration };

  static void Show(Display display, const std::u16string& text);
  static std::uint64_t Get(Display display);
  // The packed form of `text`; 0 for text that is no time code.
  static std::uint64_t Pack(const std::u16string& text);
};

}  // namespace kelvra::ui
