// The crossbar's source changes and services, case by case, with a fake clip
// in the player and no camera: what each request tells the user interface
// and what it leaves in place.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "analysis/scopes/ScopeOutput.h"
#include "analysis/scopes/VideoScopeRenderBase.h"
#include "capture/ctrl/ControllerItem.h"
#include "com/Result.h"
#include "mezzanine/controls/VideoBitmapControl.h"
#include "mezzanine/controls/VideoPlayerControl.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "mezzanine/testkit/CrossbarTestSupport.h"
#include "mezzanine/testkit/FakeFileProducer.h"
#include "mezzanine/windows/VideoWindow.h"
#include "picture/PixelFormat.h"

namespace {

using crossbartest::CrossbarFixture;
using crossbartest::FakeClip;
using crossbartest::FakeFileProducer;
using kelvra::mezzanine::Crossbar;

// The fake clip has 25 frames at this spacing, so its announced duration is 25 * kFrame, which is
// one second of ticks when the division is exact.
constexpr std::int64_t kFrame = crossbartest::kTicksPerSecond / 25;
constexpr std::int32_t kFail = com::E_FAIL;
using Events = std::vector<std::string>;

class CrossbarSources : public CrossbarFixture {
 protected:
  // The fake producer goes in before Start(), so the crossbar never opens the clip with a real
  // one. Its log is reached through a static call and is cleared here, so that earlier entries
  // can't count in Positionings().
  CrossbarSources() {
    FakeFileProducer::Install();
    FakeFileProducer::TheLog().Clear();
    const std::string folder = kelvra::testkit::TempPath("clips");
    std::filesystem::create_directories(folder);
    const std::string clip = folder + "/clip.mov";
    crossbartest::WriteFakeClip(clip, FakeClip{25, 25, 320, 240});
    // Each char becomes one char16_t, so path and pathText name the same file as long as the temp
    // folder's name is ASCII. The requests take path, the expected events use pathText.
    path = std::u16string(clip.begin(), clip.end());
    pathText = clip;
    crossbar = Start();
  }
  ~CrossbarSources() override { FakeFileProducer::Uninstall(); }

  // Runs the delayed calls and the UI for a moment, then the reports since
  // the last look.
  Events Look() {
    // The condition is never true, so this runs for the whole span. An event that arrives later
    // would be counted in the next case's look.
    RunUntil([] { return false; }, 30);
    return ui.TakeEvents();
  }
  std::size_t Positionings() { return FakeFileProducer::TheLog().Positionings().size(); }

  Crossbar* crossbar = nullptr;
  std::u16string path;
  std::string pathText;
};

// Source selection: what each change broadcasts, and when nothing happens.
TEST_F(CrossbarSources, EachSourceChangeTellsTheUserInterfaceOnlyWhatChanged) {
  const std::string duration = "duration " + std::to_string(25 * kFrame);
  // The cases run in order on one crossbar, and each starts from the state the one before it left.
  // "The live input again" tells nothing only because the first case already chose input 0.
  const struct {
    const char* what;
    std::function<void()> act;
    Events told;
    std::int32_t input;
  } cases[] = {
      {"the live input without a camera: input 0, no name",
       [&] { crossbar->SelectInput(0); },
       {"input 0 "},
       0},
      {"the live input again: nothing", [&] { crossbar->SelectInput(0); }, {}, 0},
      {"a clip named while live: only the current clip",
       [&] { crossbar->SetClipPath(path); },
       {"current " + pathText},
       0},
      {"an empty clip path: nothing", [&] { crossbar->SetClipPath(u""); }, {}, 0},
      {"the player: the clip loads and is announced",
       [&] { crossbar->SelectInput(1); },
       {"playing " + pathText, duration, "input 1 " + pathText},
       1},
      {"the player again: reloaded and announced again",
       [&] { crossbar->SelectInput(1); },
       {"playing " + pathText, duration, "input 1 " + pathText},
       1},
      {"the still picture: input 2, no name", [&] { crossbar->SelectInput(2); }, {"input 2 "}, 2},
      {"no source: nothing", [&] { crossbar->SelectInput(-1); }, {}, -1},
      {"unloading while live: no playing clip, the duration 0",
       [&] {
         // The case before left input -1, so going live is a change and is announced ahead of the
         // two unloading events. It also makes -1 the previous input, which is checked after the
         // loop.
         crossbar->SelectInput(0);
         crossbar->UnloadClip();
       },
       {"input 0 ", "current ", "duration 0"},
       0},
      {"a device that is not the current one goes: nothing",
       [&] {
         crossbar->OnDeviceRemoved(7);
         crossbar->OnDeviceLost(8);
       },
       {},
       0},
      {"a device status: the status only", [&] { crossbar->OnDeviceStatus(3, 2); }, {"status 2"}, 0},
  };
  // Drops whatever Start() reported, so the first case sees only its own events.
  ui.TakeEvents();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.act();
    // The whole list is compared, so a missing, extra or reordered event fails the case.
    EXPECT_EQ(Look(), c.told);
    EXPECT_EQ(crossbar->GetCurrentInput(), c.input);
  }
  EXPECT_TRUE(crossbar->IsDeviceSourceActive());
  EXPECT_EQ(crossbar->GetPreviousInput(), -1) << "the input before the live one";
  EXPECT_FALSE(crossbar->GetMainWindow()->HasFrame());
}

