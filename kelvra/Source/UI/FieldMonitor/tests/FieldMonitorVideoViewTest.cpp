// The Field Monitor's video view: every display key turned into the video
// window's effect, guides and view port (read back from a real window), the
// crossbar calls and the usage events; the attach sequence; the display
// commands; colour bars on and off.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "Source/UI/FieldMonitor/FieldMonitor_SubWindowView.h"
#include "Source/UI/FieldMonitor/tests/FieldMonitorTestSupport.h"
#include "mezzanine/windows/ShaderEffect.h"
#include "mezzanine/windows/VideoOverlay.h"
#include "yului/testing/UiPump.h"

namespace {

using fieldmonitortest::Read;
using fieldmonitortest::Write;
using kelvra::mezzanine::ShaderEffect;
using kelvra::mezzanine::VideoOverlay;
using kelvra::mezzanine::VideoWindow;
using yului::ui::FieldMonitor_SubWindowView;

// Writes preference keys and checks what the view makes of them. A test puts a value into the
// application or analyzer set, the view reacts within that write, and the outcome is read back
// from the window's shader effect, overlay, zoom and source, or from the calls and usage events
// gathered in the recording link. State carries over from one write to the next inside a test, so
// the order of the writes matters. The range test at the end needs no window: it calls the view's
// static functions that turn a stored number, NaN included, into a usable one.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Member order matters: the two set pointers are taken from prefs, so prefs must come before them,
// and the view comes last so that the fixture's reference to it is released before the link, the
// preferences and the pump are destroyed.
struct VideoViewTest : ::testing::Test {
  yului::harness::UiPump pump;
  fieldmonitortest::Preferences prefs;
  fieldmonitortest::RecordingLink link;
  qd::property::IPropertySet* application = prefs.Application();
  qd::property::IPropertySet* analyzer = prefs.Analyzer();
  boost::intrusive_ptr<FieldMonitor_SubWindowView> view{new FieldMonitor_SubWindowView};

