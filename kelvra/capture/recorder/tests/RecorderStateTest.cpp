// The recorder's life as the application drives it: pre-roll, start, the two
// kinds of stop, restarts and writer failures, judged by what the writer was
// given and what the listeners heard on the UI thread.

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "analysis/audio/AudioStreamAnalyzer.h"
#include "analysis/video/VideoStreamAnalyzer.h"
#include "base/Clock.h"
#include "capture/recorder/tests/RecorderTestSupport.h"
#include "framework/property/Atom.h"
#include "framework/property/TypeIds.h"

namespace recordertest {
namespace {

using qd::ctrl::BufferQueue;

const std::string kNoWriter = "message 80004005 RecordWriter : No writer for this file format";
const std::string kDiskFull = "message 80004005 Cannot write the clip file: the disk is full.";

// One step of a scenario.
struct Step {
  enum Kind {
    kArm,          // ArmPreRoll
    kFeed,         // arg frames from the device
    kStart,        // StartRecord(arg, 0)
    kWaitStarted,  // until the worker has carried the start out
    kWaitWrites,   // until the writer has been given arg samples in all
    kStopQueued,   // Stop(false)
    kStopNow,      // Stop(true)
    kHold,         // the writer's next write waits...
    kWaitHeld,     // ...until the worker is in it...
    kRelease,      // ...and goes on
    kWaitFiles,    // until arg files are closed
    kWaitEnded,    // until the worker has ended
    kFailFrom,     // writes from the arg-th on fail
    kPreRollOff,   // EnablePreRollBuffer = false
  };
  Kind kind;
  int arg = 0;
};

// A contiguous run of frame tags written into one file.
struct Run {
  std::uint32_t first;
  std::uint32_t last;
};

struct Scenario {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> events;  // {n} stands for the n-th file's name
  std::vector<Run> files;
  int preRollAfter = -1;  // buffers held in the pre-roll at the end
  BufferQueue::State preRollState = BufferQueue::kOpen;
  bool workerRunning = true;
};

void PrintTo(const Scenario& s, std::ostream* out) { *out << s.name; }

std::string Expand(const std::string& text, const EventLog& log) {
  const std::size_t open = text.find('{');
  if (open == std::string::npos) return text;
  const int n = text[open + 1] - '0';
  const std::string name =
      n < static_cast<int>(log.startedNames.size()) ? BaseName(log.startedNames[n]) : "?";
  return text.substr(0, open) + name + text.substr(open + 3);
}

class RecorderScenarioTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(RecorderScenarioTest, WritesAndReports) {
  const Scenario& s = GetParam();
  RecorderRig rig;
  for (const Step& step : s.steps) {
    switch (step.kind) {
      case Step::kArm:
        rig.recorder->ArmPreRoll();
        break;
      case Step::kFeed:
        rig.Feed(step.arg);
        break;
      case Step::kStart:
        rig.recorder->StartRecord(step.arg, 0);
        break;
      case Step::kWaitStarted:
        ASSERT_TRUE(WaitFor([&] { return rig.recorder->GetWriteState() == Recorder::kRecording; }));
        break;
      case Step::kWaitWrites:
        ASSERT_TRUE(WaitFor([&] {
          std::lock_guard guard(rig.log.mutex);
          return rig.log.attempts >= step.arg;
        })) << "writes";
        break;
      case Step::kStopQueued:
        rig.recorder->Stop(false);
        break;
      case Step::kStopNow:
        rig.recorder->Stop(true);
        break;
      case Step::kHold:
        rig.log.HoldNextWrite();
        break;
      case Step::kWaitHeld:
        ASSERT_TRUE(rig.log.WaitHeld());
        break;
      case Step::kRelease:
        rig.log.Release();
        break;
      case Step::kWaitFiles:
        ASSERT_TRUE(WaitFor([&] { return rig.log.ClosedFiles() >= step.arg; })) << "files closed";
        ASSERT_TRUE(WaitFor([&] { return rig.recorder->GetWriteState() == Recorder::kIdle; }));
        break;
      case Step::kWaitEnded:
        ASSERT_TRUE(WaitFor([&] { return !rig.recorder->WorkerRunning(); })) << "worker still running";
        break;
      case Step::kFailFrom: {
        std::lock_guard guard(rig.log.mutex);
        rig.log.failFrom = step.arg;
        break;
      }
      case Step::kPreRollOff: {
        const std::uint32_t no = qd::property::kAtomFalse;
        rig.recorder->GetPropertySet()->SetProp(qd::property::kTypeBoolean, 0,
                                                QDGetAtom("EnablePreRollBuffer"), &no, 4);
        break;
      }
    }
  }

