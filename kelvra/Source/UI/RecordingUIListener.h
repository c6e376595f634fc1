#pragma once

namespace kelvra::ui {

// Told on the UI thread when a recording starts, stops or changes.
// Views join through the application object's add operation of this list and
// leave through its remove operation; the notifications are added by the
// parts of the program that raise them.
class RecordingUIListener {
 public:
  virtual ~RecordingUIListener() = default;
};

}  // namespace kelvra::ui
