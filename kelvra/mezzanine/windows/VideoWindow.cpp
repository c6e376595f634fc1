#include "mezzanine/windows/VideoWindow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "framework/property/Atom.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "mezzanine/ui/UIRenderThread.h"
#include "mezzanine/ui/UISubTexture.h"
#include "mezzanine/ui/UISurfaceManager.h"
#include "mezzanine/ui/UITexture.h"

namespace kelvra::mezzanine {

namespace {

using qd::math::Rect;

// The defaults of the preferences.
constexpr Rect kSplitVideoRect{0.5f, 0, 1, 1};
constexpr Rect kWhiteCenter{0.25f, 0.25f, 0.75f, 0.75f};
constexpr float kAnalyzerLineHidden = -1;

void ToFloats(const Rect& r, float out[4]) { out[0] = r.x1, out[1] = r.y1, out[2] = r.x2, out[3] = r.y2; }

}  // namespace

VideoWindow::VideoWindow(bool lockTexture)
    : PositionTrackerLine(PositionTrackerLine::kNone, 16),
      lockTextureWhileDrawing(lockTexture),
      splitVideo(QDGetAtom("SplitVideo"), 0),
      splitVideoRect(QDGetAtom("SplitVideoRect"), kSplitVideoRect),
      aimwellFrameEnabled(QDGetAtom("AimwellFrameEnabled"), 0),
      whiteCenter(QDGetAtom("WhiteCenter"), kWhiteCenter),
      analyzerLine(QDGetAtom("AnalyzerLine"), kAnalyzerLineHidden) {}

VideoWindow::~VideoWindow() {
  DetachFromRenderThread();
  {
    qd::os::CriticalSectionLock hold(frameLock);
    if (heldTexture != nullptr) heldTexture->Release();
    heldTexture = nullptr;
  }
  textureProvider.reset();
}

int VideoWindow::OnCreate() {
  UIWindowRunnable::OnCreate();
  shaderEffect.AddFlags(ShaderEffect::kVideoWindow | ShaderEffect::kOpaque);
  // The blue-only view multiplies by these when its flag is on.
  shaderEffect.SetChannelGains(0, 0, 1);
  CreateProviderAndAttach(true);
  return 0;
}

std::int32_t VideoWindow::CreateProviderAndAttach(bool paced) {
  textureProvider = std::make_unique<VideoTextureProvider>(manager, paced);
  qd::ui::UIRenderThread* thread = nullptr;
  if (crossbar->GetRenderThread(&thread) == 0) AttachToRenderThread(thread, paced);
  return 0;
}

void VideoWindow::AttachProperties(qd::property::IPropertySet* set) {
  splitVideoRect.Bind(set, true);
  whiteCenter.Bind(set, true);
  splitVideo.Bind(set, true);
  aimwellFrameEnabled.Bind(set, true);
  analyzerLine.Bind(set, true);
  PositionTrackerLine::SetPosition(analyzerLine.Get());
}

void VideoWindow::SetBounds(const float rect[4]) {
  qd::os::Window::SetSize(rect[2] - rect[0], rect[3] - rect[1]);
  ViewPort::SetBounds(rect);
  const ViewPort::Geometry g = GetGeometry();
  const float x = g.pictureRect[0] - rect[0], y = g.pictureRect[1] - rect[1];
  const float area[4] = {x, y, x + g.displayWidth, y + g.displayHeight};
  PositionTrackerRect::SetArea(area);
  PositionTrackerLine::SetArea(area);
}

void VideoWindow::SetTrackerRectMode(std::int32_t mode) {
  trackerRectMode = mode;
  float r[4];
  ToFloats(mode != 0 ? whiteCenter.Get() : splitVideoRect.Get(), r);
  PositionTrackerRect::SetRect(r);
}

void VideoWindow::SetTrackerRect(const float rect[4]) { PositionTrackerRect::SetRect(rect); }

void VideoWindow::ResetShaderFlags() {
  shaderEffect.AddFlags(ShaderEffect::kVideoWindow | ShaderEffect::kOpaque);
}

void VideoWindow::ClearFrame() {
  bool shown;
  {
    qd::os::CriticalSectionLock hold(frameLock);
    shown = heldTexture != nullptr || keepShown_;
    if (heldTexture != nullptr) heldTexture->Release();
    heldTexture = nullptr;
    keepShown_ = false;
  }
  if (shown) RequestRedraw();
}

bool VideoWindow::HasFrame() {
  qd::os::CriticalSectionLock hold(frameLock);
  return heldTexture != nullptr;
}

void VideoWindow::RequestRedraw() {
  qd::os::Window* window = this;
  PostAppMessage(new qd::os::Window::CallDelayer0<qd::os::Window>(window, &qd::os::Window::Invalidate));
}

qd::ui::UISubTexture* VideoWindow::GetWholeTexture(qd::ui::UITexture* texture) {
  const float r[4] = {0, 0, static_cast<float>(texture->width), static_cast<float>(texture->height)};
  return texture->CreateSubTexture(r);
}

// ---- stream destination ----

qd::ctrl::VideoSampleProvider* VideoWindow::GetSampleProvider() { return textureProvider.get(); }

void VideoWindow::FormatChanged(const qd::bitmap::bitmap_t&) {
  bool held;
  {
    qd::os::CriticalSectionLock hold(frameLock);
    held = heldTexture != nullptr;
    if (held) heldTexture->Release();
    heldTexture = nullptr;
    // The texture is made over for the new format, but the picture on the
    // screen stays until the new source's first frame replaces it: a paint
    // in between (a panel around the window redrawn on the switch) must not
    // put black on the monitor for the time the source takes to start.
    if (held) keepShown_ = true;
  }
  if (held && crossbar->IsDeviceControlActive() && crossbar->GetCurrentDeviceKind() != kHdvDevice)
    ReleaseSurface();
}

void VideoWindow::FallingBehind() {
  if (crossbar->GetCurrentDeviceKind() == kHdvDevice) crossbar->NotifyLiveMonitoringOverload();
}

void VideoWindow::BeginFrame(qd::bitmap::bitmap_t&) {}

void VideoWindow::EndFrame(qd::ctrl::VideoSample* sample) {
  if (textureProvider) textureProvider->CommitSample(sample);
}

void VideoWindow::DeliverSample(qd::ctrl::VideoSample* sample) {
  auto* container = dynamic_cast<VideoTextureProvider::VideoSampleContainer*>(sample);
  if (container == nullptr || container->GetFrameIndex() < 0) return;
  // Counted while it waits for the lock, so the drawing thread lets it in
  // before its next pass.
  deliveriesWaiting_.fetch_add(1);
  bool first = false;
  {
    qd::os::CriticalSectionLock hold(frameLock);
    deliveriesWaiting_.fetch_sub(1);
    if (heldTexture == nullptr) {
      first = true;
      heldTexture = container->GetTexture();
      heldTexture->AddRef();
      keepShown_ = false;
    }
    if (textureProvider && sample->picture.displayAspect != textureProvider->GetFormat().displayAspect)
      textureProvider->StoreFormat(sample->picture);
    qd::ui::UITexture* texture = container->GetTexture();
    if (lockTextureWhileDrawing) {
      qd::os::CriticalSectionLock shown(texture->lock);
      texture->SetDisplayIndex(container->GetFrameIndex());
    } else {
      texture->SetDisplayIndex(container->GetFrameIndex());
    }
  }
  // A window made anew (a workspace switch), cleared, or still showing the
  // last picture of another source waits for this picture: it goes to the
  // render thread at once, rather than through a UI thread that is still
  // busy building the workspace and behind the other windows' redraws.
  if (first) InvalidateForFirstPicture();
  RequestRedraw();
}

// ---- drawing ----

void VideoWindow::Paint(qd::ui::UISurfaceBase* surface, const float rect[4]) {
  if (!passLocked_) {
    // The lock is held for whole passes and a waiting thread is not served
    // first: a drawing thread that begins pass after pass would take it
    // again before a stream handing over a frame wakes up. It gives way
    // instead, so the stream waits at most the pass in progress. While the
    // lock is free the waiting delivery only needs the processor, so this
    // yields for as long as that lasts (a bound on the yields runs out when
    // the woken stream is slow to be scheduled); while another thread holds
    // the lock it queues for it as usual.
    while (deliveriesWaiting_.load() > 0 && frameLock.TryLock()) {
      frameLock.Unlock();
      std::this_thread::yield();
    }
    frameLock.Lock();
    passLocked_ = true;
  }
  if (heldTexture == nullptr) {
    if (keepShown_) {
      WithholdPass();
    } else {
      surface->FillRect(rect, 0xFF000000);
    }
    return;
  }
  const ViewPort::Geometry g = GetGeometry();
  FillAroundPicture(surface, rect, g.pictureRect);
  const float* s = g.sourceRect;
  qd::ui::UISubTexture* sub =
      (s[2] > s[0] && s[3] > s[1]) ? heldTexture->CreateSubTexture(s) : GetWholeTexture(heldTexture);
  shaderEffect.Apply(surface);
  if (lockTextureWhileDrawing && passTexture_ == nullptr) {
    heldTexture->lock.Lock();
    passTexture_ = heldTexture;
  }
  surface->DrawTexture(sub, g.pictureRect, 0xFF000000, kPictureFlags, nullptr);
  sub->Release();
  const float size[2] = {g.displayWidth, g.displayHeight};
  overlay.Draw(g.bounds, g.pictureRect, size, surface);
}

void VideoWindow::FillAroundPicture(qd::ui::UISurfaceBase* surface, const float rect[4],
                                    const float picture[4]) {
  // An opaque picture covers what is under it: black goes only where it does
  // not reach. The inner edges are whole pixels the picture surely covers
  // (it takes the pixels whose centres it contains), so nothing is left out.
  const std::uint32_t flags = shaderEffect.GetFlags();
  const bool opaque = (flags & ShaderEffect::kOpaque) && !(flags & ShaderEffect::kNormalise);
  const float inner[4] = {std::max(std::ceil(picture[0]), rect[0]), std::max(std::ceil(picture[1]), rect[1]),
                          std::min(std::floor(picture[2]), rect[2]),
                          std::min(std::floor(picture[3]), rect[3])};
  if (!opaque || !(inner[0] < inner[2]) || !(inner[1] < inner[3])) {
    surface->FillRect(rect, 0xFF000000);
    return;
  }
  const float bands[4][4] = {{rect[0], rect[1], rect[2], inner[1]},
                             {rect[0], inner[3], rect[2], rect[3]},
                             {rect[0], inner[1], inner[0], inner[3]},
                             {inner[2], inner[1], rect[2], inner[3]}};
  for (const auto& b : bands)
    if (b[0] < b[2] && b[1] < b[3]) surface->FillRect(b, 0xFF000000);
}

void VideoWindow::EndPass() {
  if (passTexture_ != nullptr) {
    passTexture_->lock.Unlock();
    passTexture_ = nullptr;
  }
  if (passLocked_) {
    passLocked_ = false;
    frameLock.Unlock();
  }
}

// ---- input ----

void VideoWindow::OnMouseMove(float x, float y) {
  if (RectTrackerActive()) PositionTrackerRect::MouseMove(x, y);
  PositionTrackerLine::MouseMove(x, y);
}

void VideoWindow::OnLeftDown(float x, float y) {
  if (RectTrackerActive()) PositionTrackerRect::MouseDown(x, y);
  PositionTrackerLine::MouseDown(x, y);
}

void VideoWindow::OnLeftUp(float x, float y) {
  if (RectTrackerActive()) PositionTrackerRect::MouseUp(x, y);
  PositionTrackerLine::MouseUp(x, y);
}

void VideoWindow::OnDoubleClick(float x, float y) {
  if (RectTrackerActive()) PositionTrackerRect::DoubleClick(x, y);
}

void VideoWindow::Changed(const float rect[4]) {
  overlay.SetFrameRect(rect);
  const Rect r{rect[0], rect[1], rect[2], rect[3]};
  if (trackerRectMode != 0) {
    whiteCenter = r;
  } else {
    splitVideoRect = r;
  }
}

void VideoWindow::Changed(float position) {
  overlay.SetHorizontalLine(position);
  analyzerLine = position;
}

void VideoWindow::DeliverPicture(const qd::bitmap::bitmap_t& picture) {
  if (!textureProvider || !picture.HasPixels()) return;
  const qd::bitmap::bitmap_t shown = textureProvider->GetFormat();
  if (shown.width != picture.width || shown.height != picture.height || shown.fourcc != picture.fourcc) {
    VideoWindow::FormatChanged(picture);
    textureProvider->SetFormat(picture);
  }
  qd::ctrl::VideoSample* sample = nullptr;
  if (textureProvider->CreateSample(picture, &sample) != 0) return;
  const qd::bitmap::bitmap_t& frame = sample->picture;
  if (frame.fourcc == picture.fourcc) {
    const std::size_t bytes = static_cast<std::size_t>(picture.width) * picture.bytesPerPixel;
    for (std::uint32_t y = 0; y < picture.height && y < frame.height; ++y)
      std::memcpy(frame.planes[0] + static_cast<std::ptrdiff_t>(y) * frame.rowBytes[0],
                  picture.planes[0] + static_cast<std::ptrdiff_t>(y) * picture.rowBytes[0], bytes);
  }
  VideoWindow::EndFrame(sample);
  VideoWindow::DeliverSample(sample);
  sample->Release();
}

}  // namespace kelvra::mezzanine
