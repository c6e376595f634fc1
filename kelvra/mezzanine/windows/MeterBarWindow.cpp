/*
 * Draws the held meter picture as a tinted bar; atomics carry size and colour from the setters to
 * Paint, while frameLock guards the picture.
 */
#include "mezzanine/windows/MeterBarWindow.h"

#include "mezzanine/ui/UISubTexture.h"
#include "mezzanine/ui/UISurfaceBase.h"

namespace kelvra::mezzanine {

namespace {

// The bar: texture colour times the bar colour.
constexpr std::uint32_t kBarFlags = 9;

}  // namespace

MeterBarWindow::MeterBarWindow() : VideoWindow(false) {}

// Detaches while this class's members and its Paint override still exist.
MeterBarWindow::~MeterBarWindow() { DetachFromRenderThread(); }

int MeterBarWindow::OnCreate() {
  UIWindowRunnable::OnCreate();
  CreateProviderAndAttach(false);
  return 0;
}

void MeterBarWindow::Paint(qd::ui::UISurfaceBase* surface, const float rect[4]) {
  const float width = barWidth_.load(), height = barHeight_.load();
  // -1 marks a size not yet set; returning here leaves the surface untouched.
  if (width == -1.0f || height == -1.0f) return;
  surface->FillRect(rect, 0xFF000000);
  // Held through the draw so that heldTexture stays the same until the sub-texture is released.
  qd::os::CriticalSectionLock hold(frameLock);
  if (heldTexture == nullptr) return;
  qd::ui::UISubTexture* sub = GetWholeTexture(heldTexture);
  const float bar[4] = {0, 0, width, height};
  surface->DrawTexture(sub, bar, barColor_.load(), kBarFlags, nullptr);
  sub->Release();
}

}  // namespace kelvra::mezzanine
