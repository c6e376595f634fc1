// The video window on Qt's offscreen platform: YUY2 frames made by numpy go
// through a real video stream into the window's texture ring and are drawn by
// the render thread; the screenshots must equal the numpy model of upload,
// sampling, colour matrix, zebras and guides. Then the window's other duties:
// the bound values, mouse routing, format and overload notices.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <cstdio>
#include <sstream>

#include "capture/device/DeviceManager.h"
#include "com/Result.h"
#include "framework/property/Atom.h"
#include "framework/property/PropertySet.h"
#include "mezzanine/testkit/WindowTestSupport.h"
#include "mezzanine/windows/VideoWindow.h"
#include "picture/PixelFormat.h"

namespace {

using kelvra::mezzanine::Crossbar;
using kelvra::mezzanine::ShaderEffect;
using kelvra::mezzanine::VideoOverlay;
using kelvra::mezzanine::VideoWindow;
using namespace windowtest;
namespace fmt = qd::bitmap::fmt;

TEST(VideoWindowTest, ScreenshotsEqualTheModelAtFitOverscanAndTwoHundredPercent) {
  if (!kelvra::testkit::HaveTool("/usr/bin/python3")) GTEST_SKIP() << "python3 with numpy missing";
  Screen screen;
  // Kept after the run, to look at when the model disagrees.
  const std::string dir = kelvra::testkit::SharedTempDir();
  const float W = 640, H = 480;
  std::ostringstream spec;
  spec << "[";
  bool first = true;
  const struct {
    std::uint32_t width, height;
    float aspect;
  } frames[] = {{1920, 1080, 16.0f / 9.0f}, {720, 480, 4.0f / 3.0f}};
  for (const auto& f : frames) {
    const std::string name = std::to_string(f.width) + "x" + std::to_string(f.height);
    const std::string frameFile = dir + "/" + name + ".yuy2";
    ASSERT_TRUE(kelvra::testkit::RunCommand(Model() + " frame " + std::to_string(f.width) + " " +
                                            std::to_string(f.height) + " " + frameFile));
    const std::vector<std::uint8_t> frame = ReadFile(frameFile);
    ASSERT_EQ(frame.size(), std::size_t{f.width} * 2 * f.height);

    Counted<VideoWindow> window(true);
    screen.Open(window, 0, 0, W, H);
    ASSERT_NE(window.GetRenderThread(), nullptr);
    window.SetSource(static_cast<float>(f.width), static_cast<float>(f.height), f.aspect);
    ShaderEffect* e = window.GetShaderEffect();
    e->AddFlags(ShaderEffect::kZebra1 | ShaderEffect::kZebra2);
    e->SetGain(28);
    e->SetSaturation(20);
    e->SetHueAngle(15);
    e->SetContrast(56);
    ShaderEffect::SetZebraLevel(ShaderEffect::kZebra1, 20, false);
    ShaderEffect::SetZebraLevel(ShaderEffect::kZebra2, 90, true);
    ShaderEffect::SetZebraPhaseForTesting(0.25f, true);
    VideoOverlay* o = window.GetOverlay();
    o->AddFlags(VideoOverlay::kMask | VideoOverlay::kThirdsGrid | VideoOverlay::kSafeArea |
                VideoOverlay::kFrameBrackets | VideoOverlay::kHorizontalLine);
    o->SetHorizontalLine(0.6f);

    FrameStream stream(f.width, f.height, fmt::YUY2, 2, f.aspect);
    stream.AddDestination(&window);
    stream.Show(frame.data(), 0);
    for (float zoom : {-1.0f, 0.0f, 2.0f}) {
      window.SetZoom(zoom);
      const float bounds[4] = {0, 0, W, H};
      window.SetBounds(bounds);
      const QImage shot = screen.Redraw(window);
      const std::string caseName = name + (zoom < 0 ? "-fit" : zoom == 0 ? "-overscan" : "-200");
      const std::string png = dir + "/" + caseName + ".png";
      ASSERT_TRUE(shot.save(QString::fromStdString(png)));
      const ShaderEffect::Zebra z = ShaderEffect::GetZebra();
      const VideoOverlay::Values ov = o->GetValues();
      spec << (first ? "" : ",") << "\n{\"name\": \"" << caseName << "\", \"screenshot\": \"" << png
           << "\", \"frameFile\": \"" << frameFile << "\", \"window\": [640, 480], \"frame\": [" << f.width
           << ", " << f.height << "], \"aspect\": " << f.aspect << ", \"zoom\": " << zoom
           << ", \"effect\": {\"flags\": " << e->GetFlags()
           << ", \"gain\": 28, \"saturation\": 20, \"hue\": 15, \"contrast\": 56}, \"zebra\": {\"phase\": "
           << z.pattern[0] << ", \"level1\": " << z.levels[0] << ", \"dir1\": " << z.levels[2]
           << ", \"level2\": " << z.levels[1] << ", \"dir2\": " << z.levels[3]
           << "}, \"overlay\": {\"flags\": " << ov.flags << ", \"thirdsOffset\": " << ov.thirdsOffset
           << ", \"maskAspect\": " << ov.maskAspect << ", \"maskColour\": " << ov.maskColour
           << ", \"safeAreaHalf\": " << ov.safeAreaHalf << ", \"frameRect\": " << Floats(ov.frameRect, 4)
           << ", \"lineColour\": " << ov.lineColour << ", \"lineWidth\": " << ov.lineWidth
           << ", \"verticalLine\": " << ov.verticalLine << ", \"horizontalLine\": " << ov.horizontalLine
           << "}}";
      first = false;
    }
    stream.RemoveDestination(&window);
  }
  spec << "\n]\n";
  const std::string specFile = dir + "/cases.json";
  std::ofstream(specFile) << spec.str();
  int status = -1;
  const std::string out = kelvra::testkit::RunTool(Model() + " check " + specFile, &status);
  EXPECT_EQ(status, 0) << out;
  std::printf("%s", out.c_str());
}

}  // namespace

