/*
 * Joins one native bar window with one meter renderer and keeps the pair registered with
 * ScopeLink. CreateMeterWindow comes first, then SetMeterKind, which sizes the bar and registers
 * the renderer, then StartMeter. The view owns both objects, and a new kind or the destructor
 * takes the old renderer out of the link.
 */
#include "Source/UI/Aimwell/Aimwell_SubWindowView.h"

#include <QWidget>
#include <limits>

#include "Source/UI/Aimwell/FocusMeterRenderer.h"
#include "Source/UI/Aimwell/LumaMeterRenderer.h"
#include "Source/UI/Aimwell/WhiteBalanceMeterRenderer.h"
#include "Source/UI/Scopes/ScopeLink.h"
#include "mezzanine/windows/MeterBarWindow.h"

namespace kelvra::ui {

namespace {

constexpr std::uint32_t kBlue = 0xFF0000FF;

}  // namespace

Aimwell_SubWindowView::Aimwell_SubWindowView() = default;

// The renderer goes first, because its removal from the link still names the window.
Aimwell_SubWindowView::~Aimwell_SubWindowView() {
  ReleaseRenderer();
  if (window_) {
    window_->Close(true);
    window_.reset();
  }
}

// Stops and unregisters the renderer before giving up the reference to it. A second call finds
// null and returns.
void Aimwell_SubWindowView::ReleaseRenderer() {
  if (renderer_ == nullptr) return;
  renderer_->Stop();
  ScopeLink::Get().RemoveScopeRenderer(renderer_, window_.get());
  renderer_->Release();
  renderer_ = nullptr;
}

void Aimwell_SubWindowView::CreateMeterWindow() {
  if (window_) return;
  const yului::ui::RectF r = UI_GetLocalRectF(false);
  window_ = std::make_unique<mezzanine::MeterBarWindow>();
  window_->Create(GetPlatformWindow(true), r.x, r.y, r.width, r.height, true);
  window_->SetZoom(1.0f);
  window_->Show();
  window_->RequestRedraw();
  UI_Invalidate();
  UI_SubWindowView::UI_SizeChanged(r);
}

void Aimwell_SubWindowView::SetMeterKind(std::uint32_t kind) {
  // Returns before the release, so an unknown kind leaves the present renderer running.
  if (kind > kWhiteBalance) return;
  ReleaseRenderer();
  if (kind == kFocus) renderer_ = new FocusMeterRenderer;
  if (kind == kExposure) renderer_ = new LumaMeterRenderer;
  if (kind == kWhiteBalance) renderer_ = new WhiteBalanceMeterRenderer;
  if (window_) {
    window_->SetBarColor(kBlue);
    window_->SetBarSize(256.0f, kind == kExposure ? 40.0f : 20.0f);
  }
  ScopeLink::Get().AddScopeRenderer(renderer_, window_.get());
}

void Aimwell_SubWindowView::StartMeter() {
  // The end is the largest 64-bit value, in effect no end.
  if (renderer_ != nullptr) renderer_->Start(0, std::numeric_limits<std::int64_t>::max());
}

void Aimwell_SubWindowView::StopMeter() {
  if (renderer_ != nullptr) renderer_->Stop();
}

void Aimwell_SubWindowView::UI_SizeChanged(const yului::ui::RectF& r) {
  if (window_) {
    // Edges, not sizes: a view at 10, 20 of 256 x 40 gives 10, 20, 266, 60.
    const float bounds[4] = {r.x, r.y, r.x + r.width, r.y + r.height};
    if (r.width > 0 && r.height > 0) window_->SetBounds(bounds);
    window_->SetBarWidth(r.width);
  }
  UI_SubWindowView::UI_SizeChanged(r);
}

}  // namespace kelvra::ui
