// The display half of a scope panel: the renderer, scale, mode and usage
// event of each of the sixteen types, the one renderer the crossbar holds,
// the display keys carried to the renderer and the window, and the
// vectorscope's scale following the picture format.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "Source/UI/Scopes/ScopeTypes.h"
#include "Source/UI/Scopes/Scope_SubWindowView.h"
#include "Source/UI/Scopes/tests/ScopeTestSupport.h"
#include "Source/UI/tests/PanelTestSupport.h"
#include "analysis/scopes/VideoScopeRenderBase.h"
#include "base/UiQueue.h"
#include "framework/os/MyStream.h"
#include "framework/os/OpenFile.h"
#include "framework/property/ClassRegistry.h"
#include "mediafiles/imageio/IImageIOManager.h"
#include "mediafiles/imageio/ImageIOIds.h"
#include "mediafiles/imageio/ImageIORegistration.h"
#include "mezzanine/ui/UISurfaceManager.h"
#include "mezzanine/windows/ScopeWindow.h"
#include "picture/Bitmap.h"
#include "yului/testing/UiPump.h"

namespace kelvra::ui {
namespace {

using qd::bitmap::FourCC;
using scopetest::Code;
using scopetest::FakeLink;
using testsupport::Value;

// Member order matters: `analyzer` is read out of `app`, so it has to be declared after it. The
// destructor's body runs before any member is destroyed, so pending UI work is drained while the
// application and the link still exist.
struct ScopeViewTest : ::testing::Test {
  yului::harness::UiPump pump;
  testsupport::PanelApp app;
  FakeLink link;
  qd::property::IPropertySet* analyzer = app.Preferences().analyzer.Get();

