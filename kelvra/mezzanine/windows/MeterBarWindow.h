#pragma once

#include <atomic>
#include <cstdint>

#include "analysis/scopes/ScopeOutput.h"
#include "mezzanine/windows/VideoWindow.h"

namespace kelvra::mezzanine {

// The window of one camera setup meter: the latest bar picture of a meter
// renderer (32-bit, lit pixels opaque white) drawn at the top left in the
// bar colour on black. It draws nothing until its bar size is set.
class MeterBarWindow : public VideoWindow, public qd::ctrl::ScopeOutput {
 public:
  MeterBarWindow();
  ~MeterBarWindow() override;

  // The bar's colour (0xAARRGGBB) and size in window pixels.
  void SetBarColor(std::uint32_t colour) { barColor_ = colour; }
  void SetBarSize(float width, float height) {
    barWidth_ = width;
    barHeight_ = height;
  }
  void SetBarWidth(float width) { barWidth_ = width; }
  std::uint32_t GetBarColor() const { return barColor_.load(); }
  float GetBarWidth() const { return barWidth_.load(); }
  float GetBarHeight() const { return barHeight_.load(); }

  // ---- the meter renderer's output ----
  bool AcceptsA8() override { return false; }
  void Deliver(const qd::bitmap::bitmap_t& picture) override { DeliverPicture(picture); }
  qd::ctrl::VideoSampleProvider* GetSampleProvider() override { return VideoWindow::GetSampleProvider(); }
  void FormatChanged(const qd::bitmap::bitmap_t& format) override { VideoWindow::FormatChanged(format); }
  void BeginFrame(qd::bitmap::bitmap_t& picture) override { VideoWindow::BeginFrame(picture); }
  void EndFrame(qd::ctrl::VideoSample* sample) override { VideoWindow::EndFrame(sample); }
  void Present(qd::ctrl::VideoSample* sample) override { VideoWindow::DeliverSample(sample); }

  // Black, then the bar; nothing at all before the bar size is set.
  void Paint(qd::ui::UISurfaceBase* surface, const float rect[4]) override;
  void EndPass() override {}

 protected:
  int OnCreate() override;

 private:
  std::atomic<std::uint32_t> barColor_{0xFFFFFFFFu};
  std::atomic<float> barWidth_{-1.0f};
  std::atomic<float> barHeight_{-1.0f};
};

}  // namespace kelvra::mezzanine
