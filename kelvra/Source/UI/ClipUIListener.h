#pragma once

namespace kelvra::ui {

// Told on the UI thread when a clip is added, removed or changed, or the current clip or selection changes.
// Views join through the application object's add operation of this list and
// leave through its remove operation; the notifications are added by the
// parts of the program that raise them.
class ClipUIListener {
 public:
  virtual ~ClipUIListener() = default;
};

}  // namespace kelvra::ui
