#pragma once

#include <QImage>
#include <cstdint>
#include <mutex>

#include "d3d9/PresentTarget.h"

namespace qd::os {
class Window;
}

namespace qd::ui {

// Where the Direct3D device presents a native window's pictures: the
// rectangles of each present are copied into a picture of the client area,
// which becomes the window's front image (the window then repaints only that
// image on its UI thread). Also knows where the window's client area lies on
// the screen, for the drawing layer to map windows onto monitors.
class NativeWindowTarget : public d3d9::PresentTarget {
 public:
  explicit NativeWindowTarget(qd::os::Window* window);

  // Registers the window's target and its place (UI thread, after the native
  // window is created). The window calls Detach before it goes.
  static void Attach(qd::os::Window* window);
  // Reads the window's place on the screen again (UI thread; on moves and
  // size changes).
  static void UpdatePlace(qd::os::Window* window);
  // Unregisters; when it returns no present into the window is running.
  static void Detach(qd::os::Window* window);
  // The same by the handle the window had when it was attached (its widget
  // may be gone already).
  static void Detach(void* handle);

  bool ClientSize(std::uint32_t* width, std::uint32_t* height) override;
  void Present(const d3d9::PresentedRect& rect) override;

  // The client area in screen pixels (left, top, right, bottom).
  void SetPlace(const float rect[4]);
  bool GetPlace(float rect[4]);

 private:
  qd::os::Window* window_;
  std::mutex mutex_;
  float place_[4] = {};
  bool placed_ = false;
  QImage composite_;
};

}  // namespace qd::ui
