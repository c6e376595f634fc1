#pragma once

#include <string>

namespace zul::app {

// What the program's entry hands the framework's Initialize. The instance
// handles and resource ids stand for the design's Win32 resources; here the
// window class names the main window (its object name), and the others are
// kept for whoever asks.
struct AppInitArgs {
  void* instance = nullptr;
  void* resourceInstance = nullptr;
  std::u16string windowClass = u"Kelvra";
  int menuResource = 109;
  int acceleratorResource = 109;
  int iconResource = 107;
};

}  // namespace zul::app