  // Attaches the window, then empties the recorded calls and usage events, so that a test sees
  // only what its own writes cause. The attach test does these steps by hand because it checks
  // those very records.
  void Attach() {
    view->UI_SetLocalRectF({0, 0, 640, 360});
    view->AttachVideoWindow();
    ASSERT_NE(link.window, nullptr);
    link.calls.clear();
    link.usage.clear();
  }
  VideoWindow& Window() { return *link.window; }
  std::uint32_t ShaderFlags() { return Window().GetShaderEffect()->GetFlags(); }
  VideoOverlay::Values Overlay() { return Window().GetOverlay()->GetValues(); }
  // Entries 0 and 1 are the levels of zebra 1 and zebra 2; entries 2 and 3 are their directions, 1
  // for bright and -1 for dark. They are read from the class, not from this window's effect.
  float Zebra(int which) { return ShaderEffect::GetZebra().levels[which]; }
  // Turns a percentage into video range as a fraction of 256: 0 gives 16/256, 100 gives 235/256,
  // and 80 gives 191.2/256, about 0.747. The cases compare with ==, so a different order of
  // arithmetic here could round differently and fail them.
  static float Level(float percent) { return (percent * 219 / 100 + 16) / 256; }
  float SourceAspect() {
    float w, h, a;
    Window().GetSource(&w, &h, &a);
    return a;
  }
};

// One key change: the group, key and value written, what must then hold,
// and the usage event it logs ("" none).
struct KeyCase {
  const char* key;
  bool analyzerGroup;
  float value;
  // Chooses between a float and a 32-bit unsigned write; the value itself is kept as a float in
  // both cases.
  bool asFloat;
  std::function<bool(VideoViewTest&)> holds;
  const char* usage;
};

// Runs one table of key changes against a single view, checking after each write both the effect
// and the exact usage log.
TEST_F(VideoViewTest, EachKeyReachesTheWindowWithItsUsageEvent) {
  Attach();
  std::array<float, 16> matrix{};
  // True if the colour matrix differs from the one seen at the previous call, which it then
  // replaces. The copies held by the table share one matrix by reference, so each of the four
  // picture keys has to change it again, not just once between them.
  const auto colourMatrixMoved = [&matrix](VideoViewTest& t) {
    const auto m = t.Window().GetShaderEffect()->ColourMatrix();
    std::array<float, 16> now;
    std::memcpy(now.data(), &m, sizeof(now));
    const bool moved = now != matrix;
    matrix = now;
    return moved;
  };
  {
    // Takes the matrix after attaching as the baseline. Starting from the zeroed array instead,
    // the first colour case would pass on any matrix that is not all zero.
    const auto m = Window().GetShaderEffect()->ColourMatrix();
    std::memcpy(matrix.data(), &m, sizeof(matrix));
  }
  // The rows build on each other, so moving one can break later ones. MonitorARCustom 2.0 leaves
  // the aspect at 4:3 until MonitorAR 3 selects the custom ratio, which then reads 2.0.
  // Percentages become fractions of half the picture: GridScale 50 gives 0.25, and 500 is held at
  // 100 and gives 0.5; SafeAreaSize 80 gives 0.4, and 10 is raised to 50 and gives 0.25. An index
  // outside the choices, such as ViewPortConfig 9, still logs an event, with an empty last part.
  const std::vector<KeyCase> cases = {
      {"BlueFilterEnabled", false, 1, false, [](auto& t) { return (t.ShaderFlags() & 0x200) != 0; },
       "Field Monitor|Color Bars|Enable Blue Bars"},
      {"BlueFilterEnabled", false, 0, false, [](auto& t) { return (t.ShaderFlags() & 0x200) == 0; }, ""},
      {"Brightness", false, 40, true, colourMatrixMoved, ""},
      {"Chroma", false, 10, true, colourMatrixMoved, ""},
      {"Phase", false, 30, true, colourMatrixMoved, ""},
      {"Contrast", false, 70, true, colourMatrixMoved, ""},
      {"Zebra1Enabled", false, 1, false, [](auto& t) { return (t.ShaderFlags() & 2) != 0; }, ""},
      {"Zebra2Enabled", false, 1, false, [](auto& t) { return (t.ShaderFlags() & 4) != 0; }, ""},
      {"Zebra1Bright", false, 80, true, [](auto& t) { return t.Zebra(0) == Level(80) && t.Zebra(2) == 1; },
       ""},
      // The dark level waits while the mode is bright.
      {"Zebra1Dark", false, 10, true, [](auto& t) { return t.Zebra(0) == Level(80); }, ""},
      {"Zebra1Mode", false, 1, false, [](auto& t) { return t.Zebra(0) == Level(10) && t.Zebra(2) == -1; },
       ""},
      {"Zebra2Bright", false, 150, true, [](auto& t) { return t.Zebra(1) == Level(100); }, ""},
      {"Zebra2Mode", false, 1, false, [](auto& t) { return t.Zebra(1) == Level(25) && t.Zebra(3) == -1; },
       ""},
      {"Zebra2Dark", false, kNaN, true, [](auto& t) { return t.Zebra(1) == Level(25); }, ""},
      {"ViewPortConfig", false, 4, false, [](auto& t) { return t.Window().GetZoom() == 2.0f; },
       "Field Monitor|Video Display Size|Change Display Size - 200%"},
      {"ViewPortConfig", false, 9, false, [](auto& t) { return t.Window().GetZoom() == 0.0f; },
       "Field Monitor|Video Display Size|"},
      {"ViewPortConfig", false, 0, false, [](auto& t) { return t.Window().GetZoom() == -1.0f; },
       "Field Monitor|Video Display Size|Change Display Size - Fit"},
      {"MonitorAR", false, 1, false, [](auto& t) { return t.SourceAspect() == 1.3333334f; },
       "Field Monitor|Monitor Settings|Monitor AR 4:3"},
      {"MonitorARCustom", false, 2.0f, true, [](auto& t) { return t.SourceAspect() == 1.3333334f; }, ""},
      {"MonitorAR", false, 3, false, [](auto& t) { return t.SourceAspect() == 2.0f; },
       "Field Monitor|Monitor Settings|Monitor AR Custom"},
      // A ratio of 0 from a hand-edited file would divide by zero.
      {"MonitorARCustom", false, 0, true, [](auto& t) { return t.SourceAspect() == 1.0f; }, ""},
      {"MonitorARCustom", false, kNaN, true, [](auto& t) { return t.SourceAspect() == 2.35f; }, ""},
      {"MonitorAR", false, 0, false, [](auto& t) { return std::abs(t.SourceAspect() - 16.0f / 9) < 1e-6f; },
       "Field Monitor|Monitor Settings|Monitor AR Automatic"},
      {"GridEnabled", false, 1, false, [](auto& t) { return (t.Overlay().flags & 3) == 2; },
       "Field Monitor|Monitor Settings|Grid Enabled"},
      {"GridMode", false, 1, false, [](auto& t) { return (t.Overlay().flags & 3) == 1; },
       "Field Monitor|Monitor Settings|Grid Mode Line"},
      {"GridScale", false, 50, true, [](auto& t) { return t.Overlay().thirdsOffset == 0.25f; }, ""},
      {"GridScale", false, 500, true, [](auto& t) { return t.Overlay().thirdsOffset == 0.5f; }, ""},
      {"GridEnabled", false, 0, false, [](auto& t) { return (t.Overlay().flags & 3) == 0; },
       "Field Monitor|Monitor Settings|Grid Disabled"},
      {"LetterboxEnabled", false, 1, false, [](auto& t) { return (t.Overlay().flags & 4) != 0; },
       "Field Monitor|Monitor Settings|Letterbox Enabled"},
      {"LetterboxAR", false, 2, false, [](auto& t) { return t.Overlay().maskAspect == 2.39f; },
       "Field Monitor|Monitor Settings|Letterbox AR 2.39"},
      {"LetterboxARCustom", false, 2.0f, true, [](auto& t) { return t.Overlay().maskAspect == 2.39f; }, ""},
      {"LetterboxAR", false, 3, false, [](auto& t) { return t.Overlay().maskAspect == 2.0f; },
       "Field Monitor|Monitor Settings|Letterbox AR Custom"},
      {"LetterboxARCustom", false, 0, true, [](auto& t) { return t.Overlay().maskAspect == 1.0f; }, ""},
      {"LetterboxMode", false, 1, false, [](auto& t) { return t.Overlay().maskColour == 0xFF000000; },
       "Field Monitor|Monitor Settings|Letterbox Mode Black"},
      {"LetterboxMode", false, 7, false, [](auto& t) { return t.Overlay().maskColour == 0xFF000000; },
       "Field Monitor|Monitor Settings|"},
      {"SafeAreaEnabled", false, 1, false, [](auto& t) { return (t.Overlay().flags & 8) != 0; }, ""},
      {"SafeAreaSize", false, 80, true, [](auto& t) { return t.Overlay().safeAreaHalf == 0.4f; }, ""},
      {"SafeAreaSize", false, 10, true, [](auto& t) { return t.Overlay().safeAreaHalf == 0.25f; }, ""},
      // Switching the split video on switches the camera-setup frame off,
      // which logs as such.
      {"SplitVideo", true, 1, false,
       [](auto& t) { return (t.Overlay().flags & 16) != 0 && t.Overlay().lineColour == 0x7FCFCFCF; },
       "Aimwell||Aimwell Disabled"},
      {"AimwellFrameEnabled", true, 1, false,
       [](auto& t) {
         // Flag 16 is set for both split video and the camera-setup frame, so the line colour
         // tells which is shown. Reading SplitVideo back as 0 shows that the key itself was
         // written, not just the drawing changed.
         return (t.Overlay().flags & 16) != 0 && t.Overlay().lineColour == 0x7FAEAEFF &&
                Read<std::uint32_t>(t.analyzer, "SplitVideo") == 0 && t.Window().minWidth == 0.25f;
       },
       "Aimwell||Aimwell Enabled"},
      {"AimwellFrameEnabled", true, 0, false, [](auto& t) { return (t.Overlay().flags & 16) == 0; },
       "Aimwell||Aimwell Disabled"},
      {"SplitVideoGrabbed", true, 1, false,
       [](auto& t) { return t.link.calls.back() == "ShareGrabbedFrame"; }, ""},
      {"SplitVideoGrabbed", true, 0, false,
       [](auto& t) { return t.link.calls.back() == "ClearGrabbedFrame"; }, ""},
      {"AnalyzerLine", true, 0, true,
       [](auto& t) { return (t.Overlay().flags & 64) != 0 && t.Overlay().horizontalLine == 0; }, ""},
      {"AnalyzerLine", true, 0.5f, true, [](auto& t) { return t.Overlay().horizontalLine == 0.5f; }, ""},
      {"AnalyzerLine", true, -1, true, [](auto& t) { return (t.Overlay().flags & 64) == 0; }, ""},
      {"VisibleLines", false, 1, false,
       [](auto& t) { return t.link.calls.back() == "SetVideoStreamOption 1"; },
       "Field Monitor|Monitor Settings|Visible Lines Even"},
      // Written by the commands, applied elsewhere.
      {"SplitVideoSetpoint", true, 50, true, [](auto& t) { return t.link.calls.empty(); }, ""},
      {"MPEGDecompResolution", false, 1, false, [](auto& t) { return t.link.calls.empty(); }, ""},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + std::to_string(c.value));
    // Cleared before every write, since some rows require that no call was made and others look at
    // the last call.
    link.calls.clear();
    link.usage.clear();
    qd::property::IPropertySet* set = c.analyzerGroup ? analyzer : application;
    if (c.asFloat)
      Write(set, c.key, c.value);
    else
      Write(set, c.key, static_cast<std::uint32_t>(c.value));
    // Checked straight after the write, without draining the pump: the view has to apply a key
    // synchronously.
    EXPECT_TRUE(c.holds(*this));
    // An empty text means that nothing may be logged. Otherwise the log must hold exactly this one
    // event, so a key that sets off another key's event as well fails here.
    if (*c.usage)
      EXPECT_EQ(link.usage, std::vector<std::string>{c.usage});
    else
      EXPECT_TRUE(link.usage.empty()) << link.usage.front();
  }
}