// The player's services answer only for the player; the formats and stills
// follow the active source.
TEST_F(CrossbarSources, PlayerServicesActOnlyWhileThePlayerIsTheSource) {
  // The clip is named before the player is chosen, since choosing input 1 is what loads it.
  crossbar->SetClipPath(path);
  crossbar->SelectInput(1);
  ASSERT_TRUE(crossbar->IsClipLoaded());
  crossbar->SeekPlayer(4 * kFrame);
  // Waiting for the position to arrive keeps this seek's positioning out of the count taken below.
  ASSERT_TRUE(RunUntil([&] { return crossbar->GetPlayerControl()->GetPosition() == 4 * kFrame; }));
  float format[3] = {};
  std::uint32_t fourcc = 0;

  // Live active: the player's frame commands do nothing.
  crossbar->SelectInput(0);
  // Counted after the switch to live, so only the four player calls that follow could raise it.
  const std::size_t before = Positionings();
  crossbar->StepForwardOneFrame();
  crossbar->StepBackOneFrame();
  EXPECT_FALSE(crossbar->BeginScrub(2 * kFrame));
  crossbar->ScrubTo(3 * kFrame);
  RunUntil([] { return false; }, 50);
  EXPECT_EQ(Positionings(), before) << "live: no positioning";
  EXPECT_EQ(crossbar->GetPosterFrame(nullptr, 0), static_cast<std::int32_t>(0x80070057));
  // The address of fourcc merely serves as a sink that isn't null. It is no sink object, so the
  // call has to fail before using it. The two codes differ, so a null sink is told apart even
  // while live is active.
  EXPECT_EQ(crossbar->GetPosterFrame(reinterpret_cast<qd::iconCache::IIconCacheSink*>(&fourcc), 0),
            static_cast<std::int32_t>(0x80004004));
  EXPECT_EQ(crossbar->GetVideoFormat(format), kFail) << "no camera, no format";
  EXPECT_EQ(crossbar->GetPixelFormat(&fourcc), 0);

  // The player: a scrub positions until it ends.
  crossbar->SelectInput(1);
  EXPECT_TRUE(crossbar->BeginScrub(2 * kFrame));
  // The position moves from frame 4 to frame 6 while the scrub is open. The request for frame 9
  // comes after EndScrub(), so the position has to remain 6 * kFrame after the wait.
  crossbar->ScrubTo(6 * kFrame);
  EXPECT_TRUE(RunUntil([&] { return crossbar->GetPlayerControl()->GetPosition() == 6 * kFrame; }));
  crossbar->EndScrub();
  crossbar->ScrubTo(9 * kFrame);
  RunUntil([] { return false; }, 50);
  EXPECT_EQ(crossbar->GetPlayerControl()->GetPosition(), 6 * kFrame)
      << "a scrub after its end moved the clip";
  EXPECT_EQ(crossbar->GetPixelFormat(&fourcc), 0);
  EXPECT_EQ(fourcc, qd::bitmap::fmt::YUY2);

  // The still picture after the player: the player's format, and YUY2.
  crossbar->SelectInput(2);
  // Cleared so that the YUY2 found below must have been written by this call and not left from the
  // player's check.
  fourcc = 0;
  EXPECT_EQ(crossbar->GetPixelFormat(&fourcc), 0);
  EXPECT_EQ(fourcc, qd::bitmap::fmt::YUY2);
  EXPECT_EQ(crossbar->GetVideoFormat(format), 0);
  // These are the fake clip's width and height. Both are small whole numbers that a float holds
  // exactly, so comparing for equality is sound.
  EXPECT_EQ(format[0], 320);
  EXPECT_EQ(format[1], 240);
  // No source at all.
  crossbar->SelectInput(-1);
  fourcc = 0;
  EXPECT_EQ(crossbar->GetPixelFormat(&fourcc), 0);
  EXPECT_EQ(fourcc, qd::bitmap::fmt::YUY2);
  // Without a source the pixel format still has an answer, but the video format fails as it does
  // for live without a camera.
  EXPECT_EQ(crossbar->GetVideoFormat(format), kFail);
}

