#pragma once

#include <QImage>
#include <cstdint>
#include <deque>
#include <mutex>

#include "d3d9/PresentTarget.h"

namespace qd::os {
class Window;
}

namespace qd::ui {

// Where the Direct3D device presents a native window's pictures: the
// rectangles of each present are copied into a picture of the client area,
// which becomes the window's front image (the window then repaints only that
// image on its UI thread). A present of the whole client area from a back
// buffer the device hands over is shown without a copy: the buffer becomes
// the front image, and a buffer shown before that nobody holds any more goes
// back to the device. Also knows where the window's client area lies on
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
  // Back buffers taken from the device, oldest first, the latest being the
  // window's front image: each image owns its block.
  struct TakenBlock;
  struct Taken {
    QImage image;
    TakenBlock* block;
  };
  std::deque<Taken> taken_;
  bool PresentTakingBuffer(const d3d9::PresentedRect& rect, int width, int height);
  static void ReleaseTaken(void* info);  // an image's clean-up
};

}  // namespace qd::ui
