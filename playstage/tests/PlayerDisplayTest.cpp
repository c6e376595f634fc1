#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "PatternSegments.h"
#include "PlayModuleThreadQueue.h"
#include "PlayerHost.h"
#include "ReferencePlayer.h"
#include "ScopeRenderer.h"
#include "Sprigwell/SprigwellSupport.h"
#include "Stackroot/testing/ProjectModelFakes.h"
#include "VideoPlayer.h"
#include "base/UiQueue.h"
#include "d3d9/CaptureTarget.h"
#include "gdi/WindowDC.h"
#include "registry/Store.h"
#include "testing/TempFiles.h"

namespace {

using playstage_test::InstalledPlayer;
using playstage_test::PatternSegments;
using playstage_test::PlayerHost;

const yulcore::utility::Guid kLoggingPlayerID(*com::GUID::FromString("6C0A3E5B-7A9D-4E1F-9C3B-2D8E4F6A1B70"));
const yulcore::utility::Guid kReferencePlayerID(
    *com::GUID::FromString("8E2B6F1D-3C4A-4B7E-9D1F-5A6C7E8B9D01"));
constexpr std::int32_t kFrameWidth = 320, kFrameHeight = 180;
constexpr std::uint32_t kWindowWidth = 480, kWindowHeight = 360;
constexpr std::int64_t kSecond = yulmediatypes::kTicksPerSecond;

// A video player of the reference player on a pattern sequence, and a
// window whose presented pictures are captured.
class PlayerDisplay : public PlayerHost {
 protected:
  void SetUp() override {
    PlayerHost::SetUp();
    reference_ = StartWithReferencePlayer();
    target_ = std::make_shared<d3d9::CaptureTarget>(kWindowWidth, kWindowHeight);
    d3d9::RegisterPresentTarget(Window(), target_);
    video_ = QV::VideoPlayer::Make();
  }
  void TearDown() override {
    if (video_) {
      video_->QueueClose();
      QV::PlayModuleThreadQueue::Instance()->Flush();
      video_.Reset();
    }
    d3d9::UnregisterPresentTarget(Window());
    gdi::ForgetWindow(Window());
    base::UiQueue::Get().Drain();
    PlayerHost::TearDown();
  }
  gdi::HWND Window() { return static_cast<gdi::HWND>(&windowTag_); }

  void Create(std::int32_t sampleSize = 1, const yulcore::utility::Guid& module = kReferencePlayerID,
              KWB::InterfaceRef<JQ::IVideoSegments> segments = {}) {
    QV::VideoPlayerCreation creation;
    creation.playerModuleID = module;
    creation.timeScale = 25 * sampleSize;
    creation.sampleSize = sampleSize;
    creation.durationFrames = 250;
    creation.right = kFrameWidth;
    creation.bottom = kFrameHeight;
    creation.segments = segments ? segments
                                 : KWB::InterfaceRef<JQ::IVideoSegments>(
                                       new PatternSegments(kFrameWidth, kFrameHeight, 10 * kSecond));
    ASSERT_EQ(video_->CreateSynchronous(creation), 0);
  }

  // The logging player, listed afresh, on `segments` (the pattern when
  // empty) at frame 12 in the window, with `scope` as the host's scope
  // renderer.
  std::unique_ptr<InstalledPlayer> LoggingPlayerAtTwelve(
      const KWB::InterfaceRef<QV::IScopeRender>& scope, KWB::InterfaceRef<JQ::IVideoSegments> segments = {}) {
    auto logging = std::make_unique<InstalledPlayer>(PluginPath("logging.cvm"));
    StopHost();
    registry::Store::DeleteKey(registry::Hive::kCurrentUser, QV::Hookwell::kPluginCacheKey);
    StartHost();
    QV::SetScopeRenderer(scope);
    Create(1, kLoggingPlayerID, std::move(segments));
    const PlayPositionAnswer at{12 * kSecond / 25, 0};
    logging->Get<LPlaySetRecordFunc>("LPlaySetRecord")(playmod_GetPos, &at, sizeof at);
    video_->QueueActivate();
    video_->QueueSetDisplay(Window(), 0, 0, 200, 100);
    video_->RequestPosition(12 * kSecond / 25);
    QV::PlayModuleThreadQueue::Instance()->Flush();
    return logging;
  }

