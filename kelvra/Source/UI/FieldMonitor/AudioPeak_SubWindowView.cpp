/*
 * Hosts the peak strip's window inside a view and passes the view's size changes and redraws on to
 * it. Until CreateStripWindow has run, sizing, drawing and marker handler calls do nothing, and a
 * handler set that early is not kept.
 */
#include "Source/UI/FieldMonitor/AudioPeak_SubWindowView.h"

#include "Source/UI/FieldMonitor/AudioPeakWindow.h"

namespace kelvra::ui {

namespace {

// The strip's first size: the width of its textures.
constexpr float kStartWidth = 1024, kStartHeight = 64;

}  // namespace

AudioPeak_SubWindowView::AudioPeak_SubWindowView() = default;

AudioPeak_SubWindowView::~AudioPeak_SubWindowView() {
  if (!window_) return;
  // Cleared first, so that closing the strip cannot reach the handler.
  window_->SetMarkerHandler(nullptr);
  window_->Close(true);
  window_.reset();
}

void AudioPeak_SubWindowView::CreateStripWindow() {
  if (window_) return;
  window_ = std::make_unique<kelvra::mezzanine::AudioPeakWindow>();
  window_->Create(GetPlatformWindow(true), 0, 0, kStartWidth, kStartHeight, false);
  window_->UpdatePeaksAndAlerts();
  window_->Show();
  // Replaces the 1024 by 64 start size, which stays while the view has no width or height.
  SetStripBounds(UI_GetLocalRectF());
  UI_Invalidate();
}

void AudioPeak_SubWindowView::SetStripBounds(const yului::ui::RectF& rect) {
  if (!window_ || rect.width <= 0 || rect.height <= 0) return;
  // SetBounds takes edges, not a size: x 10 and width 300 give left 10, right 310.
  const float bounds[4] = {rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
  window_->SetBounds(bounds);
}

void AudioPeak_SubWindowView::SetMarkerHandler(kelvra::mezzanine::CommentMarkerHandler* handler) {
  if (window_) window_->SetMarkerHandler(handler);
}

void AudioPeak_SubWindowView::UI_Draw(yului::drawbot::DrawContext&) {
  // Paints nothing into the context; the strip's render thread does the drawing.
  if (window_) window_->RequestRedraw();
}

void AudioPeak_SubWindowView::UI_SizeChanged(const yului::ui::RectF& localRect) {
  UI_SubWindowView::UI_SizeChanged(localRect);
  SetStripBounds(localRect);
}

}  // namespace kelvra::ui
