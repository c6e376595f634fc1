#pragma once

#include <QImage>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/MonitorList.h"
#include "capture/ctrl/VideoStream.h"
#include "d3d9/TestHooks.h"
#include "framework/os/window/MonitorTable.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "mezzanine/ui/UIRenderThread.h"
#include "mezzanine/ui/UISurfaceManager.h"
#include "mezzanine/windows/ShaderEffect.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yului/testing/UiPump.h"
#include "yului/testing/UiTestApplication.h"
#include "yului/testing/Xvfb.h"

namespace windowtest {

inline std::string SourcePath(const std::string& relative) {
  const char* root = std::getenv("KELVRA_SOURCE_DIR");
  return std::string(root ? root : ".") + "/" + relative;
}

inline std::string Model() {
  return "/usr/bin/python3 " + SourcePath("kelvra/mezzanine/windows/tests/monitor_model.py");
}

// A JSON list of floats, as many digits as a float holds.
inline std::string Floats(const float* v, int n) {
  std::ostringstream s;
  s.precision(9);
  s << "[";
  for (int i = 0; i < n; ++i) s << (i ? ", " : "") << v[i];
  return s.str() + "]";
}

inline std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A stream that shows whole packed frames the test hands it: each frame goes
// through the stream's frame steps into every destination's picture and is
// presented at once.
class FrameStream : public qd::ctrl::VideoStream {
 public:
  FrameStream(std::uint32_t width, std::uint32_t height, std::uint32_t fourcc, std::uint16_t bytesPerPixel,
              float aspect)
      : VideoStream(false) {
    format_.width = width;
    format_.height = height;
    format_.fourcc = fourcc;
    format_.bytesPerPixel = bytesPerPixel;
    format_.displayAspect = aspect;
    format_.SetStride(16);
  }
  ~FrameStream() override { Stop(); }

  BandFiller* CreateBandFiller(const void*) override { return new Filler(format_); }

  // Decodes a frame into the destinations' pictures (their ring frames).
  void Decode(const std::uint8_t* frame, std::int64_t time) {
    SetFormat(format_, false);
    BeginFrame(time, 1);
    FillBand(frame, 0, format_.height);
    EndFrame();
  }
  // Its time has come: the destinations are handed it.
  void Present(std::int64_t time) { PresentUntil(time, kPresentAll); }
  void Show(const std::uint8_t* frame, std::int64_t time) {
    Decode(frame, time);
    Present(time);
  }
  void FallBehind() { NotifyFallingBehind(); }
  // The stream knows its format before it has a destination, as a source
  // that ran before does: a destination added then hears it at once.
  void Announce() { SetFormat(format_, false); }

 private:
  class Filler : public BandFiller {
   public:
    explicit Filler(const qd::bitmap::bitmap_t& f)
        : rowBytes_(static_cast<std::size_t>(f.width) * f.bytesPerPixel) {}
    void Begin(qd::bitmap::bitmap_t& target) override { target_ = &target; }
    void FillRows(const void* source, std::uint32_t first, std::uint32_t rows) override {
      const auto* src = static_cast<const std::uint8_t*>(source);
      for (std::uint32_t y = first; y < first + rows && y < target_->height; ++y)
        std::memcpy(target_->planes[0] + static_cast<std::ptrdiff_t>(y) * target_->rowBytes[0],
                    src + y * rowBytes_, rowBytes_);
    }
    void End() override { target_ = nullptr; }

   private:
    std::size_t rowBytes_;
    qd::bitmap::bitmap_t* target_ = nullptr;
  };

  qd::bitmap::bitmap_t format_;
};

// A window that counts its paint messages.
template <class Base>
class Counted : public Base {
 public:
  template <class... Args>
  explicit Counted(Args... args) : Base(args...) {}
  // The most derived class lets go of the render thread first, as the
  // windows' own destructors do.
  ~Counted() override { this->DetachFromRenderThread(); }
  std::atomic<int> paints{0};

 protected:
  void OnPaint(QPainter* painter, const float* rect) override {
    ++paints;
    Base::OnPaint(painter, rect);
  }
};

// Qt offscreen on the manual clock, the display's monitors from its screen,
// and everything the windows made taken down again at the end.
class Screen {
 public:
  Screen() {
    yului::harness::EnsureTestApplication();
    d3d9::testing::ResetHooks();
    qd::os::MonitorTable::Refresh();
  }
  ~Screen() {
    pump.Drain();
    kelvra::mezzanine::Crossbar::DestroyInstance();
    qd::ui::ShutdownSurfaceManagers();
    kelvra::mezzanine::ShaderEffect::SetZebraPhaseForTesting(0, false);
    base::SetMonitorSource(nullptr);
  }

  // A native window of the test, created and shown at (x, y).
  template <class W>
  void Open(W& window, float x, float y, float width, float height) {
    window.Create(nullptr, x, y, width, height, false);
    window.Show();
    // Qt paints a window (and so asks it to draw) once it is exposed.
    yului::harness::WaitReal(5000, [&] {
      pump.Drain();
      QWindow* w = window.GetWidget()->windowHandle();
      return w != nullptr && w->isExposed();
    });
    const float bounds[4] = {0, 0, width, height};
    window.SetBounds(bounds);
    pump.Drain();
  }

  // Asks the window for a redraw as a new frame does and returns its
  // screenshot once the render thread has drawn and presented that redraw.
  // Qt schedules a window's repaint on a timer of its own (real time), and a
  // window's very first draw can come before its size has reached the render
  // thread, so this waits for the paint and asks again until a new picture
  // has been presented.
  template <class W>
  QImage Redraw(W& window) {
    qd::ui::UIRenderThread* thread = window.GetRenderThread();
    if (thread) thread->Flush();
    pump.Drain();
    const qint64 shown = window.GetFrontImage().cacheKey();
    for (int attempt = 0; attempt < 5; ++attempt) {
      const int before = window.paints;
      window.RequestRedraw();
      EXPECT_TRUE(yului::harness::WaitReal(5000, [&] {
        pump.Drain();
        return window.paints > before;
      })) << "the window was never painted";
      if (thread) thread->Flush();
      pump.Drain();
      const QImage front = window.GetFrontImage();
      if (!front.isNull() && front.cacheKey() != shown) break;
    }
    return window.GetWidget()->grab().toImage();
  }

  yului::harness::UiPump pump;
};

}  // namespace windowtest
