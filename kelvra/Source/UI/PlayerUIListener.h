#pragma once

namespace kelvra::ui {

// Told on the UI thread when the clip player loads, plays, stops or moves.
// Views join through the application object's add operation of this list and
// leave through its remove operation; the notifications are added by the
// parts of the program that raise them.
class PlayerUIListener {
 public:
  virtual ~PlayerUIListener() = default;
};

}  // namespace kelvra::ui