namespace {

using kelvra::mezzanine::PositionTrackerLine;
using kelvra::mezzanine::PositionTrackerRect;
using qd::math::Rect;
namespace prop = qd::property;

Rect GetRect(prop::IPropertySet* set, const char* name, prop::QDAtom type) {
  Rect r;
  prop::QDAtom got = 0;
  std::int32_t size = sizeof r;
  EXPECT_EQ(set->GetProp(&got, 0, QDGetAtom(name), &r, &size), 0) << name;
  EXPECT_EQ(got, type) << name;
  return r;
}

TEST(VideoWindowTest, TheFiveValuesAreBoundAndMouseInputReachesTheTrackersOnlyWhenAsked) {
  Screen screen;
  Counted<VideoWindow> window(true);
  screen.Open(window, 0, 0, 400, 300);  // the default 4:3 source fills it
  EXPECT_EQ(window.GetSplitVideoRect(), (Rect{0.5f, 0, 1, 1}));
  EXPECT_EQ(window.GetWhiteCenter(), (Rect{0.25f, 0.25f, 0.75f, 0.75f}));
  EXPECT_EQ(window.GetAnalyzerLine(), -1.0f);
  EXPECT_EQ(window.GetSplitVideo(), 0u);
  EXPECT_EQ(window.GetAimwellFrameEnabled(), 0u);

  prop::IPropertySet* set = prop::CreatePropertySet();
  const Rect preset{0.1f, 0.2f, 0.3f, 0.4f};
  const float line = 0.3f;
  set->SetProp(prop::kTypeVector4, 0, QDGetAtom("SplitVideoRect"), &preset, sizeof preset);
  set->SetProp(prop::kTypeFloat32, 0, QDGetAtom("AnalyzerLine"), &line, sizeof line);
  window.AttachProperties(set);
  EXPECT_EQ(window.GetSplitVideoRect(), preset);  // the set's value is taken
  EXPECT_EQ(GetRect(set, "WhiteCenter", prop::kTypeData),
            (Rect{0.25f, 0.25f, 0.75f, 0.75f}));  // the default is given
  EXPECT_EQ(static_cast<PositionTrackerLine&>(window).position, 0.3f);

  PositionTrackerRect& tracker = window;
  tracker.grabHalfWidth = tracker.grabHalfHeight = 12;
  tracker.minWidth = tracker.minHeight = 0.125f;
  window.SetTrackerRectMode(0);
  QWidget* w = window.GetWidget();
  // The plain monitor: a press on the rectangle's centre (80, 90) is no drag.
  QTest::mousePress(w, Qt::LeftButton, {}, QPoint(80, 90));
  EXPECT_FALSE(tracker.dragging);
  QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(80, 90));

