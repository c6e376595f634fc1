#pragma once

namespace kelvra::ui {

// Told on the UI thread when the application's frame rate or timecode changes.
// Views join through the application object's add operation of this list and
// leave through its remove operation; the notifications are added by the
// parts of the program that raise them.
class TimecodeUIListener {
 public:
  virtual ~TimecodeUIListener() = default;
};

}  // namespace kelvra::ui
