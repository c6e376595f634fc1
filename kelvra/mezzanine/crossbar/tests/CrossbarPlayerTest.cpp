// The clip player on a fake clip file through the crossbar: loading,
// positioning and its clamps, coalesced positionings, stepping, playing a
// range, unloading, and how closing a clip ends the player's threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/Clock.h"
#include "base/ManualExecutor.h"
#include "capture/ctrl/MediaTime.h"
#include "com/Result.h"
#include "mezzanine/controls/VideoPlayerControl.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "mezzanine/mediabin/MediaBin.h"
#include "mezzanine/testkit/CrossbarTestSupport.h"
#include "mezzanine/testkit/FakeFileProducer.h"
#include "mezzanine/windows/VideoWindow.h"

namespace {

using crossbartest::CrossbarFixture;
using crossbartest::FakeClip;
using crossbartest::FakeFileProducer;
using kelvra::mezzanine::Crossbar;
using kelvra::mezzanine::VideoPlayerControl;
using qd::ctrl::kTime_Invalid;

constexpr std::int64_t kFrame = crossbartest::kTicksPerSecond / 25;
constexpr std::int64_t kClipFrames = 25;
constexpr std::int64_t kDuration = kClipFrames * kFrame;

// Clip files of their own for every test case, made by the fake producer.
class CrossbarPlayer : public CrossbarFixture {
 protected:
  CrossbarPlayer() : folder_(kelvra::testkit::TempPath("clips")) {
    std::filesystem::create_directories(folder_);
    FakeFileProducer::Install();
    FakeFileProducer::TheLog().Clear();
  }
  ~CrossbarPlayer() override { FakeFileProducer::Uninstall(); }

  std::u16string Clip(const std::string& name, const FakeClip& clip = {}) {
    const std::string path = folder_ + "/" + name;
    crossbartest::WriteFakeClip(path, clip);
    return std::u16string(path.begin(), path.end());
  }

  // The crossbar started with `path` in the player, the player active.
  VideoPlayerControl* StartWith(const std::u16string& path) {
    crossbar = Start();
    crossbar->SetClipPath(path);
    crossbar->SelectInput(Crossbar::kInputPlayer);
    return crossbar->GetPlayerControl();
  }

  // Runs the UI until the player reports `position` after `count`
  // positionings in all.
  bool Positioned(VideoPlayerControl* player, std::size_t count, std::int64_t position) {
    return RunUntil([&] {
      return Log().Positionings().size() == count && player->GetPosition() == position &&
             player->PendingSeeks() == 0;
    });
  }

  static FakeFileProducer::Log& Log() { return FakeFileProducer::TheLog(); }