  // Split screen: the rectangle follows the mouse into "SplitVideoRect".
  const std::uint32_t on = 1;
  set->SetProp(prop::kTypeUInt32, 0, QDGetAtom("SplitVideo"), &on, sizeof on);
  EXPECT_EQ(window.GetSplitVideo(), 1u);
  QTest::mousePress(w, Qt::LeftButton, {}, QPoint(80, 90));
  EXPECT_TRUE(tracker.dragging);
  QTest::mouseMove(w, QPoint(120, 90));
  QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(120, 90));
  screen.pump.Drain();
  EXPECT_NEAR(GetRect(set, "SplitVideoRect", prop::kTypeVector4).x1, 0.2f, 1e-6);
  EXPECT_NEAR(window.GetOverlay()->GetValues().frameRect[0], 0.2f, 1e-6);

  // Camera-setup frame: the rectangle edits "WhiteCenter".
  window.SetTrackerRectMode(1);
  QTest::mouseDClick(w, Qt::LeftButton, {}, QPoint(200, 150));
  screen.pump.Drain();
  EXPECT_EQ(GetRect(set, "WhiteCenter", prop::kTypeData), (Rect{0, 0, 1, 1}));

  // The analysed line is written as a fraction of the picture height.
  static_cast<PositionTrackerLine&>(window).Changed(0.75f);
  float written = 0;
  prop::QDAtom type = 0;
  std::int32_t size = sizeof written;
  set->GetProp(&type, 0, QDGetAtom("AnalyzerLine"), &written, &size);
  EXPECT_EQ(written, 0.75f);
  EXPECT_EQ(window.GetOverlay()->GetValues().horizontalLine, 0.75f);
  set->Release();
}

class Listener : public Crossbar::CrossbarUIListener {
 public:
  void OnVideoTextureChanged(Crossbar*, std::uint32_t value) override { textures.push_back(value); }
  void OnVideoFormatChanged(Crossbar*, float w, float h, float aspect) override {
    formats.push_back({w, h, aspect});
  }
  void OnLiveMonitoringOverload(Crossbar*) override { ++overloads; }
  std::vector<std::uint32_t> textures;
  std::vector<std::vector<float>> formats;
  int overloads = 0;
};

// A device manager that lists one HDV camera.
class OneHdvCamera : public trovan::device::DeviceManager {
 public:
  OneHdvCamera() {
    trovan::device::DeviceRecord r;
    r.kind = 5;
    r.id = 3;
    devices_.push_back(r);
  }
  std::int32_t CreateDevice(std::uint32_t, const trovan::device::PluginRecord&,
                            trovan::device::Device**) override {
    return trovan::device::kErrFail;
  }
};

bool Registered(qd::ui::UISurfaceBase* s) {
  for (qd::ui::UISurfaceBase* p = s->manager->surfaces; p; p = p->next)
    if (p == s) return true;
  return false;
}

TEST(VideoWindowTest, FormatsAndOverloadsAreRelayedAndAFormatChangeOfTheCameraReleasesTheSurface) {
  Screen screen;
  Counted<VideoWindow> window(true);
  screen.Open(window, 0, 0, 320, 240);
  Listener listener;
  Crossbar* crossbar = Crossbar::GetInstance();
  crossbar->AddUIListener(&listener);

  // No ring before the stream's format: no sample.
  qd::bitmap::bitmap_t format;
  format.width = 720, format.height = 480, format.fourcc = fmt::YUY2, format.displayAspect = 4.0f / 3;
  qd::ctrl::VideoSample* sample = nullptr;
  EXPECT_EQ(window.GetTextureProvider()->CreateSample(format, &sample), com::E_FAIL);
  EXPECT_EQ(sample, nullptr);

  FrameStream stream(720, 480, fmt::YUY2, 2, 4.0f / 3);
  stream.AddDestination(&window);
  std::vector<std::uint8_t> frame(720 * 2 * 480, 128);
  stream.Show(frame.data(), 0);
  stream.Show(frame.data(), 1);
  EXPECT_EQ(listener.textures, (std::vector<std::uint32_t>{fmt::YUY2}));
  EXPECT_EQ(listener.formats, (std::vector<std::vector<float>>{{720, 480, 4.0f / 3}}));
  // A frame of another aspect announces it.
  format.displayAspect = 16.0f / 9;
  ASSERT_EQ(window.GetTextureProvider()->CreateSample(format, &sample), 0);
  window.EndFrame(sample);
  window.DeliverSample(sample);
  sample->Release();
  EXPECT_EQ(listener.formats.back(), (std::vector<float>{720, 480, 16.0f / 9}));

  // Falling behind is an overload only for an HDV camera.
  stream.FallBehind();
  EXPECT_EQ(listener.overloads, 0);
  OneHdvCamera* devices = new OneHdvCamera();
  crossbar->SetStateForTesting(nullptr, false, 3);
  stream.FallBehind();
  EXPECT_EQ(listener.overloads, 1);

  // While the live camera (not HDV) is the source, a new format releases the
  // surface of a window that showed a frame.
  int token = 0;
  crossbar->SetStateForTesting(reinterpret_cast<kelvra::mezzanine::VideoControlBase*>(&token), true, -1);
  EXPECT_TRUE(Registered(&window));
  FrameStream bigger(1280, 720, fmt::YUY2, 2, 16.0f / 9);
  stream.RemoveDestination(&window);
  bigger.AddDestination(&window);
  std::vector<std::uint8_t> bigFrame(1280 * 2 * 720, 128);
  bigger.Show(bigFrame.data(), 2);
  EXPECT_FALSE(Registered(&window));
  crossbar->SetStateForTesting(nullptr, false, -1);
  bigger.RemoveDestination(&window);
  devices->Release();
}