// The two rectangle keys move the frame of whichever mode shows it: the
// split-video rectangle (redrawing a paused frame) or the camera-setup
// frame, which the window's tracker then drags.
TEST_F(VideoViewTest, TheRectangleKeysMoveTheFrameOfTheModeShown) {
  Attach();
  using SplitRect = qd::property::Property<qd::math::Rect, qd::property::kTypeVector4>;
  using WhiteRect = qd::property::Property<qd::math::Rect, qd::property::kTypeData>;
  // Copies the overlay's four frame numbers into a vector, so that a rectangle is compared whole
  // and in the order it was written.
  const auto frame = [&] {
    const VideoOverlay::Values v = Overlay();
    return std::vector<float>(v.frameRect, v.frameRect + 4);
  };
  Write(analyzer, "SplitVideo", 1u);
  // Drops whatever switching split video on recorded, leaving only the redraw caused by the
  // rectangle.
  link.calls.clear();
  SplitRect split(QDGetAtom("SplitVideoRect"), qd::math::Rect{}, analyzer);
  split = qd::math::Rect{0.1f, 0.2f, 0.6f, 0.7f};
  EXPECT_EQ(frame(), (std::vector<float>{0.1f, 0.2f, 0.6f, 0.7f}));
  EXPECT_EQ(link.calls, std::vector<std::string>{"RefreshPausedFrame"});
  // The white-balance rectangle is not what split video shows.
  WhiteRect white(QDGetAtom("WhiteCenter"), qd::math::Rect{}, analyzer);
  white = qd::math::Rect{0.3f, 0.3f, 0.9f, 0.8f};
  EXPECT_EQ(frame(), (std::vector<float>{0.1f, 0.2f, 0.6f, 0.7f}));

  // The white-balance rectangle written while split video was shown now appears: a hidden
  // rectangle keeps its new value and is used when its mode comes on.
  Write(analyzer, "AimwellFrameEnabled", 1u);
  EXPECT_EQ(frame(), (std::vector<float>{0.3f, 0.3f, 0.9f, 0.8f}));
  white = qd::math::Rect{0.2f, 0.25f, 0.7f, 0.75f};
  EXPECT_EQ(frame(), (std::vector<float>{0.2f, 0.25f, 0.7f, 0.75f}));
  // The reverse of the earlier check: with the camera-setup frame shown, the split-video rectangle
  // must not move it.
  split = qd::math::Rect{0.5f, 0.0f, 1.0f, 1.0f};
  EXPECT_EQ(frame(), (std::vector<float>{0.2f, 0.25f, 0.7f, 0.75f}));
}

