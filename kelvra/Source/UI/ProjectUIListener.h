#pragma once

namespace kelvra::ui {

// Told on the UI thread when a project loads, unloads or changes.
// Views join through the application object's add operation of this list and
// leave through its remove operation; the notifications are added by the
// parts of the program that raise them.
class ProjectUIListener {
 public:
  virtual ~ProjectUIListener() = default;
};

}  // namespace kelvra::ui