// A grey YUY2 frame of luma y.
std::vector<std::uint8_t> GreyFrame(std::uint32_t width, std::uint32_t height, std::uint8_t y) {
  std::vector<std::uint8_t> frame(std::size_t{width} * 2 * height);
  for (std::size_t i = 0; i < frame.size(); i += 2) frame[i] = y, frame[i + 1] = 128;
  return frame;
}

// The grey level the window last presented at its centre.
int ShownGrey(VideoWindow& window) {
  const QImage front = window.GetFrontImage();
  if (front.isNull()) return -1;
  return qGray(front.pixel(front.width() / 2, front.height() / 2));
}

// A paint of the window that no frame asked for, as when the panels around
// it are redrawn on a source switch; returns once its draw was presented or
// withheld. (A repaint Qt still owes for a new front image takes in an
// update: that one only shows the image, so this asks until a paint of its
// own comes.)
void PaintFromOutside(Screen& screen, Counted<VideoWindow>& window) {
  const int before = window.paints;
  EXPECT_TRUE(yului::harness::WaitReal(5000, [&] {
    window.GetWidget()->update();
    screen.pump.Drain();
    return window.paints > before;
  }));
  window.GetRenderThread()->Flush();
  screen.pump.Drain();
}

TEST(VideoWindowTest, ASourceSwitchKeepsTheLastPictureOnTheScreenUntilTheNewSourcesFirstFrame) {
  const struct {
    const char* name;
    bool liveCamera;  // the surface is released on the format change
    std::uint32_t width, height;
  } cases[] = {{"the next clip", false, 720, 480},
               {"the live camera", true, 720, 480},
               {"a source of another size", false, 1280, 720}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    Counted<VideoWindow> window(true);
    screen.Open(window, 0, 0, 320, 240);
    FrameStream before(720, 480, fmt::YUY2, 2, 4.0f / 3);
    before.AddDestination(&window);
    before.Show(GreyFrame(720, 480, 200).data(), 0);
    screen.Redraw(window);
    const int light = ShownGrey(window);
    ASSERT_GT(light, 150);

    Crossbar* crossbar = Crossbar::GetInstance();
    int token = 0;
    if (c.liveCamera)
      crossbar->SetStateForTesting(reinterpret_cast<kelvra::mezzanine::VideoControlBase*>(&token), true, -1);
    before.RemoveDestination(&window);
    FrameStream after(c.width, c.height, fmt::YUY2, 2, 4.0f / 3);
    after.Announce();
    after.AddDestination(&window);  // the format change: the frame shown is dropped
    EXPECT_FALSE(window.HasFrame());
    PaintFromOutside(screen, window);
    EXPECT_EQ(ShownGrey(window), light) << "the monitor was not to turn black before the new source's frame";

    // The new source's first frame replaces it, drawn at once.
    after.Show(GreyFrame(c.width, c.height, 60).data(), 0);
    window.GetRenderThread()->Flush();
    screen.pump.Drain();
    const int dark = ShownGrey(window);
    EXPECT_GT(dark, 20);
    EXPECT_LT(dark, 100);

    // A source that goes before its first frame leaves black, as any source
    // that goes does.
    after.RemoveDestination(&window);
    FrameStream gone(720, 480, fmt::YUY2, 2, 4.0f / 3);
    gone.Announce();
    gone.AddDestination(&window);
    PaintFromOutside(screen, window);
    EXPECT_EQ(ShownGrey(window), dark);
    window.ClearFrame();
    screen.Redraw(window);
    EXPECT_LT(ShownGrey(window), 10);
    gone.RemoveDestination(&window);
    crossbar->SetStateForTesting(nullptr, false, -1);
  }
}

}  // namespace