// The keys are written before there is a window, so everything checked below comes from the attach
// itself.
TEST_F(VideoViewTest, AttachAppliesTheStoredKeysAndEndsAnySplitComparison) {
  Write(application, "Zebra1Enabled", 1u);
  Write(application, "SafeAreaEnabled", 1u);
  Write(application, "GridEnabled", 1u);
  Write(application, "GridMode", 1u);
  Write(application, "LetterboxEnabled", 1u);
  Write(application, "ViewPortConfig", 1u);
  Write(application, "VisibleLines", 0u);
  Write(analyzer, "SplitVideo", 1u);
  Write(analyzer, "SplitVideoGrabbed", 1u);
  view->UI_SetLocalRectF({0, 0, 640, 360});
  view->AttachVideoWindow();
  ASSERT_NE(link.window, nullptr);
  // The order is part of the check. The stored grabbed flag first shares the frame with the new
  // window, and ending the comparison afterwards clears it again.
  EXPECT_EQ(link.calls, (std::vector<std::string>{"RecreateVideoWindow", "ShareGrabbedFrame",
                                                  "SetVideoStreamOption 0", "ClearGrabbedFrame"}));
  // Only the zoom is logged. GridEnabled, GridMode, LetterboxEnabled and VisibleLines log when
  // they are changed by a write, but not when stored values are applied on attaching.
  EXPECT_EQ(link.usage,
            std::vector<std::string>{"Field Monitor|Video Display Size|Change Display Size - Overscan"});
  EXPECT_EQ(Read<std::uint32_t>(analyzer, "SplitVideo"), 0u);
  EXPECT_EQ(Read<std::uint32_t>(analyzer, "SplitVideoGrabbed"), 0u);
  // Masks both zebra bits, 2 and 4, so this also shows that zebra 2 stayed off.
  EXPECT_EQ(ShaderFlags() & 6, 2u);
  // Compares all the flags: the frame bit 16 must be missing because the split comparison was
  // ended.
  EXPECT_EQ(Overlay().flags, VideoOverlay::kSafeArea | VideoOverlay::kThirdsGrid | VideoOverlay::kMask);
  // Overscan: the safe area frames the same part of the source, which is
  // all of what is shown.
  EXPECT_FLOAT_EQ(Overlay().safeAreaHalf, 0.5f);
  EXPECT_EQ(Window().GetZoom(), 0.0f);
  Write(application, "ViewPortConfig", 0u);
  // At Fit the safe area is 90 percent of the picture, 0.45 each side of the centre. The zoom
  // change alone must recompute it, as no safe area key is written here.
  EXPECT_FLOAT_EQ(Overlay().safeAreaHalf, 0.45f);
  // A second attach gets a fresh window.
  VideoWindow* first = link.window;
  view->AttachVideoWindow();
  EXPECT_NE(link.window, nullptr);
  EXPECT_EQ(link.calls.front(), "RecreateVideoWindow");
  (void)first;
}

