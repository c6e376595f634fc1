#pragma once

namespace kelvra::ui {

// Told on the UI thread when the keyboard shortcuts change (views show a command's shortcut after its label).
// Views join through the application object's add operation of this list and
// leave through its remove operation; the notifications are added by the
// parts of the program that raise them.
class KeyboardShortcutsUIListener {
 public:
  virtual ~KeyboardShortcutsUIListener() = default;
};

}  // namespace kelvra::ui