  // numpy's verdict on the window as presented; "" when it matches `spec`.
  std::string Judge(const std::string& what, const std::string& spec) {
    std::string name = "display-" + what;
    for (char& c : name)
      if (c == ' ') c = '-';
    const std::string capture = kelvra::testkit::TempPath(name + ".raw");
    const std::vector<std::uint8_t> pixels = target_->Pixels();
    EXPECT_TRUE(kelvra::testkit::WriteFile(capture, std::string(pixels.begin(), pixels.end())));
    const std::string command = std::string("/usr/bin/python3 ") + KELVRA_SOURCE_DIR_FOR_TESTS +
                                "/playstage/tests/check_display.py " + capture + " " +
                                std::to_string(kWindowWidth) + " " + std::to_string(kWindowHeight) + " '" +
                                spec + "' > " + capture + ".txt 2>&1";
    if (std::system(command.c_str()) == 0) return "";
    const std::string said = kelvra::testkit::ReadFile(capture + ".txt");
    return said.empty() ? "the check did not run" : said;
  }
  void Blank() {
    gdi::HDC context = gdi::GetDC(Window());
    ASSERT_NE(context, nullptr);
    const std::vector<std::uint32_t> black(kWindowWidth * kWindowHeight, 0);
    gdi::BITMAPINFO info;
    info.bmiHeader.biWidth = kWindowWidth;
    info.bmiHeader.biHeight = -static_cast<std::int32_t>(kWindowHeight);
    gdi::StretchDIBits(context, 0, 0, kWindowWidth, kWindowHeight, 0, 0, kWindowWidth, kWindowHeight,
                       black.data(), &info, gdi::DIB_RGB_COLORS, gdi::SRCCOPY);
    gdi::ReleaseDC(Window(), context);
  }
  static std::string Frame(std::int64_t n, const std::array<int, 4>& source,
                           const std::array<int, 4>& destination) {
    std::string item =
        "frame:" + std::to_string(n) + ":" + std::to_string(kFrameWidth) + ":" + std::to_string(kFrameHeight);
    for (int v : source) item += ":" + std::to_string(v);
    for (int v : destination) item += ":" + std::to_string(v);
    return item;
  }

