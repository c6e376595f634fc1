#pragma once

#include <cstdint>

#include "analysis/geometry/Region.h"
#include "framework/os/window/DropListener.h"
#include "framework/os/window/Window.h"
#include "framework/property/RefCounted.h"
#include "mezzanine/ui/UISurface.h"

namespace qd::ui {

// A native window whose content is drawn with Direct3D: the window's paint,
// size and create messages become drawing-surface operations, and a redraw
// paints the window rectangle by rectangle through the surface manager. The
// device's presents become the native window's front image. The surface
// registers with the manager when the native window is created (OnCreate),
// so the drawing thread never meets a window still being built.
class UIWindow : public UISurface, public qd::os::Window, public qd::os::DropListener {
 public:
  // An object bound to the window; closed and released when the window's
  // surface or native window goes.
  class Attachment : public qd::RefCounted {
   public:
    Attachment() : qd::RefCounted(1) {}
    virtual void Close() = 0;
  };

  UIWindow(float width = 0, float height = 0);
  ~UIWindow() override;

  void* GetNativeHandle() override { return GetHandle(); }

  // Paints the content into `surface`, a child restricted to `rect`.
  virtual void Paint(UISurfaceBase* surface, const float rect[4]);
  // Leaves the manager's chain, closes the attachment, tells the manager.
  virtual std::int32_t ReleaseSurface();
  // After each pass, before its presentation.
  virtual void EndPass() {}
  // Asks for `region` to be redrawn; this window draws it at once.
  virtual void Invalidate(const Region& region);

  // One redraw of `region`: every pass of the manager, each rectangle from
  // the last to the first, then the presents. A failed pass invalidates the
  // whole native window, so its next paint asks again.
  void Draw(const Region& region);
  // One rectangle of a pass: clamped to the surface, snapped outwards to
  // whole pixels, painted through a child surface unless clipped away.
  void DrawRect(const float rect[4]);

  // Takes over the caller's reference; a previous attachment is closed.
  void SetAttachment(Attachment* attachment);
  void CloseAttachment();

  // Filled into every rectangle of a pass before the content when its alpha
  // is not 0.
  std::uint32_t backgroundColour = 0;

 protected:
  int OnCreate() override;
  void OnDestroy() override;
  void OnPaint(QPainter* painter, const float* rect) override;
  void OnMove(float x, float y) override;
  void OnSize(float width, float height) override;

  // Tells the drawing layer where the client area lies on the screen (UI
  // thread, on moves and size changes).
  void TrackPlace();

  // From Paint: the pass has nothing to show. It ends unpresented, so the
  // window keeps the picture it shows, and the redraw stops there.
  void WithholdPass() { withheld_ = true; }

 private:
  Attachment* attachment_ = nullptr;
  bool withheld_ = false;         // the drawing thread's, within one pass
  void* targetHandle_ = nullptr;  // the handle the present target is registered for
};

}  // namespace qd::ui