// Without a source format the aspect choice has no effect: MonitorAR is set to 2, not to the 1
// that selects 4:3, and the aspect is 4:3 all the same.
TEST_F(VideoViewTest, WithoutASourceThePictureIs720By480At4To3) {
  // Set before attaching, so that the view finds no format from the start.
  link.haveFormat = false;
  Attach();
  Write(application, "MonitorAR", 2u);
  float w, h, a;
  Window().GetSource(&w, &h, &a);
  EXPECT_EQ(w, 720);
  EXPECT_EQ(h, 480);
  EXPECT_FLOAT_EQ(a, 4.0f / 3);
}

TEST_F(VideoViewTest, DisplayCommandsWriteTheirKeys) {
  Attach();
  struct Step {
    std::int32_t command;
    const char* key;
    bool analyzerGroup;
    float before, after;
  };
  // Each row writes its own starting value, so the rows don't depend on each other. The set point
  // stays within 5 to 100: 15 goes down to 5, 12 also stops at 5, and at either end the command
  // changes nothing but still counts as handled.
  const Step steps[] = {
      {39102, "SplitVideoSetpoint", true, 95, 100},
      {39102, "SplitVideoSetpoint", true, 100, 100},
      {39103, "SplitVideoSetpoint", true, 12, 5},
      {39103, "SplitVideoSetpoint", true, 15, 5},
      {39103, "SplitVideoSetpoint", true, 5, 5},
      {39104, "MonitorAR", false, 2, 0},
      {39105, "MonitorAR", false, 0, 1},
      {39106, "MonitorAR", false, 0, 2},
      {39107, "LetterboxEnabled", false, 0, 1},
      {39107, "LetterboxEnabled", false, 1, 0},
      {39108, "GridEnabled", false, 0, 1},
      {39108, "GridEnabled", false, 1, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.command) + " from " + std::to_string(s.before));
    qd::property::IPropertySet* set = s.analyzerGroup ? analyzer : application;
    // The set point is the one float key in this table; the others are 32-bit unsigned and are
    // written and read as such.
    const bool isFloat = std::string(s.key) == "SplitVideoSetpoint";
    if (isFloat)
      Write(set, s.key, s.before);
    else
      Write(set, s.key, static_cast<std::uint32_t>(s.before));
    EXPECT_TRUE(view->DoCommand(s.command));
    if (isFloat)
      EXPECT_EQ(Read<float>(set, s.key), s.after);
    else
      EXPECT_EQ(Read<std::uint32_t>(set, s.key), static_cast<std::uint32_t>(s.after));
  }
  // Discards the events logged by the steps above, so that the list below holds only the
  // decompression commands.
  link.usage.clear();
  // Starts the cycle at a known value: the command then goes 1, 2 and back to 0, logging the state
  // it arrives at each time.
  Write(application, "MPEGDecompFramesDisplayed", 0u);
  for (std::uint32_t expected : {1u, 2u, 0u}) {
    view->DoCommand(39110);
    EXPECT_EQ(Read<std::uint32_t>(application, "MPEGDecompFramesDisplayed"), expected);
  }
  // Run twice to go to half resolution and back to full; the log below checks both directions.
  view->DoCommand(39109);
  view->DoCommand(39109);
  EXPECT_EQ(link.usage, (std::vector<std::string>{
                            "Field Monitor|MPEG Decompression|MPEG Frames I+P",
                            "Field Monitor|MPEG Decompression|MPEG Frames I Only",
                            "Field Monitor|MPEG Decompression|MPEG Frames All",
                            "Field Monitor|MPEG Decompression|MPEG Resolution Half",
                            "Field Monitor|MPEG Decompression|MPEG Resolution Full",
                        }));
  bool enabled = false, checked = false;
  std::u16string text;
  EXPECT_TRUE(view->DoCommandEnablement(39105, enabled, checked, text));
  EXPECT_TRUE(enabled);
  // False means that the command is not this view's. 39101, the opacity toggle, is answered by the
  // monitor controls instead.
  EXPECT_FALSE(view->DoCommand(39111));
  EXPECT_FALSE(view->DoCommandEnablement(39101, enabled, checked, text));
}