  ~ScopeViewTest() override {
    pump.Drain();
    mezzanine::Crossbar::DestroyInstance();
    qd::ui::ShutdownSurfaceManagers();
  }
  // A view on a new set holding `type`, its window made.
  boost::intrusive_ptr<Scope_SubWindowView> MakeView(std::uint32_t type) {
    // The set comes with a reference owned by this function. It is released once the view has been
    // built on the set, after which the tests reach the set only through the view's GetSettings.
    qd::property::IPropertySet* set = qd::property::CreatePropertySet();
    qd::property::Property<std::uint32_t, qd::property::kTypeUInt32> current(QDGetAtom("currentScope"), type,
                                                                             set);
    boost::intrusive_ptr<Scope_SubWindowView> view = new Scope_SubWindowView(set);
    set->Release();
    view->CreateScopeWindow();
    view->SetScopeType(type);
    return view;
  }
  // The property object lives only for this call. The value stays in the set, and the view is
  // expected to act on it before the call returns, since the tests check the result without
  // draining the pump.
  static void Set(qd::property::IPropertySet* set, const char* key, float value) {
    qd::property::Property<float, qd::property::kTypeFloat32> p(QDGetAtom(key), value, set);
    p = value;
  }
  static void SetU(qd::property::IPropertySet* set, const char* key, std::uint32_t value) {
    qd::property::Property<std::uint32_t, qd::property::kTypeUInt32> p(QDGetAtom(key), value, set);
    p = value;
  }
};

// Runs through the types by number, making a fresh view for each, then checks the scale pictures
// separately because several types share one scale.
TEST_F(ScopeViewTest, EachTypeHasItsRendererScaleModeTabNameAndUsageEvent) {
  using namespace scopetypes;
  // The row's position is the type number, so rows must stay in type order. A parade's mask is the
  // union of its single channels: 0x1001, 0x1002 and 0x1004 give 0x1007, and 0x40008, 0x40010 and
  // 0x40020 give 0x40038. Types 1, 5 and 6 share mask 0x1001 and differ in their scale, tab name
  // and event.
  const struct {
    std::uint32_t mask;
    Graticule graticule;
    bool wholeInLineMode;
    const char* tab;
    const char* event;
  } table[kTypeCount] = {
      {0x880, kVector601, false, "Vectorscope", "Analyzer / Vectorscope / Open - Type_Chroma"},
      {0x1001, kYuvY, false, "Waveform: Y", "Analyzer / Waveform Monitor / Change - Type_Y"},
      {0x1002, kYuvCbCr, false, "Waveform: Cb", "Analyzer / Waveform Monitor / Change - Type_U"},
      {0x1004, kYuvCbCr, false, "Waveform: Cr", "Analyzer / Waveform Monitor / Change - Type_V"},
      {0x1007, kYuvParade, false, "Waveform: YCbCr Parade",
       "Analyzer / Waveform Monitor / Change - Type_YUVParade"},
      {0x1001, kIreY0, false, "Waveform: IRE Y (0 Setup)",
       "Analyzer / Waveform Monitor / Change - Type_Y_IRE_0"},
      {0x1001, kIreY75, false, "Waveform: IRE Y (7.5 Setup)",
       "Analyzer / Waveform Monitor / Change - Type_Y_IRE_75"},
      {0x40008, kRgbSingle, false, "Waveform: Red", "Analyzer / Waveform Monitor / Change - Type_R"},
      {0x40010, kRgbSingle, false, "Waveform: Green", "Analyzer / Waveform Monitor / Change - Type_G"},
      {0x40020, kRgbSingle, false, "Waveform: Blue", "Analyzer / Waveform Monitor / Change - Type_B"},
      {0x40038, kRgbParade, false, "Waveform: RGB Parade",
       "Analyzer / Waveform Monitor / Change - Type_RGBParade"},
      {0x1040, kHistYuvSingle, true, "Histogram: Y", "Analyzer / Histogram / Change - Type_Y"},
      {0x40100, kHistRgbSingle, true, "Histogram: Red", "Analyzer / Histogram / Change - Type_R"},
      {0x40200, kHistRgbSingle, true, "Histogram: Green", "Analyzer / Histogram / Change - Type_G"},
      {0x40400, kHistRgbSingle, true, "Histogram: Blue", "Analyzer / Histogram / Change - Type_B"},
      {0x40700, kHistRgbParade, true, "Histogram: RGB Parade",
       "Analyzer / Histogram / Change - Type_RGBParade"},
  };
  for (std::uint32_t type = 0; type < kTypeCount; ++type) {
    SCOPED_TRACE(type);
    // Emptied for each type, so that front() below is the first event of this view and not of the
    // one before.
    link.events.clear();
    // The view is local to the loop body and is released at the end of each pass. That is why the
    // link can be expected to hold a single renderer every time.
    auto view = MakeView(type);
    ASSERT_NE(view->GetRenderer(), nullptr);
    EXPECT_EQ(view->GetRenderer()->GetAnalysisMask(), table[type].mask);
    EXPECT_EQ(view->GetGraticule(), table[type].graticule);
    // Line mode: only the histograms stay on the whole picture; full mode
    // is the whole picture for every type.
    SetU(view->GetSettings(), "LineMode", 1);
    EXPECT_EQ(view->GetRenderer()->WholePictureMode(), table[type].wholeInLineMode);
    SetU(view->GetSettings(), "LineMode", 0);
    EXPECT_TRUE(view->GetRenderer()->WholePictureMode());
    EXPECT_EQ(view->GetTabName(), yulcore::ToUTF16(table[type].tab));
    ASSERT_FALSE(link.events.empty());
    EXPECT_EQ(link.events.front(), table[type].event);
    // Comparing whole vectors checks two things at once: there is exactly one renderer, and it is
    // the view's own.
    EXPECT_EQ(link.registered, std::vector<qd::ctrl::VideoScopeRenderBase*>{view->GetRenderer()});
  }
  EXPECT_TRUE(link.registered.empty()) << "a destroyed view leaves no renderer behind";
  EXPECT_EQ(link.listeners, 0);
  // Each scale is a picture built into the program, of the descriptor's
  // size, its plot area inside it.
  qd::imageio::RegisterImageIOClasses();
  // The result is negative on failure. This is an assertion rather than an expectation because the
  // pointer is used straight afterwards.
  void* object = nullptr;
  ASSERT_GE(
      QDCoCreateInstance(qd::imageio::kCLSID_ImageIOManager, qd::imageio::kIID_IImageIOManager, &object), 0);
  auto* codecs = static_cast<qd::imageio::IImageIOManager*>(object);
  for (std::uint32_t g = 0; g < kGraticuleCount; ++g) {
    const auto& d = Descriptor(static_cast<Graticule>(g));
    // The right edge of the plot area, left plus width, must fall strictly inside the picture; the
    // next line asks the same of the bottom edge.
    EXPECT_GT(d.imageWidth, d.scaleLeft + d.scaleWidth) << g;
    EXPECT_GT(d.imageHeight, d.scaleTop + d.scaleHeight) << g;
    qd::os::MyStream* stream = qd::os::CreateFileStream(qd::os::OpenFile(d.imagePath, 1));
    ASSERT_NE(stream, nullptr) << g;
    qd::bitmap::bitmap_t picture;
    EXPECT_GE(codecs->LoadImage(stream, &picture, nullptr, nullptr), 0) << g;
    stream->Release();
    // The decoded size has to equal the descriptor's, because the plot area is given in that
    // picture's pixels.
    EXPECT_EQ(picture.width, d.imageWidth) << g;
    EXPECT_EQ(picture.height, d.imageHeight) << g;
  }
  codecs->Release();
}

// Goes from a waveform to another type, to an invalid one and back to a valid one, watching the
// link's list of renderers at each step.
TEST_F(ScopeViewTest, TypeChangesLeaveExactlyOneRendererAndABadTypeNone) {
  auto view = MakeView(1);
  view->SetScopeType(7);
  EXPECT_EQ(link.registered.size(), 1u);
  EXPECT_EQ(view->GetRenderer()->GetAnalysisMask(), 0x40008u);
  // A damaged stored type: no renderer, and the display keys touch none.
  view->SetScopeType(16);
  // The types run from 0 to 15, so 16 is the first number out of range. The renderer of type 7
  // must go as well, not just fail to be replaced.
  EXPECT_EQ(view->GetRenderer(), nullptr);
  EXPECT_TRUE(link.registered.empty());
  // Both keys are written while there is no renderer to receive them. The view has to get through
  // that and still take a renderer when type 12 follows.
  Set(view->GetSettings(), "gain", 0.3f);
  SetU(view->GetSettings(), "LineMode", 1);
  view->SetScopeType(12);
  EXPECT_EQ(link.registered.size(), 1u);
}

TEST_F(ScopeViewTest, TheVectorscopeScaleFollowsTheFormatNoticesOnTheUiThread) {
  // Set before the views are made, because a new vectorscope takes its first scale from the link's
  // current format. The default "YUY2" would start it on the 601 scale.
  link.fourcc = FourCC("U709");
  auto vector = MakeView(0);
  auto waveform = MakeView(1);
  EXPECT_EQ(vector->GetGraticule(), scopetypes::kVector709);
  // The order covers both changes and repeats: from 709 the scale goes to 601, to 709, stays at
  // 709, goes to 601 and stays there.
  const struct {
    const char* fourcc;
    scopetypes::Graticule after;
  } notices[] = {{"YUY2", scopetypes::kVector601},
                 {"QD52", scopetypes::kVector709},
                 {"RGBA", scopetypes::kVector709},
                 {"QD44", scopetypes::kVector601},
                 {"UYVY", scopetypes::kVector601}};
  for (const auto& n : notices) {
    // Sent by the frame delivery thread: nothing changes before the UI
    // thread runs the queued work.
    std::thread sender([&] {
      // Both views get the same notice, so the waveform serves as the control: its scale must not
      // depend on the format.
      vector->OnVideoTextureChanged(nullptr, Code(n.fourcc));
      waveform->OnVideoTextureChanged(nullptr, Code(n.fourcc));
    });
    // Joining first ensures that both notices have been sent before the queue is drained on this
    // thread.
    sender.join();
    base::UiQueue::Get().Drain();
    EXPECT_EQ(vector->GetGraticule(), n.after) << n.fourcc;
    EXPECT_EQ(waveform->GetGraticule(), scopetypes::kYuvY) << n.fourcc;
  }
  // A notice queued for a view that is gone does nothing.
  std::thread late([&] { vector->OnVideoTextureChanged(nullptr, FourCC("U709")); });
  late.join();
  // The test's reference is dropped after the notice was sent but before the queue runs, so the
  // queued work meets a view that nobody here holds any more.
  vector.reset();
  base::UiQueue::Get().Drain();
}

// Writes one display key at a time and reads the effect back from the renderer's level table, the
// window's overlay and the shader effect.
TEST_F(ScopeViewTest, DisplayKeysReachTheRendererAndTheWindow) {
  auto view = MakeView(1);
  qd::property::IPropertySet* set = view->GetSettings();
  mezzanine::ScopeWindow* window = view->GetScopeWindow();
  ASSERT_NE(window, nullptr);
  Set(set, "gain", 0);
  for (int i = 0; i < 256; ++i)
    ASSERT_EQ(view->GetRenderer()->LevelTable()[i], i) << "gain 0 is the identity";
  // At the other end of the range the table is as steep as it gets: level 0 stays 0 and level 1 is
  // already 255.
  Set(set, "gain", 1);
  EXPECT_EQ(view->GetRenderer()->LevelTable()[0], 0);
  EXPECT_EQ(view->GetRenderer()->LevelTable()[1], 255);
  Set(set, "illum", 1.0f);
  // The top byte is `illum` times 256. A value of 1.0 would give 256, which does not fit in a
  // byte, so it is limited to 0xFF; 0.5 gives 128 below.
  EXPECT_EQ(window->GetOverlayColour(), 0xFF000000u) << "256 is held at 255";
  Set(set, "illum", 0.5f);
  EXPECT_EQ(window->GetOverlayColour() >> 24, 128u);
  Set(set, "intensity", 0.4f);
  EXPECT_FLOAT_EQ(window->GetShaderEffect()->GetAlphaScale(), 0.4f);
  // Each of these asked the paused clip for its frame again; `scale` does
  // not.
  const int refreshes = link.refreshes;
  // Two writes of `gain`, two of `illum` and one of `intensity` make five, which also means that
  // making the view asked for no refresh.
  EXPECT_EQ(refreshes, 5);
  Set(set, "scale", 0.5f);
  EXPECT_EQ(link.refreshes, refreshes);
}

// Checks a tint both when a view is made and when the preference changes under a live view.
TEST_F(ScopeViewTest, TracesAreTintedByTypeInColourAndGreenInMonochrome) {
  const struct {
    std::uint32_t type;
    float colour[3];
  } cases[] = {{12, {1, 0.2f, 0.2f}}, {7, {1, 0.2f, 0.2f}}, {9, {0.3f, 0.5f, 1}},
               {14, {0.3f, 0.5f, 1}}, {8, {0, 1, 0}},       {1, {0, 1, 0}}};
  // Types 8 and 1 are green in colour already, so for them the switch to monochrome must change
  // nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // Written before the view is made, and again on every pass, because the pass before left the
    // preference at 1.
    SetU(analyzer, "VideoScopesColor", 0);
    auto view = MakeView(c.type);
    mezzanine::ShaderEffect* effect = view->GetScopeWindow()->GetShaderEffect();
    float rgb[3];
    effect->GetFillColour(rgb);
    EXPECT_EQ(std::vector<float>(rgb, rgb + 3), std::vector<float>(c.colour, c.colour + 3));
    SetU(analyzer, "VideoScopesColor", 1);
    effect->GetFillColour(rgb);
    EXPECT_EQ(std::vector<float>(rgb, rgb + 3), (std::vector<float>{0, 1, 0}));
  }
  // The vectorscope: its own colours, or a green trace in monochrome.
  SetU(analyzer, "VideoScopesColor", 0);
  auto vector = MakeView(0);
  mezzanine::ShaderEffect* effect = vector->GetScopeWindow()->GetShaderEffect();
  // The mask keeps just the two flags of interest. Exactly one of them is set at a time: 8 in
  // colour and 0x400 in monochrome, so switching must clear one as well as set the other.
  EXPECT_EQ(effect->GetFlags() & (0x400 | 8), 8u);
  SetU(analyzer, "VideoScopesColor", 1);
  EXPECT_EQ(effect->GetFlags() & (0x400 | 8), 0x400u);
}

}  // namespace
}  // namespace kelvra::ui
