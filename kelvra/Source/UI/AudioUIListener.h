#pragma once

namespace kelvra::ui {

// Told on the UI thread when the audio output or its levels change.
// Views join through the application object's add operation of this list and
// leave through its remove operation; the notifications are added by the
// parts of the program that raise them.
class AudioUIListener {
 public:
  virtual ~AudioUIListener() = default;
};

}  // namespace kelvra::ui