// The media bin's analysis reports reach the user interface as the three
// notices, and only while somebody listens.
TEST_F(CrossbarSources, AnalysisReportsBecomeTheThreeNotices) {
  // Only the address matters: the same pointer is the context the listener knows and the one sent
  // with each notice.
  int clip = 0;
  ui.analysisContext = &clip;
  const struct {
    std::int32_t status;
    // Status 0 is the start and 3 the finish, while 2 and 5 both read as stopped. 5 is
    // AnalyzeFileTask::kNotStarted, the status of a task before its producer has reported.
    const char* told;
  } cases[] = {{0, "started clip"}, {3, "finished clip"}, {2, "stopped clip"}, {5, "stopped clip"}};
  ui.TakeEvents();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    crossbar->PostFileAnalysisNotice(&clip, c.status);
    EXPECT_EQ(Look(), (Events{c.told}));
  }
  // A real analysis through the media bin.
  crossbar->AnalyzeFile(path, 0, &clip);
  // Waits for both events before taking them, so the pair isn't split. The lock is held because
  // the condition reads the listener's list directly.
  EXPECT_TRUE(RunUntil([&] {
    std::lock_guard hold(ui.lock);
    return ui.events.size() == 2;
  }));
  EXPECT_EQ(ui.TakeEvents(), (Events{"started clip", "finished clip"}));

  crossbar->RemoveUIListener(&ui);
  // Comparing the pending count shows that the notice is dropped when it is posted, not queued and
  // then discarded at delivery.
  const std::size_t pending = crossbar->GetDelayer()->PendingCount();
  crossbar->PostFileAnalysisNotice(&clip, 3);
  EXPECT_EQ(crossbar->GetDelayer()->PendingCount(), pending) << "queued for nobody";

  // The list goes in with an old entry to show that the default input takes the front place even
  // when the caller's list isn't empty.
  std::vector<Crossbar::AudioInput> inputs{{"stale", u"@x:"}};
  Crossbar::GetAudioInputs(&inputs);
  ASSERT_FALSE(inputs.empty());
  EXPECT_EQ(inputs.front(), (Crossbar::AudioInput{"Default", u"@wave:"}));
}

// A scope that only counts what it is given.
class CountingScope : public qd::ctrl::VideoScopeRenderBase {
 public:
  CountingScope() : VideoScopeRenderBase(1) {}
  void Render(qd::ctrl::VideoAnalysis*, qd::ctrl::bitmap_t*) override { ++drawn; }
  std::atomic<int> drawn{0};
};

// The scope test judges by this count. It is atomic so that it can be polled while deliveries are
// still coming in.
class CountingOutput : public qd::ctrl::ScopeOutput {
 public:
  bool AcceptsA8() override { return true; }
  void Deliver(const qd::ctrl::bitmap_t&) override { ++delivered; }
  std::atomic<int> delivered{0};
};

// A scope stays with the crossbar across source changes and keeps drawing
// from whichever source is active; one never added is only taken off the
// analyzers.
TEST_F(CrossbarSources, ScopesStayAcrossSourceChangesUntilRemoved) {
  // The test keeps its own reference to both scopes until the Release() calls at the end, so they
  // outlive their removal from the crossbar.
  auto* scope = new CountingScope();
  auto* stranger = new CountingScope();
  CountingOutput output;
  // The test pattern gives the still picture something to draw from before input 2 is selected.
  ASSERT_GE(crossbar->GetBitmapControl()->ShowTestPattern(2), 0);
  crossbar->AddVideoAnalysisRequest(1);
  crossbar->AddScopeRenderer(scope, &output);
  EXPECT_EQ(crossbar->GetScopeRendererCount(), 1u);
  crossbar->SelectInput(2);
  ASSERT_TRUE(RunUntil([&] { return output.delivered > 0; })) << "the bars' scope was never drawn";

  // Passes through no source and through live without a camera before returning to the picture, so
  // the scope has to survive both.
  crossbar->SelectInput(-1);
  crossbar->SelectInput(0);
  crossbar->SelectInput(2);
  EXPECT_EQ(crossbar->GetScopeRendererCount(), 1u);
  // Taken after the return to input 2, so the wait succeeds only on a further delivery.
  const int before = output.delivered;
  EXPECT_TRUE(RunUntil([&] { return output.delivered > before; }))
      << "the scope stopped after a source change";

  crossbar->RemoveScopeRenderer(stranger, &output);
  EXPECT_EQ(crossbar->GetScopeRendererCount(), 1u) << "a scope never added changes nothing";
  crossbar->RemoveScopeRenderer(scope, &output);
  EXPECT_EQ(crossbar->GetScopeRendererCount(), 0u);
  // Lets drawing already under way finish before the count is taken. The longer wait that follows
  // must then add nothing.
  RunUntil([] { return false; }, 100);
  const int after = output.delivered;
  RunUntil([] { return false; }, 300);
  EXPECT_EQ(output.delivered, after) << "a removed scope still draws";
  crossbar->RemoveVideoAnalysisRequest(1);
  scope->Release();
  stranger->Release();
}

}  // namespace