  std::unique_ptr<InstalledPlayer> reference_;
  std::shared_ptr<d3d9::CaptureTarget> target_;
  KWB::InterfaceRef<QV::VideoPlayer> video_;
  int windowTag_ = 0;
};

// The display callback as a plug-in calls it: the frame at the time, its
// part given by the fractions, drawn into the region; the rest of the
// window untouched. Source rectangles stay inside the frame; times that
// name no frame, missing regions and regions too small draw nothing.
TEST_F(PlayerDisplay, TheDisplayCallbackDrawsThePartOfTheFrameIntoTheRegion) {
  Create();
  struct Case {
    const char* name;
    std::int32_t time;
    bool region;
    PlayWindowRegion where;
    bool fractions;
    PlayFrameFractions part;
    std::string expected;
  };
  const int w = kFrameWidth, h = kFrameHeight;
  const std::vector<Case> cases = {
      {"first frame",
       0,
       true,
       {nullptr, 20, 10, w, h},
       false,
       {},
       Frame(0, {0, 0, w, h}, {10, 20, 10 + w, 20 + h})},
      {"frame 37", 37, true, {nullptr, 0, 0, w, h}, false, {}, Frame(37, {0, 0, w, h}, {0, 0, w, h})},
      {"doubled",
       5,
       true,
       {nullptr, 0, 0, 2 * w, 2 * h},
       false,
       {},
       Frame(5, {0, 0, w, h}, {0, 0, 2 * w, 2 * h})},
      {"right half",
       3,
       true,
       {nullptr, 5, 7, w / 2, h},
       true,
       {0.5f, 0, 1, 1},
       Frame(3, {w / 2, 0, w, h}, {7, 5, 7 + w / 2, 5 + h})},
      {"lower quarter",
       9,
       true,
       {nullptr, 0, 0, w, h / 4},
       true,
       {0, 0.75f, 1, 0},
       Frame(9, {0, 3 * h / 4, w, h}, {0, 0, w, h / 4})},
      {"clipped to the frame",
       2,
       true,
       {nullptr, 0, 0, w, h},
       true,
       {-0.5f, 0, 1.5f, 1},
       Frame(2, {0, 0, w, h}, {0, 0, w, h})},
      {"outside the frame", 2, true, {nullptr, 0, 0, w, h}, true, {2, 0, 3, 1}, "none"},
      {"negative time", -1, true, {nullptr, 0, 0, w, h}, false, {}, "none"},
      {"no region", 0, false, {}, false, {}, "none"},
      {"no width", 0, true, {nullptr, 0, 0, 0, h}, false, {}, "none"},
      {"a region too thin for its part", 0, true, {nullptr, 0, 0, w, 0}, true, {0, 0, 1, 0.5f}, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Blank();
    PlayWindowRegion region = c.where;
    region.window = Window();
    video_->DisplayFrame(c.time, c.region ? &region : nullptr, c.fractions ? &c.part : nullptr, nullptr);
    EXPECT_EQ(Judge(c.name, c.expected), "");
  }
}

// A time base whose sample size is 0 names no frame: nothing is drawn
// (the frame number would be a division by zero).
TEST_F(PlayerDisplay, AZeroSampleSizeDrawsNothing) {
  Create(0);
  Blank();
  PlayWindowRegion region{Window(), 0, 0, kFrameWidth, kFrameHeight};
  video_->DisplayFrame(25, &region, nullptr, nullptr);
  EXPECT_EQ(Judge("zero sample size", "none"), "");
}

// The safe-area callback draws the frame, then the outlines over the whole
// frame's rectangle: the region itself without fractions, the frame the
// region shows a part of with them.
TEST_F(PlayerDisplay, SafeAreasAreOutlinedOverTheWholeFrame) {
  Create();
  const PlaySafeAreasRecord areas{1, 80.0f, 80.0f, 1, 90.0f, 90.0f};
  Blank();
  PlayWindowRegion region{Window(), 20, 10, 400, 300};
  video_->DisplayFrame(4, &region, nullptr, &areas);
  EXPECT_EQ(Judge("safe areas", Frame(4, {0, 0, kFrameWidth, kFrameHeight}, {10, 20, 410, 320}) +
                                    ";outline:10:20:410:320:80:80;outline:10:20:410:320:90:90"),
            "");

  // The left half of the frame at its own size: the frame reaches past the
  // region's right edge, so only the outlines' left parts show.
  Blank();
  PlayWindowRegion half{Window(), 0, 0, kFrameWidth / 2, kFrameHeight};
  const PlayFrameFractions left{0, 0, 0.5f, 1};
  const PlaySafeAreasRecord titleOnly{1, 50.0f, 50.0f, 0, 90.0f, 90.0f};
  video_->DisplayFrame(0, &half, &left, &titleOnly);
  std::vector<std::uint8_t> pixels = target_->Pixels();
  // Everything right of the region but the outline is black.
  const auto at = [&](int x, int y) { return pixels[(static_cast<std::size_t>(y) * kWindowWidth + x) * 4]; };
  EXPECT_EQ(at(80, 45), 255);   // the outline's top-left corner
  EXPECT_EQ(at(239, 45), 255);  // its top-right corner, on the whole frame
  EXPECT_EQ(at(200, 100), 0);
  EXPECT_EQ(at(239, 134), 255);
}

// Through the reference player: a position set makes it draw that frame
// through callback [0] into the display it was given, and a play draws
// every frame of the range there.
TEST_F(PlayerDisplay, TheReferencePlayerDrawsThroughTheDisplayCallback) {
  reference_->Get<RPlaySetDrawingFunc>("RPlaySetDrawing")(1, nullptr);
  Create();
  video_->QueueActivate();
  video_->QueueSetDisplay(Window(), 40, 30, 40 + kFrameWidth, 30 + kFrameHeight);
  video_->RequestPosition(12 * kSecond / 25);
  QV::PlayModuleThreadQueue::Instance()->Flush();
  EXPECT_EQ(Judge("scrubbed", Frame(12, {0, 0, kFrameWidth, kFrameHeight},
                                    {40, 30, 40 + kFrameWidth, 30 + kFrameHeight})),
            "");

  video_->QueueStartPlayback(0, 0, kSecond, false, 1.0f);
  QV::PlayModuleThreadQueue::Instance()->Flush();
  std::int32_t delivered = 0, missing = 0;
  ASSERT_EQ(reference_->Get<RPlayFramesWaitFunc>("RPlayFramesWait")(&delivered, &missing), 0);
  EXPECT_EQ(delivered, 25);
  EXPECT_EQ(Judge("played", Frame(24, {0, 0, kFrameWidth, kFrameHeight},
                                  {40, 30, 40 + kFrameWidth, 30 + kFrameHeight})),
            "");
  video_->QueueStop();
  QV::PlayModuleThreadQueue::Instance()->Flush();
}

// Keeps what the host's player asks its scope renderer to draw.
class ScopeLog final : public KWB::RefCounted<QV::IScopeRender> {
 public:
  std::int32_t QueryInterface(const com::GUID&, void** object) override {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  bool DrawScope(const YW::Rect& bounds, const std::uint8_t* pixels, const yulmediatypes::PixelFormat& format,
                 std::int32_t rowBytes, const std::array<float, 4>& view, const QV::ScopeSettings& settings,
                 void* window, const YW::Rect& displayRect) override {
    ++draws;
    this->bounds = bounds;
    this->pixels = pixels;
    this->format = format;
    this->rowBytes = rowBytes;
    this->view = view;
    this->settings = settings;
    this->displayType = settings.kind;
    this->window = window;
    this->displayRect = displayRect;
    if (pixels != nullptr)
      firstRow.assign(pixels, pixels + static_cast<std::size_t>(bounds.right - bounds.left) * 4);
    return true;
  }
  int draws = 0;
  YW::Rect bounds{}, displayRect{};
  const std::uint8_t* pixels = nullptr;
  yulmediatypes::PixelFormat format{};
  std::int32_t rowBytes = 0;
  std::array<float, 4> view{};
  QV::ScopeSettings settings;
  std::int32_t displayType = -1;
  void* window = nullptr;
  std::vector<std::uint8_t> firstRow;
};

// A plug-in hands a frame to the host's scope through the scope render
// suite: the values reach the scope renderer in the renderer's order, the
// pixel format as the media layer's, kinds outside 1 to 7 as 0 and flags
// as set or not. The answer is 0, also with no renderer to draw.
TEST_F(PlayerDisplay, TheScopeRenderSuiteHandsAPlugInsFrameToTheScope) {
  const void* table = nullptr;
  ASSERT_EQ(QV::SprigwellSupport::GetBasicSuite()->AcquireSuite(PM_SCOPE_RENDER_SUITE_NAME, 2, &table), 0);
  const auto& suite = *static_cast<const PlayScopeRenderSuite2*>(table);
  const std::vector<std::uint8_t> pixels(64 * 4, 7);
  PlayScopeSettingsRecord settings{3, 0.5f, {0, 5, 0, 1}};
  EXPECT_EQ(suite.RenderScope(0, 0, 16, 4, pixels.data(), 64, 0.0f, 0.0f, 1.0f, 0.5f, RPLAY_BGRA, &settings,
                              Window(), 10, 20, 30, 40),
            0);
  auto scope = KWB::InterfaceRef<ScopeLog>(new ScopeLog);
  QV::SetScopeRenderer(KWB::InterfaceRef<QV::IScopeRender>(scope.Get()));
  struct Case {
    std::int32_t kind, kept;
  };
  for (const Case c : {Case{3, 3}, Case{7, 7}, Case{8, 0}, Case{0, 0}, Case{-2, 0}}) {
    SCOPED_TRACE(c.kind);
    settings.kind = c.kind;
    EXPECT_EQ(suite.RenderScope(0, 0, 16, 4, pixels.data(), 64, 0.0f, 0.0f, 1.0f, 0.5f, RPLAY_BGRA, &settings,
                                Window(), 10, 20, 30, 40),
              0);
    EXPECT_EQ(scope->settings.kind, c.kept);
  }
  EXPECT_EQ(scope->draws, 5);
  EXPECT_EQ(scope->bounds, (YW::Rect{0, 0, 16, 4}));
  EXPECT_EQ(scope->pixels, pixels.data());
  EXPECT_TRUE(scope->format == yulmediatypes::kPixelFormat_BGRA_4444_8u);
  EXPECT_EQ(scope->rowBytes, 64);
  EXPECT_EQ(scope->view, (std::array<float, 4>{0.0f, 0.0f, 1.0f, 0.5f}));
  EXPECT_EQ(scope->settings.parameter, 0.5f);
  EXPECT_EQ(scope->settings.flags, (std::array<bool, 4>{false, true, false, true}));
  EXPECT_EQ(scope->window, Window());
  EXPECT_EQ(scope->displayRect, (YW::Rect{10, 20, 30, 40}));
  // No settings record: all zero.
  EXPECT_EQ(suite.RenderScope(0, 0, 16, 4, pixels.data(), 64, 0.0f, 0.0f, 1.0f, 0.5f, RPLAY_BGRA, nullptr,
                              Window(), 10, 20, 30, 40),
            0);
  EXPECT_EQ(scope->settings.kind, 0);
  EXPECT_EQ(scope->settings.flags, (std::array<bool, 4>{}));
  QV::SetScopeRenderer({});
}

// A module that refuses a display type leaves the drawing to the host: the
// frame at the displayed position goes to the scope renderer in the
// display type's preferred format; a module that draws itself is asked to
// update instead.
TEST_F(PlayerDisplay, TheHostDrawsTheFrameThroughTheScopeWhenTheModuleCannot) {
  auto scope = KWB::InterfaceRef<ScopeLog>(new ScopeLog);
  const std::unique_ptr<InstalledPlayer> logging =
      LoggingPlayerAtTwelve(KWB::InterfaceRef<QV::IScopeRender>(scope.Get()));
  EXPECT_EQ(scope->draws, 0);  // type 8: the module draws

  logging->Get<LPlaySetAnswerFunc>("LPlaySetAnswer")(playmod_SetVideoDisplayType, playmod_Unsupported);
  video_->QueueSetVideoDisplayType(2, 0.0f, 0);
  QV::PlayModuleThreadQueue::Instance()->Flush();
  ASSERT_EQ(scope->draws, 1);
  EXPECT_EQ(scope->bounds, (YW::Rect{0, 0, kFrameWidth, kFrameHeight}));
  EXPECT_TRUE(scope->format == yulmediatypes::kPixelFormat_BGRA_4444_8u);
  EXPECT_EQ(scope->displayType, 2);
  EXPECT_EQ(scope->window, Window());
  EXPECT_EQ(scope->displayRect, (YW::Rect{0, 0, 200, 100}));
  std::vector<std::uint8_t> expected(kFrameWidth * 4);
  for (int x = 0; x < kFrameWidth; ++x) playstage_test::PatternPixel(12, x, kFrameWidth, &expected[x * 4]);
  EXPECT_TRUE(scope->firstRow == expected);
  EXPECT_GE(scope->rowBytes, kFrameWidth * 4);

  const int updates = logging->CallsOf(playmod_Update);
  video_->QueueForceDisplayRedraw(0);
  QV::PlayModuleThreadQueue::Instance()->Flush();
  EXPECT_EQ(scope->draws, 2);
  EXPECT_EQ(logging->CallsOf(playmod_Update), updates);
  QV::SetScopeRenderer({});
}

// Segments whose first cutlist shows frame n of the pattern at n and whose
// second (and own) cutlist runs kAhead frames ahead of it.
class TwoCutlistSegments final
    : public stackroot_testing::Fake<JQ::IVideoSegments, YW::IRenderableCutlistProvider> {
 public:
  static constexpr std::int64_t kAhead = 40;
  JQ::FrameRect GetBounds() override { return {0, 0, kFrameWidth, kFrameHeight}; }
  YW::RenderableCutlistRef GetRenderableCutlist() override { return ahead_->GetRenderableCutlist(); }
  std::int32_t GetCutlist(YW::RenderableCutlistRef& cutlist, bool) override {
    cutlist = first_->GetRenderableCutlist();
    return 0;
  }
  std::int32_t GetSecondCutlist(YW::RenderableCutlistRef& cutlist, bool) override {
    cutlist = ahead_->GetRenderableCutlist();
    return 0;
  }

 protected:
  void* Answer(const com::GUID& iid) override {
    if (iid == KWB::kIID_KWBUnknown || iid == JQ::kIID_IVideoSegments)
      return static_cast<JQ::IVideoSegments*>(this);
    if (iid == YW::kIID_IRenderableCutlistProvider) return static_cast<YW::IRenderableCutlistProvider*>(this);
    return nullptr;
  }

 private:
  static constexpr std::int64_t kAheadTicks = kAhead * kSecond / 25;
  KWB::InterfaceRef<PatternSegments> first_{new PatternSegments(kFrameWidth, kFrameHeight, 10 * kSecond)};
  KWB::InterfaceRef<PatternSegments> ahead_{
      new PatternSegments(kFrameWidth, kFrameHeight, 10 * kSecond, kAheadTicks)};
};

// The pattern frame a scope row shows: the column of the white line, found
// as the brightest pixel (in the second byte of BGRA, the luma of VUYA).
std::int64_t ShownFrame(const std::vector<std::uint8_t>& row, bool vuya) {
  std::int64_t brightest = -1;
  int level = -1;
  for (std::size_t x = 0; x * 4 + 3 < row.size(); ++x) {
    const int luma = row[x * 4 + (vuya ? 2 : 1)];
    if (luma > level) {
      level = luma;
      brightest = static_cast<std::int64_t>(x);
    }
  }
  return brightest;
}

// The host's scope of display type 6 shows the segments' first cutlist;
// every other display type the second, which the player's own frames show
// too.
TEST_F(PlayerDisplay, TheScopeOfDisplayTypeSixShowsTheFirstCutlistTheOthersTheSecond) {
  auto scope = KWB::InterfaceRef<ScopeLog>(new ScopeLog);
  const std::unique_ptr<InstalledPlayer> logging =
      LoggingPlayerAtTwelve(KWB::InterfaceRef<QV::IScopeRender>(scope.Get()),
                            KWB::InterfaceRef<JQ::IVideoSegments>(new TwoCutlistSegments));
  struct Case {
    std::int32_t type;
    bool vuya;
    std::int64_t frame;
  };
  for (const Case& c : {Case{2, false, 12 + TwoCutlistSegments::kAhead}, Case{6, true, 12},
                        Case{7, true, 12 + TwoCutlistSegments::kAhead}, Case{6, true, 12}}) {
    SCOPED_TRACE(c.type);
    const int draws = scope->draws;
    logging->Get<LPlaySetAnswerFunc>("LPlaySetAnswer")(playmod_SetVideoDisplayType, playmod_Unsupported);
    video_->QueueSetVideoDisplayType(c.type, 0.0f, 0);
    QV::PlayModuleThreadQueue::Instance()->Flush();
    ASSERT_EQ(scope->draws, draws + 1);
    EXPECT_EQ(scope->displayType, c.type);
    EXPECT_TRUE(scope->format == (c.vuya ? yulmediatypes::kPixelFormat_VUYA_4444_8u
                                         : yulmediatypes::kPixelFormat_BGRA_4444_8u));
    EXPECT_EQ(ShownFrame(scope->firstRow, c.vuya), c.frame);
  }
  QV::SetScopeRenderer({});
}

struct PutCounts {
  std::int32_t shown = 0, transmitted = 0, refused = 0;
};

// Frames the reference player was put since the last look.
PutCounts Puts(const InstalledPlayer& player) {
  PutCounts counts;
  player.Get<RPlayPutCountsFunc>("RPlayPutCounts")(&counts.shown, &counts.transmitted, &counts.refused);
  return counts;
}

// A frame put on the desktop output is drawn by the reference player into
// its display, scaled to the display's rectangle; one put on the transmit
// output only goes to the transmit output; without a display nothing is
// drawn.
TEST_F(PlayerDisplay, AFramePutOnTheDesktopIsShownInTheDisplay) {
  Create();
  const int w = kFrameWidth, h = kFrameHeight;
  struct Case {
    const char* name;
    std::int32_t flags;
    bool display;
    std::array<std::int32_t, 4> rect;
    std::string expected;
    std::int32_t shown, transmitted;
  };
  const std::vector<Case> cases = {
      {"at its size",
       PM_PUT_DESKTOP,
       true,
       {40, 30, 40 + w, 30 + h},
       Frame(77, {0, 0, w, h}, {40, 30, 40 + w, 30 + h}),
       1,
       0},
      {"scaled to the window",
       PM_PUT_DESKTOP | PM_PUT_TRANSMIT,
       true,
       {0, 0, static_cast<int>(kWindowWidth), static_cast<int>(kWindowHeight)},
       Frame(77, {0, 0, w, h}, {0, 0, static_cast<int>(kWindowWidth), static_cast<int>(kWindowHeight)}),
       1,
       1},
      {"transmit only", PM_PUT_TRANSMIT, true, {0, 0, w, h}, "none", 0, 1},
      {"no display", PM_PUT_DESKTOP, false, {0, 0, 0, 0}, "none", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Blank();
    const auto [l, t, r, b] = c.rect;
    video_->QueueSetDisplay(c.display ? Window() : nullptr, l, t, r, b);
    video_->QueuePutFrame(playstage_test::PatternFrame(77, w, h), c.flags);
    QV::PlayModuleThreadQueue::Instance()->Flush();
    EXPECT_EQ(Judge(c.name, c.expected), "");
    const PutCounts counts = Puts(*reference_);
    EXPECT_EQ(counts.shown, c.shown);
    EXPECT_EQ(counts.transmitted, c.transmitted);
    EXPECT_EQ(counts.refused, 0);
  }
}

// Of frames put while the worker is busy only the newest is shown.
TEST_F(PlayerDisplay, OnlyTheNewestOfFramesPutBehindABusyWorkerIsShown) {
  Create();
  video_->QueueSetDisplay(Window(), 0, 0, kFrameWidth, kFrameHeight);
  QV::PlayModuleThreadQueue::Instance()->Flush();
  Blank();
  playstage_test::Gate gate;
  gate.Hold();
  for (std::int64_t n : {5, 6, 7})
    video_->QueuePutFrame(playstage_test::PatternFrame(n, kFrameWidth, kFrameHeight), PM_PUT_DESKTOP);
  gate.Open();
  QV::PlayModuleThreadQueue::Instance()->Flush();
  EXPECT_EQ(Puts(*reference_).shown, 1);
  EXPECT_EQ(
      Judge("newest put", Frame(7, {0, 0, kFrameWidth, kFrameHeight}, {0, 0, kFrameWidth, kFrameHeight})),
      "");
}

// A segment put while the module shows the display (display type 8): the
// module takes the frame of the put segments at the time, rendered at the
// display's size in the format it asked for, and draws it; a redraw that
// stops showing the put segment brings back the player's own frame.
TEST_F(PlayerDisplay, APutSegmentShowsItsFrameAtTheTimeUntilItIsNoLongerShown) {
  reference_->Get<RPlaySetDrawingFunc>("RPlaySetDrawing")(1, nullptr);
  Create();
  video_->QueueActivate();
  const std::array<int, 4> display{10, 20, 10 + 400, 20 + 300};
  video_->QueueSetDisplay(Window(), display[0], display[1], display[2], display[3]);
  video_->RequestPosition(3 * kSecond / 25);
  QV::PlayModuleThreadQueue::Instance()->Flush();
  const std::string own = Frame(3, {0, 0, kFrameWidth, kFrameHeight}, display);
  ASSERT_EQ(Judge("own frame", own), "");

  // Other segments, drawn at the size asked: the pattern of 400 x 300.
  auto put = KWB::InterfaceRef<KWB::KWBUnknown>(new PatternSegments(640, 480, 10 * kSecond));
  Blank();
  video_->QueuePutSegment(put, 150 * kSecond / 25, 0, {QV::MediaOutput_VideoDesktop});
  QV::PlayModuleThreadQueue::Instance()->Flush();
  std::string item = "frame:150:400:300:0:0:400:300";
  for (int v : display) item += ":" + std::to_string(v);
  EXPECT_EQ(Judge("put segment", item), "");
  EXPECT_EQ(Puts(*reference_).shown, 1);

  video_->QueueStopDisplayingPutSegment();
  QV::PlayModuleThreadQueue::Instance()->Flush();
  EXPECT_EQ(Judge("put segment no longer shown", own), "");
}

// A put segment that cannot be shown puts nothing: no outputs the module
// shows, no display, a source that is no segments; one of segments with
// nothing at the time shows black. Of put segments behind
// a busy worker only the newest runs; the transmit output alone gets the
// frame without the desktop.
TEST_F(PlayerDisplay, PutSegmentsThatCannotBeShownPutNothingAndANewerOneReplacesAnOlder) {
  Create();
  auto put = KWB::InterfaceRef<KWB::KWBUnknown>(new PatternSegments(640, 480, 10 * kSecond));
  auto notSegments = KWB::InterfaceRef<KWB::KWBUnknown>(new playstage_test::ClipSegments);
  struct Case {
    const char* name;
    KWB::InterfaceRef<KWB::KWBUnknown> source;
    std::array<std::int32_t, 4> rect;
    QV::MediaOutputList outputs;
    std::int32_t shown, transmitted;
  };
  const std::vector<Case> cases = {
      {"no output the module shows", put, {0, 0, 64, 48}, {0x61626364}, 0, 0},
      {"an empty display", put, {10, 10, 10, 40}, {QV::MediaOutput_VideoDesktop}, 0, 0},
      {"no segments", notSegments, {0, 0, 64, 48}, {QV::MediaOutput_VideoDesktop}, 0, 0},
      {"no source", {}, {0, 0, 64, 48}, {QV::MediaOutput_VideoDesktop}, 0, 0},
      // Segments with nothing at the time are black, and shown so.
      {"zero-length segments",
       KWB::InterfaceRef<KWB::KWBUnknown>(new PatternSegments(640, 480, 0)),
       {0, 0, 64, 48},
       {QV::MediaOutput_VideoDesktop},
       1,
       0},
      {"transmit only", put, {0, 0, 64, 48}, {QV::MediaOutput_VideoTransmit}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    video_->QueueSetDisplay(Window(), c.rect[0], c.rect[1], c.rect[2], c.rect[3]);
    QV::PlayModuleThreadQueue::Instance()->Flush();
    Blank();
    video_->QueuePutSegment(c.source, 0, 0, c.outputs);
    QV::PlayModuleThreadQueue::Instance()->Flush();
    EXPECT_EQ(Judge(c.name, "none"), "");
    const PutCounts counts = Puts(*reference_);
    EXPECT_EQ(counts.shown, c.shown);
    EXPECT_EQ(counts.transmitted, c.transmitted);
  }

  video_->QueueSetDisplay(Window(), 0, 0, 64, 48);
  QV::PlayModuleThreadQueue::Instance()->Flush();
  playstage_test::Gate gate;
  gate.Hold();
  for (std::int64_t n : {20, 21, 22})
    video_->QueuePutSegment(put, n * kSecond / 25, 0, {QV::MediaOutput_VideoDesktop});
  gate.Open();
  QV::PlayModuleThreadQueue::Instance()->Flush();
  EXPECT_EQ(Puts(*reference_).shown, 1);
  EXPECT_EQ(Judge("newest segment", "frame:22:64:48:0:0:64:48:0:0:64:48"), "");
}

// A put timeline (segments that offer their cutlists) reaches the reference
// player, which takes timeline segments: it reads the timeline's frame,
// rate and cutlist through the video segment suite and asks the host to
// render the frame, which the host renders from the cutlist at the time
// (a cut to another stretch of the pattern) and puts. Answering that it
// showed the frame itself, the module gets nothing more from the host.
TEST_F(PlayerDisplay, APutTimelineIsReadByTheModuleAndItsFrameRenderedFromTheCutlist) {
  reference_->Get<RPlaySetDrawingFunc>("RPlaySetDrawing")(1, nullptr);
  Create();
  video_->QueueActivate();
  const std::array<int, 4> display{10, 20, 10 + 400, 20 + 300};
  video_->QueueSetDisplay(Window(), display[0], display[1], display[2], display[3]);
  QV::PlayModuleThreadQueue::Instance()->Flush();
  constexpr std::int64_t kFrame = kSecond / 25;
  auto timeline = KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<JQ::IVideoSegments*>(
      new playstage_test::TimelineSegments(640, 480, 10 * kFrame, 20 * kFrame, 100 * kFrame)));
  const auto seen = [&] {
    RPlayTimelineSeen read{};
    reference_->Get<RPlayTimelineFunc>("RPlayTimeline")(&read);
    return read;
  };
  struct Case {
    const char* name;
    std::int64_t at;       // frame of the timeline
    std::int64_t pattern;  // the pattern's frame shown there
    std::int32_t segment;
    std::int64_t offset;
  };
  for (const Case& c :
       {Case{"before the cut", 3, 3, 0, 0}, Case{"after the cut", 12, 102, 1, 100 * kFrame}}) {
    SCOPED_TRACE(c.name);
    Blank();
    video_->QueuePutSegment(timeline, c.at * kFrame, 0, {QV::MediaOutput_VideoDesktop});
    QV::PlayModuleThreadQueue::Instance()->Flush();
    std::string item = "frame:" + std::to_string(c.pattern) + ":400:300:0:0:400:300";
    for (int v : display) item += ":" + std::to_string(v);
    EXPECT_EQ(Judge(std::string("timeline ") + c.name, item), "");
    EXPECT_EQ(Puts(*reference_).shown, 1);
    const RPlayTimelineSeen read = seen();
    EXPECT_EQ(read.puts, 1);
    EXPECT_EQ(read.version, 1100);
    EXPECT_EQ(read.ticks, c.at * kFrame);
    EXPECT_EQ(read.propertiesResult, 0);
    EXPECT_EQ(std::vector<int>(read.frameRect, read.frameRect + 4), (std::vector<int>{0, 0, 640, 480}));
    EXPECT_EQ(read.ticksPerFrame, kFrame);
    EXPECT_EQ(read.segmentCount, 2);
    EXPECT_EQ(read.segmentIndex, c.segment);
    EXPECT_EQ(read.segmentOffset, c.offset);
  }

  reference_->Get<RPlaySetPutSegmentAnswerFunc>("RPlaySetPutSegmentAnswer")(playmod_ErrNone);
  Blank();
  video_->QueuePutSegment(timeline, 3 * kFrame, 0, {QV::MediaOutput_VideoDesktop});
  QV::PlayModuleThreadQueue::Instance()->Flush();
  EXPECT_EQ(Judge("timeline the module shows", "none"), "");
  EXPECT_EQ(Puts(*reference_).shown, 0);
  EXPECT_EQ(seen().puts, 1);
  reference_->Get<RPlaySetPutSegmentAnswerFunc>("RPlaySetPutSegmentAnswer")(playmod_RenderAndPutFrame);
}

}  // namespace
