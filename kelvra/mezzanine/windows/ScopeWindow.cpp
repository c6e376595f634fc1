/*
 * Places a scope trace on a graticule picture so that both share one scale. SetGraticule stores
 * the descriptor, lays out the picture and loads its texture; ComputeTraceRect then derives the
 * trace's rectangle from the view port, and does so again when SetBounds changes it. Paint draws
 * the graticule first and the trace over it through the shader effect. The descriptor, texture and
 * trace rectangle are shared under frameLock.
 */
#include "mezzanine/windows/ScopeWindow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "mezzanine/ui/UISubTexture.h"
#include "mezzanine/ui/UISurfaceManager.h"
#include "mezzanine/ui/UITexture.h"

namespace kelvra::mezzanine {

namespace {

// Direct3D's 32-bit ARGB.
constexpr std::uint32_t kGraticuleFormat = 21;
// Graticule: texture alpha times the colour's alpha, texture colour.
constexpr std::uint32_t kGraticuleFlags = 7;
// Trace: keep the effect's program.
constexpr std::uint32_t kTraceFlags = 512;

}  // namespace

ScopeWindow::ScopeWindow() : VideoWindow(false) {}

ScopeWindow::~ScopeWindow() {
  // Detaches before taking frameLock and dropping the graticule that Paint draws.
  DetachFromRenderThread();
  qd::os::CriticalSectionLock hold(frameLock);
  if (graticule_ != nullptr) graticule_->Release();
  graticule_ = nullptr;
}

int ScopeWindow::OnCreate() {
  UIWindowRunnable::OnCreate();
  // The fill colour replaces the sampled RGB and is then normalised to full brightness.
  shaderEffect.AddFlags(ShaderEffect::kVideoWindow | ShaderEffect::kNormalise | ShaderEffect::kFillColour);
  CreateProviderAndAttach(false);
  return 0;
}

void ScopeWindow::SetGraticule(const GraticuleDescriptor& d) {
  imagePath_ = d.imagePath ? std::u16string(d.imagePath) : std::u16string();
  {
    qd::os::CriticalSectionLock hold(frameLock);
    descriptor_ = d;
    // Points at the window's own copy, so the caller's string need not outlive the call.
    descriptor_.imagePath = imagePath_.c_str();
  }
  const float aspect = d.imageHeight != 0 ? d.imageWidth / d.imageHeight : 1.0f;
  SetSource(d.imageWidth, d.imageHeight, aspect);
  ComputeTraceRect();
  qd::ui::UISubTexture* loaded = nullptr;
  if (manager != nullptr && !imagePath_.empty()) {
    if (qd::ui::UITexture* texture = manager->LoadTexture(imagePath_.c_str(), kGraticuleFormat)) {
      loaded = GetWholeTexture(texture);
      texture->Release();  // the sub-texture holds it
    }
  }
  qd::ui::UISubTexture* previous;
  {
    qd::os::CriticalSectionLock hold(frameLock);
    // Paint holds the same lock while drawing, so after this swap no draw uses the previous
    // texture and it can be released outside the lock.
    previous = std::exchange(graticule_, loaded);
  }
  if (previous != nullptr) previous->Release();
  RequestRedraw();
}

void ScopeWindow::SetBounds(const float rect[4]) {
  VideoWindow::SetBounds(rect);
  ComputeTraceRect();
}

void ScopeWindow::SetOverlayOpacity(float value) {
  const float rounded = std::trunc(value + 0.5f);
  // Anything below 0 (or not a number) is fully transparent.
  const std::uint32_t opacity = rounded >= 255 ? 255 : rounded > 0 ? static_cast<std::uint32_t>(rounded) : 0;
  // Only the alpha byte is set: 127.5 rounds to 128 and gives 0x80000000.
  overlayColour_ = opacity << 24;
}

void ScopeWindow::GetTraceRect(float out[4]) {
  qd::os::CriticalSectionLock hold(frameLock);
  std::copy(traceRect_, traceRect_ + 4, out);
}

void ScopeWindow::ComputeTraceRect() {
  const ViewPort::Geometry g = GetGeometry();
  qd::os::CriticalSectionLock hold(frameLock);
  const GraticuleDescriptor& d = descriptor_;
  float t[4] = {0, 0, 0, 0};
  // A descriptor without sizes has no scale to place the trace on.
  if (d.imageWidth > 0 && d.imageHeight > 0 && d.unitsX > 0 && d.unitsY > 0) {
    const float* P = g.pictureRect;
    // sx and sy are window pixels per picture pixel; kx and ky are window pixels per scale unit. A
    // 400-pixel picture shown 800 wide from 0 has sx 2; a 300-pixel scale covering 100 units has
    // kx 6. With scaleLeft 50 and traceX 10 the trace starts at 100 - 60 = 40, and a traceWidth of
    // 120 ends it at 760.
    const float sx = (P[2] - P[0]) / d.imageWidth, sy = (P[3] - P[1]) / d.imageHeight;
    const float kx = d.scaleWidth * sx / d.unitsX, ky = d.scaleHeight * sy / d.unitsY;
    t[0] = P[0] + d.scaleLeft * sx - d.traceX * kx;
    t[2] = t[0] + d.traceWidth * kx;
    t[1] = P[1] + d.scaleTop * sy - d.traceY * ky;
    t[3] = t[1] + d.traceHeight * ky;
  }
  std::copy(t, t + 4, traceRect_);
}

void ScopeWindow::Paint(qd::ui::UISurfaceBase* surface, const float rect[4]) {
  surface->FillRect(rect, 0xFF000000);
  qd::os::CriticalSectionLock hold(frameLock);
  const ViewPort::Geometry g = GetGeometry();
  if (graticule_ != nullptr)
    surface->DrawTexture(graticule_, g.pictureRect, overlayColour_.load(), kGraticuleFlags, nullptr);
  if (heldTexture != nullptr) {
    qd::ui::UISubTexture* sub = GetWholeTexture(heldTexture);
    // Must directly precede the trace, whose flags keep the program set here; the graticule is
    // already drawn by then.
    shaderEffect.Apply(surface);
    surface->DrawTexture(sub, traceRect_, 0xFF000000, kTraceFlags, nullptr);
    sub->Release();
  }
}

}  // namespace kelvra::mezzanine