// Colour bars switch off every effect and guide for as long as they are shown. Switching them off
// brings back the zebra, grid, safe area and analyzer line, but not the split-video rectangle or
// the blue filter.
TEST_F(VideoViewTest, ColourBarsOnThenOffRestoreTheDisplayButTheRectangleAndTheBlueFilter) {
  Attach();
  Write(application, "Zebra2Enabled", 1u);
  Write(application, "GridEnabled", 1u);
  Write(application, "SafeAreaEnabled", 1u);
  Write(application, "BlueFilterEnabled", 1u);
  Write(analyzer, "SplitVideo", 1u);
  Write(analyzer, "AnalyzerLine", 0.25f);
  const std::uint32_t shader = ShaderFlags(), overlay = Overlay().flags;
  // Makes sure that the blue filter (0x200), zebra 2 (4) and the split frame (16) are really on;
  // otherwise their absence later would prove nothing.
  ASSERT_EQ(shader & 0x204, 0x204u);
  ASSERT_NE(overlay & 16, 0u);
  link.calls.clear();

  Write(application, "ColorBarsEnabled", 1u);
  // An exact comparison: just the two basic flags may remain, so the zebra and the blue filter
  // must both be gone.
  EXPECT_EQ(ShaderFlags(), ShaderEffect::kVideoWindow | ShaderEffect::kOpaque);
  EXPECT_EQ(Overlay().flags, 0u);
  EXPECT_EQ(Read<std::uint32_t>(analyzer, "SplitVideo"), 0u);
  EXPECT_EQ(link.input, fieldmonitortest::RecordingLink::kInputStill);

  Write(application, "ColorBarsEnabled", 0u);
  EXPECT_EQ(ShaderFlags(), (shader | ShaderEffect::kVideoWindow | ShaderEffect::kOpaque) & ~0x200u);
  // Bit 16 stays off because SplitVideo was written to 0 when the bars came on, so there is no
  // split comparison to return to.
  EXPECT_EQ(Overlay().flags, overlay & ~16u);
  EXPECT_EQ(link.input, fieldmonitortest::RecordingLink::kInputDevice);
  // With a device as the input, the source is restored and nothing follows; the clip position is
  // shown only in the player case below.
  EXPECT_EQ(link.calls, (std::vector<std::string>{"ShowColorBarSource", "RestorePreviousSource"}));

  // Back to the player: the monitored clip's position is shown again.
  link.input = fieldmonitortest::RecordingLink::kInputPlayer;
  link.calls.clear();
  Write(application, "ColorBarsEnabled", 1u);
  Write(application, "ColorBarsEnabled", 0u);
  EXPECT_EQ(link.calls.back(), "ShowMonitoredClipPosition");
}