  std::vector<std::string> got = rig.Events();
  std::vector<std::string> want;
  for (const std::string& e : s.events) want.push_back(Expand(e, rig.events));
  EXPECT_EQ(got, want);

  if (s.preRollAfter >= 0) {
    EXPECT_EQ(rig.recorder->PreRollBuffers(), static_cast<std::uint32_t>(s.preRollAfter));
  }
  EXPECT_EQ(rig.recorder->PreRollState(), s.preRollState);
  EXPECT_EQ(rig.recorder->WorkerRunning(), s.workerRunning);

  std::lock_guard guard(rig.log.mutex);
  ASSERT_EQ(rig.log.files.size(), s.files.size());
  for (std::size_t f = 0; f < s.files.size(); ++f) {
    const auto& tags = rig.log.files[f].tags;
    ASSERT_FALSE(tags.empty()) << "file " << f;
    EXPECT_EQ(tags.front(), s.files[f].first) << "file " << f;
    EXPECT_EQ(tags.back(), s.files[f].last) << "file " << f;
    EXPECT_EQ(tags.size(), s.files[f].last - s.files[f].first + 1) << "file " << f << " has gaps or repeats";
    // Each sample is written with its own position as the sample time.
    for (std::size_t i = 0; i < tags.size(); ++i) {
      EXPECT_EQ(rig.log.files[f].times[i], static_cast<std::int64_t>(tags[i]) * kPalTicks);
    }
    EXPECT_TRUE(rig.log.files[f].closed);
  }
}

using K = Step::Kind;

// Scenarios read as the steps a user and a camera take, one line of steps
// after another.
// clang-format off
const Scenario kScenarios[] = {
    {"PreRollLeadsTheRecording",
     // 200 frames of 25 fps: the pre-roll keeps the last 4.96 s (124 frames)
     // and the recording starts with them.
     {{K::kArm}, {K::kFeed, 200}, {K::kStart, 1}, {K::kWaitWrites, 124}, {K::kStopQueued}, {K::kFeed, 1}, {K::kWaitFiles, 1}},
     {"started {0} queued=124", "finished {0} frames=125"},
     {{76, 200}},
     0},
    {"PreRollOffKeepsOnlyTheNewestFrame",
     {{K::kPreRollOff}, {K::kArm}, {K::kFeed, 30}, {K::kStart, 0}, {K::kWaitStarted}, {K::kFeed, 4}, {K::kWaitWrites, 5}, {K::kStopQueued}, {K::kFeed, 1},
      {K::kWaitFiles, 1}},
     {"started {0} queued=1", "finished {0} frames=6"},
     {{29, 34}},
     0},
    {"StopAfterQueuedWritesThemAndArmsAgain",
     // The writer is busy with frame 0 while 11 more wait; at the stop the
     // worker holds frame 1 and 10 are queued: all of them are written, then
     // the file closes and later frames gather in the pre-roll again.
     {{K::kArm}, {K::kFeed, 12}, {K::kHold}, {K::kStart, 0}, {K::kWaitHeld}, {K::kStopQueued}, {K::kRelease},
      {K::kWaitFiles, 1}, {K::kFeed, 5}},
     {"started {0} queued=12", "finished {0} frames=12"},
     {{0, 11}},
     5},
    {"ImmediateStopThenANewRecording",
     // The stop ends the file after the frame being written and ends the
     // worker; the next start makes a new worker that records.
     {{K::kArm}, {K::kFeed, 12}, {K::kHold}, {K::kStart, 0}, {K::kWaitHeld}, {K::kStopNow}, {K::kRelease},
      {K::kWaitEnded}, {K::kArm}, {K::kFeed, 3}, {K::kStart, 2}, {K::kWaitStarted}, {K::kFeed, 2}, {K::kWaitWrites, 6}, {K::kStopQueued}, {K::kFeed, 1},
      {K::kWaitFiles, 2}},
     {"started {0} queued=12", "finished {0} frames=1", "started {1} queued=3", "finished {1} frames=6"},
     {{0, 0}, {12, 17}},
     0},
    {"ImmediateStopWithoutPreRollThenRestart",
     // Without a new ArmPreRoll the restart records only what follows it.
     {{K::kArm}, {K::kFeed, 3}, {K::kHold}, {K::kStart, 0}, {K::kWaitHeld}, {K::kStopNow}, {K::kRelease},
      {K::kWaitEnded}, {K::kFeed, 4}, {K::kStart, 3}, {K::kFeed, 1}, {K::kWaitStarted}, {K::kFeed, 2},
      {K::kWaitWrites, 4}, {K::kStopQueued}, {K::kFeed, 1}, {K::kWaitFiles, 2}},
     {"started {0} queued=3", "finished {0} frames=1", "started {1} queued=1", "finished {1} frames=4"},
     {{0, 0}, {7, 10}},
     0,
     BufferQueue::kOpen},
    {"DiskFullIsReportedAndTheRecordingGoesOn",
     // Every failed write is reported; the file still finishes with the
     // frames that made it.
     {{K::kFailFrom, 3}, {K::kArm}, {K::kFeed, 6}, {K::kStart, 1}, {K::kWaitStarted}, {K::kFeed, 1}, {K::kWaitWrites, 7}, {K::kStopQueued}, {K::kFeed, 1},
      {K::kWaitFiles, 1}},
     {"started {0} queued=6", kDiskFull, kDiskFull, kDiskFull, kDiskFull, kDiskFull, "finished {0} frames=3"},
     {{0, 2}},
     0},
    {"FormatWithoutWriterIsReportedAndTheNextStartRecords",
     {{K::kArm}, {K::kFeed, 2}, {K::kStart, 7}, {K::kWaitEnded}, {K::kArm}, {K::kFeed, 2}, {K::kStart, 0},
      {K::kWaitWrites, 2}, {K::kStopQueued}, {K::kFeed, 1}, {K::kWaitFiles, 1}},
     {kNoWriter, "started {0} queued=2", "finished {0} frames=3"},
     {{2, 4}},
     0},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, RecorderScenarioTest, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace recordertest

namespace recordertest {
namespace {

// An immediate stop followed at once by a start, before or after the worker
// has carried the stop out: whichever comes first, the new recording runs
// and its file ends with the frame that carried the final stop.
TEST(RecorderRestartTest, StartRightAfterAnImmediateStopRecords) {
  RecorderRig rig;
  for (int round = 0; round < 30; ++round) {
    rig.recorder->ArmPreRoll();
    rig.Feed(2);
    rig.recorder->StartRecord(Recorder::kFormatAVIType1, 0);
    ASSERT_TRUE(WaitFor([&] { return rig.recorder->GetWriteState() == Recorder::kRecording; }));
    if (round % 2 == 1) rig.Feed(3);
    rig.recorder->Stop(true);
    rig.recorder->StartRecord(Recorder::kFormatAVIType2, 0);
    rig.Feed(3);
    // Every frame after the restart is written.
    const std::uint32_t fed = rig.next - 1;
    ASSERT_TRUE(WaitFor([&] {
      std::lock_guard guard(rig.log.mutex);
      return !rig.log.files.empty() && !rig.log.files.back().tags.empty() &&
             rig.log.files.back().tags.back() == fed;
    })) << "round "
        << round;
    rig.recorder->Stop(false);
    const std::uint32_t last = rig.next;
    rig.Feed(1);
    ASSERT_TRUE(WaitFor([&] {
      std::lock_guard guard(rig.log.mutex);
      return !rig.log.files.empty() && rig.log.files.back().closed && !rig.log.files.back().tags.empty() &&
             rig.log.files.back().tags.back() == last;
    })) << "round "
        << round;
    EXPECT_TRUE(rig.recorder->WorkerRunning());
    EXPECT_EQ(rig.log.ClosedFiles(), static_cast<int>(rig.log.files.size()));
  }
  for (const std::string& e : rig.Events()) EXPECT_EQ(e.rfind("message", 0), std::string::npos) << e;
}

// The record count is what still waits in the queue: a disk that keeps up
// brings it back to 0 (the program warns of a full memory buffer from it),
// however long the recording.
TEST(RecorderQueueTest, TheRecordCountIsWhatTheQueueStillHolds) {
  RecorderRig rig;
  rig.recorder->ArmPreRoll();
  rig.Feed(10);
  EXPECT_EQ(rig.recorder->PreRollFrames(), 10);
  rig.recorder->StartRecord(Recorder::kFormatAVIType2, 0);
  for (std::uint32_t fed : {10u, 15u, 40u}) {
    if (rig.next < fed) rig.Feed(static_cast<int>(fed - rig.next));
    ASSERT_TRUE(WaitFor([&] { return rig.recorder->BuffersTaken() >= fed; })) << fed;
    EXPECT_EQ(rig.recorder->RecordFrames(), 0) << "after " << fed << " frames written";
  }
  rig.recorder->Stop(true);
}

}  // namespace
}  // namespace recordertest

namespace recordertest {
namespace {

// A jump of more than two seconds in the device's time line between two
// written frames restarts the analyzers' time base there; a jump of exactly
// two seconds does not. A new file restarts it at the file's first frame.
TEST(RecorderAnalyzerTest, TimelineBreakRestartsTheChecks) {
  RecorderRig rig;
  auto* videoAnalyzer = new qd::ctrl::VideoStreamAnalyzer(nullptr);
  auto* audioAnalyzer = new qd::ctrl::AudioStreamAnalyzer(nullptr);
  rig.recorder->SetAnalyzers(videoAnalyzer, audioAnalyzer);
  // The recorder holds its own references from here on.
  videoAnalyzer->Release();
  auto& audio = *audioAnalyzer;
  std::vector<std::uint8_t> frame(RecorderRig::kFrameBytes, 0);
  int fed = 0;
  const auto feedAt = [&](std::int64_t position) {
    rig.device->Feed(frame.data(), frame.size(), position);
    ++fed;
    ASSERT_TRUE(WaitFor([&] {
      std::lock_guard guard(rig.log.mutex);
      return rig.log.attempts == fed;
    }));
  };
  constexpr std::int64_t kTwoSeconds = 508032000000;
  audio.ResetChecks(-1);
  rig.recorder->ArmPreRoll();
  rig.recorder->StartRecord(Recorder::kFormatAVIType2, 0);
  const std::int64_t start = 7 * kPalTicks;
  feedAt(start);
  EXPECT_EQ(audio.GetLatestPeakTime(), -start) << "the file started";
  feedAt(start + kPalTicks);
  feedAt(start + kPalTicks + kTwoSeconds);
  EXPECT_EQ(audio.GetLatestPeakTime(), -start) << "exactly two seconds is no break";
  const std::int64_t broken = start + 2 * kPalTicks + 2 * kTwoSeconds;
  feedAt(broken);
  EXPECT_EQ(audio.GetLatestPeakTime(), -broken);
  feedAt(broken - kTwoSeconds - 1);  // backwards counts as well
  EXPECT_EQ(audio.GetLatestPeakTime(), -(broken - kTwoSeconds - 1));
  rig.recorder->Shutdown();
  rig.recorder->SetAnalyzers(nullptr, nullptr);
  audioAnalyzer->Release();
}

// The video analyzer's moves of its time base, as the recorder makes them.
class BaseLog : public qd::ctrl::VideoStreamAnalyzer {
 public:
  BaseLog() : VideoStreamAnalyzer(nullptr) {}
  std::vector<std::int64_t> Bases() {
    std::lock_guard guard(mutex_);
    return bases_;
  }

 protected:
  ~BaseLog() override = default;
  void OnTimeBaseMoved(std::int64_t base) override {
    std::lock_guard guard(mutex_);
    bases_.push_back(base);
  }

 private:
  std::mutex mutex_;
  std::vector<std::int64_t> bases_;
};

// Each take's file moves the base once, to its first frame, however long
// ago the last take's frames were: moved twice, an alert running at the
// file's start would be counted from the base twice over.
TEST(RecorderAnalyzerTest, EachTakeMovesTheTimeBaseOnceToItsFirstFrame) {
  RecorderRig rig;
  auto* video = new BaseLog();
  rig.recorder->SetAnalyzers(video, nullptr);
  std::vector<std::uint8_t> frame(RecorderRig::kFrameBytes, 0);
  int fed = 0;
  const auto take = [&](std::int64_t first) {
    rig.recorder->ArmPreRoll();
    rig.recorder->StartRecord(Recorder::kFormatAVIType2, 0);
    for (int i = 0; i < 3; ++i) {
      rig.device->Feed(frame.data(), frame.size(), first + i * kPalTicks);
      ++fed;
      ASSERT_TRUE(WaitFor([&] {
        std::lock_guard guard(rig.log.mutex);
        return rig.log.attempts == fed;
      }));
    }
    rig.recorder->Stop(true);
  };
  const std::int64_t first = 7 * 25 * kPalTicks, second = 30 * 25 * kPalTicks;
  // The second start stands in for the stop, which the worker carries out
  // with the next frame.
  take(first);
  take(second);
  {
    std::lock_guard guard(rig.log.mutex);
    EXPECT_EQ(rig.log.files.size(), 2u);
  }
  EXPECT_EQ(video->Bases(), (std::vector<std::int64_t>{first, second}));
  rig.recorder->Shutdown();
  rig.recorder->SetAnalyzers(nullptr, nullptr);
  video->Release();
}

}  // namespace
}  // namespace recordertest

namespace recordertest {
namespace {

// A camera that goes quiet sends no frame to carry a stop out: once the
// queue has stayed empty for a while, either kind of stop closes the clip by
// itself, so the file gets its closing structures without another frame.
TEST(RecorderQuietCameraTest, StopClosesTheClipWithoutAnotherFrame) {
  for (const bool immediately : {false, true}) {
    SCOPED_TRACE(immediately ? "immediate stop" : "stop after the queued frames");
    base::ManualClock manualClock;
    base::ScopedClock scoped(manualClock);
    RecorderRig rig;
    rig.recorder->ArmPreRoll();
    rig.Feed(2);
    rig.recorder->StartRecord(Recorder::kFormatAVIType2, 0);
    rig.Feed(1);
    ASSERT_TRUE(WaitFor([&] {
      std::lock_guard guard(rig.log.mutex);
      return rig.log.attempts >= 3;
    }));
    ASSERT_TRUE(manualClock.WaitForPendingTimers(1)) << "the worker waits for the next frame";
    rig.recorder->Stop(immediately);
    EXPECT_EQ(rig.log.ClosedFiles(), 0) << "a stop waits a moment for frames still on their way";
    manualClock.Advance(1000000);
    ASSERT_TRUE(WaitFor([&] { return rig.log.ClosedFiles() == 1; })) << "the clip stays open";
    ASSERT_TRUE(WaitFor([&] { return rig.recorder->GetWriteState() == Recorder::kIdle; }));
    std::lock_guard guard(rig.log.mutex);
    ASSERT_EQ(rig.log.files.size(), 1u);
    EXPECT_EQ(rig.log.files[0].tags.size(), 3u);
  }
}

// Frames the camera could not hand over are the take's losses while it
// records, and those of the take being prepared before it starts. A stop
// ends the take with the frames queued then: what the camera loses while
// that queue drains to the disk belongs to no take, until the next start.
TEST(RecorderDropTest, FramesLostAfterAStopAreNoTakesLosses) {
  RecorderRig rig;
  rig.recorder->ArmPreRoll();
  rig.Feed(2);
  rig.recorder->FramesDropped(1);
  rig.recorder->StartRecord(Recorder::kFormatAVIType2, 0);
  rig.Feed(1);
  rig.recorder->FramesDropped(2);
  rig.recorder->Stop(false);
  rig.recorder->FramesDropped(5);
  DrainUi();
  EXPECT_EQ(rig.events.dropped, 3u);
  rig.recorder->StartRecord(Recorder::kFormatAVIType2, 0);
  rig.recorder->FramesDropped(4);
  rig.recorder->Stop(true);
  DrainUi();
  EXPECT_EQ(rig.events.dropped, 7u) << "the next take counts its own again";
}

}  // namespace
}  // namespace recordertest