  // Waits in real time, without running the UI (the positioned reports stay
  // queued), until `done`.
  static bool WaitWithoutUi(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  Crossbar* crossbar = nullptr;
  std::string folder_;
};

TEST_F(CrossbarPlayer, AClipLoadsPausedAndEveryPositioningIsClampedToItsFrames) {
  VideoPlayerControl* player = StartWith(Clip("a.mov"));
  ASSERT_TRUE(crossbar->IsClipLoaded());
  EXPECT_EQ(player->GetDuration(), kDuration);
  EXPECT_EQ(player->GetFrameDuration(), kFrame);
  EXPECT_FALSE(player->IsPlaying());
  float format[3] = {};
  EXPECT_EQ(crossbar->GetVideoFormat(format), 0);
  EXPECT_EQ(format[0], 720);
  EXPECT_EQ(format[1], 576);

  const struct {
    const char* what;
    std::function<void()> request;
    std::int64_t position;
  } cases[] = {
      {"a frame's start", [&] { player->SeekTo(7 * kFrame); }, 7 * kFrame},
      {"inside a frame: the producer aligns it", [&] { player->SeekTo(9 * kFrame + kFrame / 3); },
       9 * kFrame},
      {"one frame on", [&] { crossbar->StepForwardOneFrame(); }, 10 * kFrame},
      {"one frame back", [&] { crossbar->StepBackOneFrame(); }, 9 * kFrame},
      {"negative: the start", [&] { player->SeekTo(-5 * kFrame); }, 0},
      {"a step back from the start stays there", [&] { player->Step(-1); }, 0},
      {"beyond the end: the last frame's start", [&] { player->SeekTo(kDuration + 3 * kFrame); },
       kDuration - kFrame},
      {"the end itself", [&] { crossbar->SeekPlayerToEnd(); }, kDuration - kFrame},
      {"a step past the end stays on the last frame", [&] { player->Step(+1); }, kDuration - kFrame},
      {"the start", [&] { crossbar->SeekPlayerToStart(); }, 0},
      {"the current position", [&] { player->SeekTo(kTime_Invalid); }, 0},
  };
  std::size_t count = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.request();
    ASSERT_TRUE(Positioned(player, ++count, c.position)) << "at " << player->GetPosition();
    EXPECT_EQ(Log().Positionings().back(), c.position);
  }
  EXPECT_TRUE(crossbar->GetMainWindow()->HasFrame()) << "the positioned frames reach the window";
}

TEST_F(CrossbarPlayer, PlayingARangeStartsWhereAskedAndStopsAtItsEnd) {
  VideoPlayerControl* player = StartWith(Clip("a.mov"));
  ASSERT_TRUE(crossbar->IsClipLoaded());
  // A range inside the clip plays its frames and no more.
  EXPECT_EQ(crossbar->PlayRange(3 * kFrame, 6 * kFrame), 0);
  ASSERT_TRUE(RunUntil([&] { return !Log().Played().empty() && Log().Played().back() == 5 * kFrame; }));
  RunUntil([] { return false; }, 150);
  EXPECT_EQ(Log().Played(), (std::vector<std::int64_t>{3 * kFrame, 4 * kFrame, 5 * kFrame}));
  EXPECT_EQ(player->GetPosition(), 5 * kFrame) << "the play position follows the frames";
  EXPECT_EQ(crossbar->TogglePlayback(0, 0), 0) << "playing: the toggle pauses";
  RunUntil([&] { return !player->IsPlaying(); });

  // Where each request really starts.
  const struct {
    const char* what;
    std::int64_t start;
    std::int64_t end;
    std::int64_t from;
  } cases[] = {
      {"from the last frame: the clip starts over", kDuration - kFrame, kTime_Invalid, 0},
      {"from beyond the end: over too", kDuration + kFrame, kTime_Invalid, 0},
      {"from before the start: the start", -kFrame, 2 * kFrame, 0},
      {"from the current position", kTime_Invalid, kTime_Invalid, 5 * kFrame},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Log().Clear();
    player->SeekTo(5 * kFrame);
    ASSERT_TRUE(Positioned(player, 1, 5 * kFrame));
    EXPECT_EQ(player->PlayRange(c.start, c.end), 0);
    ASSERT_TRUE(RunUntil([&] { return !Log().PlayStarts().empty(); }));
    EXPECT_EQ(Log().PlayStarts().front(), c.from);
    player->Pause();
  }
  EXPECT_EQ(crossbar->StopPlayer(), 0);
}

TEST_F(CrossbarPlayer, ABurstOfPositioningsKeepsTheOldestWaitingAndTheNewest) {
  VideoPlayerControl* player = StartWith(Clip("a.mov"));
  ASSERT_TRUE(crossbar->IsClipLoaded());
  // The first positioning is done but its report not yet run on the UI
  // thread: the next one, w, waits for it in the seek thread.
  player->SeekTo(1 * kFrame);
  ASSERT_TRUE(
      WaitWithoutUi([&] { return Log().Positionings().size() == 1 && player->WaitForSeekThread(0); }));
  player->SeekTo(2 * kFrame);
  ASSERT_TRUE(WaitWithoutUi([&] { return player->PendingSeeks() == 0; })) << "w was not taken";
  // a, b, c while w is in flight: b gives way to c.
  player->SeekTo(10 * kFrame);
  player->SeekTo(11 * kFrame);
  player->SeekTo(12 * kFrame);
  EXPECT_EQ(player->PendingSeeks(), 2u);
  ASSERT_TRUE(Positioned(player, 4, 12 * kFrame));
  EXPECT_EQ(Log().Positionings(),
            (std::vector<std::int64_t>{1 * kFrame, 2 * kFrame, 10 * kFrame, 12 * kFrame}));
  EXPECT_EQ(player->PositioningsStarted(), 4u);
}

TEST_F(CrossbarPlayer, UnloadingForgetsThePositionAndAClipWithoutRateFallsBackToNtsc) {
  VideoPlayerControl* player = StartWith(Clip("a.mov"));
  ASSERT_TRUE(crossbar->IsClipLoaded());
  player->SeekTo(4 * kFrame);
  ASSERT_TRUE(Positioned(player, 1, 4 * kFrame));

  crossbar->UnloadClip();
  EXPECT_FALSE(crossbar->IsClipLoaded());
  EXPECT_EQ(player->GetPosition(), 0) << "no clip, no position";
  EXPECT_EQ(player->GetFrameDuration(), 0);
  EXPECT_FALSE(crossbar->GetMainWindow()->HasFrame()) << "the player's picture is cleared";
  float format[3] = {};
  EXPECT_EQ(player->GetVideoFormat(format), com::E_FAIL);
  EXPECT_EQ(format[0], 720);
  EXPECT_EQ(format[1], 480);
  EXPECT_FLOAT_EQ(format[2], 1.3333334f);
  // Commands without a clip do nothing.
  EXPECT_EQ(crossbar->PlayRange(0, kDuration), 0);
  player->SeekTo(kFrame);
  EXPECT_EQ(player->Pause(), com::E_FAIL);

  // A file that gives no frame rate: the NTSC frame.
  crossbar->SetClipPath(Clip("norate.mov", {10, 0, 64, 48}));
  crossbar->SelectInput(Crossbar::kInputPlayer);
  ASSERT_TRUE(crossbar->IsClipLoaded());
  EXPECT_EQ(player->GetFrameDuration(), yulmediatypes::kFrameRate_VideoNTSC.GetTicksPerFrame());
  const std::int64_t ntsc = player->GetFrameDuration();
  Log().Clear();
  player->SeekTo(3 * ntsc);
  ASSERT_TRUE(Positioned(player, 1, 3 * ntsc));
  player->Step(+1);
  EXPECT_TRUE(Positioned(player, 2, 4 * ntsc)) << "a step is one frame of the fallback rate";
}

// Closing a clip while a positioning waits for the previous frame's report
// wakes the seek thread at once; it ends without touching the clip, which
// may be gone already.
TEST_F(CrossbarPlayer, ClosingTheClipEndsAWaitingSeekThreadAtOnce) {
  const std::u16string path = Clip("a.mov");
  VideoPlayerControl* player = StartWith(path);
  ASSERT_TRUE(crossbar->IsClipLoaded());
  player->SeekTo(1 * kFrame);
  ASSERT_TRUE(
      WaitWithoutUi([&] { return Log().Positionings().size() == 1 && player->WaitForSeekThread(0); }));
  player->SeekTo(2 * kFrame);
  ASSERT_TRUE(WaitWithoutUi([&] { return player->PendingSeeks() == 0; }));
  ASSERT_FALSE(player->WaitForSeekThread(0)) << "the seek thread should be waiting";

  const auto before = std::chrono::steady_clock::now();
  crossbar->UnloadClip();
  crossbar->ReleaseFile(path);  // the media bin lets its importer go too
  EXPECT_TRUE(player->WaitForSeekThread(VideoPlayerControl::kJoinMilliseconds));
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_LT(took, std::chrono::milliseconds(500)) << "the seek thread slept out its wait";
  RunUntil([] { return false; }, 50);
  EXPECT_EQ(Log().Positionings().size(), 1u) << "the closed clip was positioned again";
}

// A start thread that runs only after its clip was closed and the media bin
// let go of the importer (after waiting its five seconds for the player's
// threads) still holds the item: nothing it touches is gone, and it does
// not start the closed clip. The clip goes when the thread ends.
TEST_F(CrossbarPlayer, AStartThreadLateForItsClosedClipHoldsItAndDoesNotPlayIt) {
  const std::u16string path = Clip("a.mov");
  VideoPlayerControl* player = StartWith(path);
  ASSERT_TRUE(crossbar->IsClipLoaded());
  const int aliveBefore = Log().alive.load();
  ASSERT_GE(aliveBefore, 1);

  base::ManualExecutor held;
  VideoPlayerControl::SetThreadLauncher(&held);
  EXPECT_EQ(player->PlayRange(2 * kFrame, kDuration), 0);
  VideoPlayerControl::SetThreadLauncher(nullptr);
  ASSERT_EQ(held.Pending(), 1u) << "the start thread was not launched";

  crossbar->UnloadClip();
  {
    // The bin waits (process clock) for the player's threads before it lets
    // go of the importer: five seconds pass while the start thread is held.
    static base::ManualClock* clock = new base::ManualClock(2000000000);
    base::ScopedClock use(*clock);
    std::atomic<bool> released{false};
    std::thread ticker([&] {
      for (int step = 0; step < 2000 && !released; ++step) {
        clock->Advance(100 * 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    crossbar->ReleaseFile(path);
    released = true;
    ticker.join();
  }
  EXPECT_EQ(Log().alive.load(), aliveBefore) << "the clip went while its start thread still had to run";

  std::thread([&] { held.RunAll(); }).join();
  RunUntil([] { return false; }, 50);
  EXPECT_TRUE(Log().PlayStarts().empty()) << "the closed clip was started";
  EXPECT_EQ(Log().alive.load(), aliveBefore - 1) << "the start thread did not let go of its clip";
  EXPECT_TRUE(player->WaitForSeekThread(0));
}

}  // namespace

// The grey level of the middle pixel of a 24- or 32-bit BMP file, -1 when
// it cannot be read.
int MiddleGreyOfBmp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') return -1;
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24);
  };
  const std::uint32_t offset = u32(10);
  const auto width = static_cast<std::int32_t>(u32(18));
  const auto height = static_cast<std::int32_t>(u32(22));
  const std::uint32_t bytes = (file[28] | file[29] << 8) / 8;
  if (bytes < 3) return -1;
  const std::size_t stride = (static_cast<std::size_t>(width) * bytes + 3) / 4 * 4;
  const std::size_t at = offset + stride * static_cast<std::size_t>(std::abs(height) / 2) +
                         static_cast<std::size_t>(width / 2) * bytes;
  return at + 2 < file.size() ? file[at + 1] : -1;
}

// The paused clip's own frame is grabbed: the grabber takes only the frame
// within half a frame of the player's position, which the player delivers
// once more.
TEST_F(CrossbarPlayer, APausedClipsGrabIsTheFrameAtItsPosition) {
  VideoPlayerControl* player = StartWith(Clip("a.mov"));
  ASSERT_TRUE(crossbar->IsClipLoaded());
  const std::string folder = kelvra::testkit::TempPath("grabs");
  std::filesystem::create_directories(folder);
  for (const std::int64_t frame : {7, 19}) {
    SCOPED_TRACE(frame);
    Log().Clear();
    player->SeekTo(frame * kFrame);
    ASSERT_TRUE(Positioned(player, 1, frame * kFrame));
    const std::string path = folder + "/frame" + std::to_string(frame) + ".bmp";
    std::vector<Crossbar::GrabOutcome> outcomes;
    ASSERT_EQ(crossbar->GrabFrame(std::u16string(path.begin(), path.end()), 0,
                                  [&](Crossbar::GrabOutcome outcome) { outcomes.push_back(outcome); }),
              0);
    ASSERT_TRUE(RunUntil([&] { return !outcomes.empty(); }));
    EXPECT_EQ(outcomes.front(), Crossbar::GrabOutcome::kWritten);
    EXPECT_EQ(Log().Positionings().back(), frame * kFrame) << "the grab positions the clip again";
    const int grey = MiddleGreyOfBmp(path);
    ASSERT_GE(grey, 0);
    // Studio-range luma 16 + 4 n comes out as full-range grey 1.164 (Y - 16).
    EXPECT_EQ(crossbartest::FrameOfLuma(grey / 1.164 + 16.0), frame) << "grey " << grey;
  }
}

// A clip that never delivers its frame: after two seconds of the process
// clock the grab gives up, writes nothing and says so.
TEST_F(CrossbarPlayer, AGrabWithoutAFrameInTwoSecondsWritesNothingAndSaysSo) {
  VideoPlayerControl* player = StartWith(Clip("a.mov"));
  ASSERT_TRUE(crossbar->IsClipLoaded());
  player->SeekTo(3 * kFrame);
  ASSERT_TRUE(Positioned(player, 1, 3 * kFrame));
  Log().deliver = false;
  const std::string path = kelvra::testkit::TempPath("never") + ".png";
  std::vector<Crossbar::GrabOutcome> outcomes;
  // Lives on: threads that waited on it let go of their timers later.
  static base::ManualClock* clock = new base::ManualClock(1000000000);
  {
    base::ScopedClock use(*clock);
    ASSERT_EQ(crossbar->GrabFrame(std::u16string(path.begin(), path.end()), 2,
                                  [&](Crossbar::GrabOutcome outcome) { outcomes.push_back(outcome); }),
              0);
    std::int64_t waited = 0;
    // On a busy machine the grab's thread may start its wait, or its word may
    // arrive, several steps late: only the lower bound says something about
    // the grab itself.
    while (outcomes.empty() && waited < 20000) {
      RunUntil([&] { return !outcomes.empty(); }, 20);
      if (!outcomes.empty()) break;
      clock->Advance(100 * 1000);
      waited += 100;
    }
    ASSERT_EQ(outcomes.size(), 1u) << "no word from the grab";
    EXPECT_EQ(outcomes.front(), Crossbar::GrabOutcome::kNoFrame);
    EXPECT_GE(waited, 2000) << "the grab gave up early";
  }
  Log().deliver = true;
  EXPECT_FALSE(std::filesystem::exists(path));
}
