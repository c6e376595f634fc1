#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "analysis/scopes/ScopeOutput.h"
#include "mezzanine/windows/GraticuleDescriptor.h"
#include "mezzanine/windows/VideoWindow.h"

namespace kelvra::mezzanine {

// The window of a scope panel: a scope renderer's pictures (its output
// stream's frames, 8-bit intensity taken straight into the window texture's
// ring) drawn as a trace in the effect's fill colour over a graticule
// picture stretched across the view port.
class ScopeWindow : public VideoWindow, public qd::ctrl::ScopeOutput {
 public:
  ScopeWindow();
  // Detaches from the render thread before anything goes.
  ~ScopeWindow() override;

  // Stores the descriptor, lays the picture out at the graticule's size and
  // aspect, loads the graticule (none when it does not load: the trace is
  // still drawn) and asks for a redraw.
  void SetGraticule(const GraticuleDescriptor& descriptor);
  void SetBounds(const float rect[4]);
  // The graticule's opacity: the value rounded, within 0..255.
  void SetOverlayOpacity(float value);
  std::uint32_t GetOverlayColour() const { return overlayColour_.load(); }
  void GetTraceRect(float out[4]);

  // ---- the scope renderer's output ----
  bool AcceptsA8() override { return true; }
  // A picture handed over directly: copied into the ring and shown.
  void Deliver(const qd::bitmap::bitmap_t& picture) override { DeliverPicture(picture); }
  // Both destination bases take the window's frame path.
  qd::ctrl::VideoSampleProvider* GetSampleProvider() override { return VideoWindow::GetSampleProvider(); }
  void FormatChanged(const qd::bitmap::bitmap_t& format) override { VideoWindow::FormatChanged(format); }
  void BeginFrame(qd::bitmap::bitmap_t& picture) override { VideoWindow::BeginFrame(picture); }
  void EndFrame(qd::ctrl::VideoSample* sample) override { VideoWindow::EndFrame(sample); }
  void Present(qd::ctrl::VideoSample* sample) override { VideoWindow::DeliverSample(sample); }

  // Black, the graticule, then the trace; no overlay.
  void Paint(qd::ui::UISurfaceBase* surface, const float rect[4]) override;
  void EndPass() override {}

 protected:
  int OnCreate() override;

 private:
  void ComputeTraceRect();

  qd::ui::UISubTexture* graticule_ = nullptr;  // under frameLock
  std::u16string imagePath_;
  GraticuleDescriptor descriptor_;
  float traceRect_[4] = {};  // under frameLock
  std::atomic<std::uint32_t> overlayColour_{0xCD000000};
};

}  // namespace kelvra::mezzanine
