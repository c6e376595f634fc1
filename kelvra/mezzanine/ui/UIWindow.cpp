/*
 * Turns native window messages into Direct3D redraws. A paint message becomes a region, which goes
 * through Invalidate to Draw; each pass there begins, paints its rectangles through child
 * surfaces, ends and is presented. Creation registers the present target and then the surface, and
 * destruction detaches the target.
 */
#include "mezzanine/ui/UIWindow.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "mezzanine/ui/NativeWindowTarget.h"
#include "mezzanine/ui/UISurfaceManager.h"

namespace qd::ui {

// The surface joins the manager's chain when the native window is created.
UIWindow::UIWindow(float width, float height) : UISurface(width, height, false) {}

UIWindow::~UIWindow() {
  CloseAttachment();
  NativeWindowTarget::Detach(std::exchange(targetHandle_, nullptr));
}

void UIWindow::Paint(UISurfaceBase*, const float*) {}

void UIWindow::SetAttachment(Attachment* attachment) {
  CloseAttachment();
  attachment_ = attachment;
}

void UIWindow::CloseAttachment() {
  // The field is emptied before Close runs, so a call back into this method finds nothing to close
  // twice.
  if (Attachment* a = std::exchange(attachment_, nullptr)) {
    a->Close();
    a->Release();
  }
}

std::int32_t UIWindow::ReleaseSurface() {
  Unregister();
  CloseAttachment();
  if (manager) manager->SurfaceChanged(this);
  return 0;
}

void UIWindow::Invalidate(const Region& region) { Draw(region); }

void UIWindow::Draw(const Region& region) {
  if (width == 0 || height == 0 || manager == nullptr) return;
  if (!manager->CanDrawRegions()) {
    if (BeginPassWhole(backgroundColour) < 0) {
      qd::os::Window::Invalidate();
      return;
    }
    const float all[4] = {0, 0, width, height};
    DrawRect(all);
    EndScene();
    EndPass();
    // The scene and pass are closed even when Paint withheld the picture; only presenting is
    // skipped. The exchange also clears the flag for the next pass.
    if (std::exchange(withheld_, false)) return;
    PresentRect(all);
    return;
  }
  std::int32_t cookie = -1;
  // A negative answer is a failure, a positive one ends the redraw, and 0 means a pass to draw.
  // The cookie carries the position from one pass to the next.
  for (;;) {
    const std::int32_t answer = BeginPass(&cookie, region, backgroundColour);
    if (answer < 0) {
      qd::os::Window::Invalidate();
      return;
    }
    if (answer != 0) return;
    // The test comes before the decrement, so the unsigned index stops after 0, and an empty
    // region draws no rectangle.
    for (std::uint32_t i = region.Count(); i-- > 0;) {
      const RegionRect& rc = region.Rects()[i];
      const float r[4] = {rc.x1, rc.y1, rc.x2, rc.y2};
      DrawRect(r);
    }
    EndScene();
    EndPass();
    if (std::exchange(withheld_, false)) return;
    PresentRegion(region);
  }
}

void UIWindow::DrawRect(const float rect[4]) {
  // Clamping comes before rounding: 10.4 to 20.2 becomes 10 to 21, and in a surface 100.5 wide the
  // right edge can reach 101.
  const float r[4] = {std::floor(std::max(rect[0], 0.0f)), std::floor(std::max(rect[1], 0.0f)),
                      std::ceil(std::min(rect[2], width)), std::ceil(std::min(rect[3], height))};
  if (IsClippedAway(r)) return;
  // The child lives on the stack, so Paint must not keep a pointer to it.
  UISurfaceBase child(this);
  child.Restrict(r);
  Paint(&child, r);
}

int UIWindow::OnCreate() {
  NativeWindowTarget::Attach(this);
  // Until this is set, TrackPlace ignores moves and size changes.
  targetHandle_ = GetHandle();
  Register();
  if (manager) manager->SurfaceChanged(this);
  return 0;
}

void UIWindow::OnDestroy() {
  CloseAttachment();
  NativeWindowTarget::Detach(std::exchange(targetHandle_, nullptr));
}

void UIWindow::OnPaint(QPainter*, const float* rect) {
  Region region(2);
  region.SetRect(rect[0], rect[1], rect[2], rect[3]);
  Invalidate(region);
}

void UIWindow::TrackPlace() {
  if (targetHandle_ != nullptr) NativeWindowTarget::UpdatePlace(this);
}

void UIWindow::OnMove(float, float) {
  TrackPlace();
  Hook();
}

void UIWindow::OnSize(float w, float h) {
  TrackPlace();
  // An unchanged size is not passed on, and the qualified call bypasses overrides of SetSize.
  if (w != width || h != height) UISurfaceBase::SetSize(w, h);
}

}  // namespace qd::ui