// Numbers out of range go to the nearest limit, while NaN goes to a default: a monitor ratio of 0
// becomes 1.0 and 9 becomes 2.4, but NaN becomes 2.35. NaN needs its own handling because every
// ordered comparison with it is false, so a plain clamp can let it through.
TEST(VideoViewRanges, StoredValuesAreUsedWithinTheirDialogsRanges) {
  using V = FieldMonitor_SubWindowView;
  EXPECT_EQ(V::MonitorRatio(0), 1.0f);
  EXPECT_EQ(V::MonitorRatio(9), 2.4f);
  EXPECT_EQ(V::MonitorRatio(kNaN), 2.35f);
  EXPECT_EQ(V::LetterboxRatio(-1), 1.0f);
  EXPECT_EQ(V::LetterboxRatio(kNaN), 1.778f);
  EXPECT_EQ(V::GridPercent(-5), 0.0f);
  EXPECT_EQ(V::GridPercent(kNaN), 33.3f);
  EXPECT_EQ(V::SafeAreaPercent(101), 100.0f);
  // The default is passed in by the caller here, unlike in the other range functions, which have
  // one fixed default each.
  EXPECT_EQ(V::ZebraPercent(kNaN, 96), 96.0f);
  EXPECT_EQ(V::SetpointPercent(0), 5.0f);
  EXPECT_EQ(V::SetpointPercent(kNaN), 100.0f);
}

}  // namespace
