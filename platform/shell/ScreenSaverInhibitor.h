#pragma once

#include <string>

namespace shell {

// Keeps the screen saver off while the program runs, for this process only:
// the desktop's screen-saver service (org.freedesktop.ScreenSaver on the
// session bus) holds an inhibit that ends with Release or with the process.
// Without a session bus or such a service nothing happens and Inhibit
// answers false, quietly.
class ScreenSaverInhibitor {
 public:
  static bool Inhibit(const std::u16string& application, const std::u16string& reason);
  static void Release();
  static bool IsInhibited();
};

}  // namespace shell
