#pragma once

#include <memory>

#include "yului/ui/UI_SubWindowView.h"

namespace kelvra::mezzanine {
class AudioPeakWindow;
class CommentMarkerHandler;
}  // namespace kelvra::mezzanine

namespace kelvra::ui {

// The view under the Field Monitor's picture that hosts the audio peak
// strip: its native window carries the strip's window, which the render
// thread draws. The panel places the view over the layout's waveform
// placeholder. UI thread.
class AudioPeak_SubWindowView : public yului::ui::UI_SubWindowView {
 public:
  AudioPeak_SubWindowView();
  // Closes the strip's window.
  ~AudioPeak_SubWindowView() override;
  const char* UI_GetClassName() const override { return "kelvra::ui::AudioPeak_SubWindowView"; }

  // Makes the strip's window inside this view's own window, draws its
  // textures and sizes it to the view. Once; later calls do nothing.
  void CreateStripWindow();
  // The strip's size from a rectangle of the view (origin and size); the
  // window lies at the view's origin.
  void SetStripBounds(const yului::ui::RectF& rect);
  // The transport controls' marker handler (null: none). The panel takes
  // it away before the transport controls go.
  void SetMarkerHandler(kelvra::mezzanine::CommentMarkerHandler* handler);

  void UI_Draw(yului::drawbot::DrawContext& context) override;
  void UI_SizeChanged(const yului::ui::RectF& localRect) override;

  kelvra::mezzanine::AudioPeakWindow* GetStripWindow() const { return window_.get(); }

 private:
  std::unique_ptr<kelvra::mezzanine::AudioPeakWindow> window_;
};

}  // namespace kelvra::ui
