#pragma once

namespace kelvra::ui {

class App;

// Told on the UI thread when the keyboard shortcuts change (views show a
// command's shortcut after its label and rebuild their tooltips). Views join
// through App::AddKeyboardShortcutsUIListener and leave through
// App::RemoveKeyboardShortcutsUIListener.
class KeyboardShortcutsUIListener {
 public:
  virtual ~KeyboardShortcutsUIListener() = default;
  virtual void KeyboardShortcutsChanged(App* app) = 0;
};

}  // namespace kelvra::ui
