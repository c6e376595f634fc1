/*
 * Exercises a single video player from request to result. Requests made on the test's thread are
 * queued, run on a worker against a scripted plug-in that logs its calls, and come back as
 * messages on the player's station. A test usually scripts the plug-in's answers, makes its
 * requests and then compares the player's getters, the plug-in's log and the messages heard.
 * Holding a gate keeps the worker busy while requests pile up behind it, which shows which of them
 * are merged, cancelled or dropped. The player learns from the plug-in's position answers whether
 * the module still runs, and its idle pass changes the state accordingly, so many tests script a
 * position and then run Idle() on the worker.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Hookwell/CallbackInstanceID.h"
#include "Hookwell/TimelineSuiteObject.h"
#include "KWBMessaging/Station.h"
#include "PatternSegments.h"
#include "PlayModuleThreadQueue.h"
#include "PlayerHost.h"
#include "PlayerMessages.h"
#include "Tapewell/MediaManager.h"
#include "VideoPlayer.h"
#include "WorkerPause.h"
#include "base/Clock.h"
#include "base/UiQueue.h"
#include "registry/Store.h"
#include "yulmediatypes/OpenTime.h"

namespace {

using playstage_test::FunctionCall;
using playstage_test::Gate;
using playstage_test::InstalledPlayer;
using playstage_test::PlayerHost;
using playstage_test::StartGate;
using playstage_test::StationLog;
using playstage_test::TimelineSegments;
using QV::VideoPlayer;

// Has to be the id of the installed plug-in's module; CreationDrivesTheModuleOnTheWorkerThread
// uses a fresh id to get the failing case.
const yulcore::utility::Guid kLoggingPlayerID(*com::GUID::FromString("6C0A3E5B-7A9D-4E1F-9C3B-2D8E4F6A1B70"));

// Fixture with one player that is made but not yet created, since some tests look at what happens
// before or instead of a creation. Tests create it themselves or through CreateAndActivate().
class VideoPlayers : public PlayerHost {
 protected:
  void SetUp() override {
    PlayerHost::SetUp();
    player_ = std::make_unique<InstalledPlayer>(PluginPath("video.cvm"));
    StartHost();
    video_ = VideoPlayer::Make();
    KWB::StationUtils::AddListener(video_->GetStationID(), &log_);
  }
  void TearDown() override {
    if (video_) {
      // Closed while the listener and the host are still there. A test may have closed the player
      // already, as a second close does nothing.
      video_->QueueClose();
      Flush();
      KWB::StationUtils::RemoveListener(video_->GetStationID(), &log_);
      video_.Reset();
    }
    // Delivers what is left after the listener has gone, so that nothing queued here turns up in
    // the next test.
    base::UiQueue::Get().Drain();
    PlayerHost::TearDown();
  }

  static void Flush() { QV::PlayModuleThreadQueue::Instance()->Flush(); }
  // Comes back once the body has run, so a body may capture the test's locals by reference. Calls
  // such as Idle() go through here to run on the thread the player's work belongs to.
  void OnWorker(std::function<void()> body) {
    QV::PlayModuleThreadQueue::Instance()->Enqueue(std::make_shared<FunctionCall>(std::move(body)));
    Flush();
  }
  // The messages delivered since the last look.
  std::vector<std::string> Heard() {
    // The worker comes first, because it is the work that posts the messages; draining before it
    // would miss them.
    Flush();
    base::UiQueue::Get().Drain();
    return std::exchange(log_.entries, {});
  }
  // The sizes and project values shared by the tests; the checks of the instance record rely on
  // the width of 720.
  QV::VideoPlayerCreation Creation() const {
    QV::VideoPlayerCreation creation;
    creation.playerModuleID = kLoggingPlayerID;
    creation.durationFrames = 250;
    creation.right = 720;
    creation.bottom = 576;
    creation.projectFirst = 3;
    creation.projectSecond = 4;
    return creation;
  }
  void CreateAndActivate() {
    // A failed ASSERT leaves this helper but not the calling test, which then goes on with a
    // player that was not created.
    ASSERT_EQ(video_->CreateSynchronous(Creation()), 0);
    video_->QueueActivate();
    // Throws away the messages of creation and activation, so that a test's first look starts
    // empty.
    Heard();
  }
  // Reads the plug-in's log from its start, in call order. The entries add up over a test, which
  // is why several tests note a count first and compare the difference.
  std::vector<LPlayCall> Calls(int selector) const {
    std::vector<LPlayCall> found;
    LPlayCall call{};
    for (int i = 0; player_->Get<LPlayLogEntryFunc>("LPlayLogEntry")(i, &call) != 0; ++i)
      if (call.selector == selector) found.push_back(call);
    return found;
  }
  std::vector<int> Selectors() const {
    std::vector<int> found;
    LPlayCall call{};
    for (int i = 0; player_->Get<LPlayLogEntryFunc>("LPlayLogEntry")(i, &call) != 0; ++i)
      found.push_back(call.selector);
    return found;
  }
  // Sets what the module answers from now on when asked for its position. Status 1 means that it
  // runs and 0 that it has stopped, and the answer stays in force for later idle passes until it
  // is set again.
  void AnswerPosition(std::int64_t position, std::int32_t status) {
    PlayPositionAnswer answer{position, status};
    player_->Get<LPlaySetRecordFunc>("LPlaySetRecord")(playmod_GetPos, &answer, sizeof answer);
  }
  // The answer holds for each later call of that selector, not just the next one, so tests set it
  // back before they need a success.
  void Answer(int selector, std::int32_t answer) {
    player_->Get<LPlaySetAnswerFunc>("LPlaySetAnswer")(selector, answer);
  }

  // Replaces the test player by one whose module reads display-state records.
  void UseDisplayStatePlayer() { UsePlayerWithCapabilities(1u << 21, "states.cvm"); }
  // Replaces the test player by one whose module has the capability bits given.
  void UsePlayerWithCapabilities(std::uint32_t bits, const std::string& file) {
    PlayFormatRecord format;
    // Cleared first, so that fields not set below reach the host as zero.
    std::memset(&format, 0, sizeof format);
    format.formatType = PM_CODE_WILDCARD;
    format.formatSubtype = PM_CODE_WILDCARD;
    format.formatFlags = PM_FORMAT_SELECTABLE;
    format.formatVersion = 700;
    format.capabilityBits = bits;
    // The host has to be down while the plug-in is exchanged. Its plug-in cache is deleted too,
    // since it describes the former module and the restarted host could otherwise go by that.
    StopHost();
    registry::Store::DeleteKey(registry::Hive::kCurrentUser, QV::Hookwell::kPluginCacheKey);
    auto states = std::make_unique<InstalledPlayer>(PluginPath(file));
    // Both files offer the same module id, so the old one has to go before the host looks again.
    std::filesystem::remove(player_->Path());
    player_ = std::move(states);
    // Set before the start, so that the host already finds the new capability bits when it first
    // asks the module.
    player_->Get<LPlaySetFormatsFunc>("LPlaySetFormats")(&format, 1, 1);
    StartHost();
  }

  std::unique_ptr<InstalledPlayer> player_;
  KWB::InterfaceRef<VideoPlayer> video_;
  StationLog log_;
};

TEST_F(VideoPlayers, CreationOnAStoppedQueueAnswersAtOnce) {
  QV::playstage::Shutdown();
  // With the queue stopped no worker would run the creation, so the call has to answer by itself
  // instead of waiting.
  EXPECT_EQ(video_->CreateSynchronous(Creation()), -1);
  EXPECT_FALSE(video_->IsCreated());
  // The queue has to work again for TearDown(), which queues a close and flushes.
  QV::playstage::Initialize();
}

TEST_F(VideoPlayers, CreationDroppedByTheQueueAnswersMinusOne) {
  auto queue = QV::PlayModuleThreadQueue::Instance();
  Gate gate;
  gate.Hold();
  // Starts as the success value, so that the -1 checked below can only come from the call.
  std::int32_t result = 0;
  // On its own thread because the call blocks until its work has been run or dropped.
  std::thread creator([&] { result = video_->CreateSynchronous(Creation()); });
  while (queue->Pending() == 0) std::this_thread::yield();
  // Also on its own thread: the shutdown cannot finish while the gate holds the worker. The gate
  // opens only after the queue reports that it is stopped, so the creation is still pending then
  // and gets dropped.
  std::thread stopper([&] { queue->Shutdown(); });
  while (!queue->IsStopped()) std::this_thread::yield();
  gate.Open();
  stopper.join();
  creator.join();
  EXPECT_EQ(result, -1);
  // No instance was asked for, which tells a dropped creation from one that ran and failed.
  EXPECT_EQ(player_->CallsOf(playmod_NewInstance), 0);
  QV::PlayModuleThreadQueue::Restart();
}

TEST_F(VideoPlayers, CreationDrivesTheModuleOnTheWorkerThread) {
  auto creation = Creation();
  creation.playerModuleID = yulcore::utility::Guid::CreateUnique();
  // No module has the fresh id. The failure leaves the player uncreated but usable, as the
  // creation right after it shows.
  EXPECT_EQ(video_->CreateSynchronous(creation), -1);
  EXPECT_FALSE(video_->IsCreated());
  EXPECT_EQ(video_->CreateSynchronous(Creation()), 0);
  EXPECT_TRUE(video_->IsCreated());
  const std::vector<int> expected{playmod_NewInstance, playmod_PushProjectSettings, playmod_SetQuality,
                                  playmod_NegotiateFrameSize, playmod_GetFilePrefsSummary};
  std::vector<int> selectors = Selectors();
  // The plug-in has already logged calls from the host's start; they are cut off so that the
  // comparison begins with the creation.
  selectors.erase(selectors.begin(),
                  std::find(selectors.begin(), selectors.end(), static_cast<int>(playmod_NewInstance)));
  EXPECT_EQ(selectors, expected);
  EXPECT_NE(Calls(playmod_NewInstance).at(0).thread, static_cast<std::uint64_t>(pthread_self()));
  PlayInstanceRecord record;
  std::memcpy(&record, Calls(playmod_NewInstance).at(0).record, sizeof record);
  // The first width is half of the creation's 720, and the second is the full one.
  EXPECT_EQ(record.width, 360);
  EXPECT_EQ(record.secondWidth, 720);
  // The module gets the id under which the player can be looked up, and the lookup works as long
  // as the player is open.
  EXPECT_EQ(record.callbackID, video_->GetCallbackInstanceID());
  EXPECT_TRUE(QV::GetRefFromCallbackInstanceID(video_->GetCallbackInstanceID()));
  // The player is gone from the callback ids once closed; a second close does nothing.
  const std::int32_t id = video_->GetCallbackInstanceID();
  video_->QueueClose();
  video_->QueueClose();
  Flush();
  EXPECT_FALSE(QV::GetRefFromCallbackInstanceID(id));
  EXPECT_EQ(Calls(playmod_DisposeInstance).size(), 1u);
}

TEST_F(VideoPlayers, ActivationIsAnnouncedOnceAndRetriedWithoutRecord) {
  // Shared between the test and the queued work, which sets finished when it is through, even if
  // it had nothing to do.
  auto done = std::make_shared<QV::StopResultBlock>();
  ASSERT_EQ(video_->CreateSynchronous(Creation()), 0);
  EXPECT_EQ(Heard(), std::vector<std::string>{"quality 1"});  // the creation applies the output quality
  video_->QueueDeactivate(2, done);                           // never activated: only the signal
  EXPECT_EQ(Heard(), std::vector<std::string>{});
  EXPECT_TRUE(done->finished);
  EXPECT_TRUE(Calls(playmod_SetActive).empty());

  // Stands for a module that refuses the record, and the answer stays in force for the retry as
  // well.
  Answer(playmod_SetActive, 5);
  video_->QueueActivate();
  video_->QueueActivate();
  EXPECT_EQ(Heard(), std::vector<std::string>{"activated"});
  auto calls = Calls(playmod_SetActive);
  // Two requests and two calls, but not one each: the first request makes the call and its retry,
  // and the second finds the player active and makes none. The player counts as activated although
  // the retry was answered with 5 too.
  ASSERT_EQ(calls.size(), 2u);
  PlayActivationRecord record;
  std::memcpy(&record, calls[0].record, sizeof record);
  EXPECT_EQ(record.activate, 1);
  EXPECT_EQ(calls[1].param2, 0);  // the retry without record

  // Back to success, so that the deactivation needs no retry and the last logged call is the one
  // with the record.
  Answer(playmod_SetActive, 0);
  done = std::make_shared<QV::StopResultBlock>();
  video_->QueueDeactivate(2, done);
  EXPECT_EQ(Heard(), std::vector<std::string>{"deactivated"});
  EXPECT_TRUE(done->finished);
  calls = Calls(playmod_SetActive);
  std::memcpy(&record, calls.back().record, sizeof record);
  EXPECT_EQ(record.activate, 0);
  EXPECT_EQ(record.mode, 2);
}

TEST_F(VideoPlayers, PlaybackMovesThroughPrerollPlayingAndStop) {
  CreateAndActivate();
  // Starts at 100 within the stretch from 50 to 500, looped and at double speed; the record
  // checked below carries the same values under their own names.
  video_->QueueStartPlayback(100, 50, 500, true, 2.0f);
  Flush();
  EXPECT_EQ(video_->GetState(), VideoPlayer::kPrerollingToPlay);
  EXPECT_EQ(video_->GetTransportState(), 1);
  // The position announced here is the requested start, before the module has reported one.
  EXPECT_EQ(Heard(), (std::vector<std::string>{"prerolling", "position 100/100 kind 1"}));
  PlayStartRecord start;
  std::memcpy(&start, Calls(playmod_Play).at(0).record, sizeof start);
  EXPECT_EQ(std::int64_t{start.inPoint}, 50);
  EXPECT_EQ(std::int64_t{start.outPoint}, 500);
  EXPECT_EQ(std::int64_t{start.start}, 100);
  EXPECT_EQ(start.loop, 1);
  EXPECT_EQ(start.speed, 2.0f);
  EXPECT_EQ(Calls(playmod_Preroll).size(), 1u);

  AnswerPosition(120, 1);  // the module runs
  // The state changes in the idle pass, not when the module starts to run; until then the player
  // is still prerolling.
  OnWorker([&] { video_->Idle(); });
  EXPECT_EQ(video_->GetState(), VideoPlayer::kPlaying);
  EXPECT_EQ(Heard(), (std::vector<std::string>{"position 120/120 kind 1", "complete", "playing"}));

  AnswerPosition(130, 0);  // and stops
  video_->QueueStop();
  Flush();
  EXPECT_EQ(video_->GetState(), VideoPlayer::kStopped);
  // The stop also puts the speed back from 2 to normal, so it does not carry over to the next
  // start.
  EXPECT_EQ(video_->GetSpeed(), 1.0f);
  EXPECT_EQ(Heard(), (std::vector<std::string>{"position 130/130 kind 5", "stopped"}));
  EXPECT_EQ(Calls(playmod_Stop).size(), 1u);
}

TEST_F(VideoPlayers, FailedStartsEndStopped) {
  CreateAndActivate();
  // The plug-in's answers to the preroll and the play call, the messages expected, and how often
  // play is reached.
  struct Case {
    std::int32_t preroll, play;
    bool record;
    std::vector<std::string> heard;
    std::size_t plays;
  };
  // An 18 means that the module cannot record: from the preroll it ends the start before play is
  // called, from play itself after one call. The last row fails in the preroll of a plain playback
  // and just ends stopped.
  const std::vector<Case> cases{
      {9, 0, false, {"prerolling", "position 10/10 kind 1"}, 1},  // unsupported preroll still plays
      {18, 0, true, {"prerolling", "position 20/20 kind 1", "cannot record", "stopped"}, 0},
      {0, 18, true, {"prerolling", "position 30/30 kind 1", "cannot record", "stopped"}, 1},
      {2, 0, false, {"prerolling", "position 40/40 kind 1", "stopped"}, 0},
  };
  std::int64_t at = 0;
  for (const Case& c : cases) {
    // Each row starts 10 further on, because a position broadcast that repeats the displayed time
    // and kind of the one before is dropped and would be missing from the messages.
    at += 10;
    // Packs both answers into one number: 1800 is the failing preroll and 18 the failing play.
    SCOPED_TRACE(c.preroll * 100 + c.play);
    const std::size_t playsBefore = Calls(playmod_Play).size();
    Answer(playmod_Preroll, c.preroll);
    Answer(playmod_Play, c.play);
    AnswerPosition(-1, 0);
    if (c.record)
      video_->QueueStartRecord(at, 100);
    else
      video_->QueueStartPlayback(at, 0, 100, false, 1.0f);
    Flush();
    EXPECT_EQ(Heard(), c.heard);
    EXPECT_EQ(Calls(playmod_Play).size() - playsBefore, c.plays);
    // The first row leaves the player prerolling; the stop and the look at the messages give the
    // next row a clean start.
    video_->QueueStop();
    Heard();
  }
}

TEST_F(VideoPlayers, SpeedIsClampedAndIgnoredWhileRecording) {
  CreateAndActivate();
  struct Case {
    float asked, kept;
  };
  // The order counts: 10 is cut to 4 and -7.5 to -4, and the 0 is ignored, so the -4 of the row
  // before it stays.
  for (const Case c : {Case{10.0f, 4.0f}, Case{-7.5f, -4.0f}, Case{0.0f, -4.0f}, Case{0.5f, 0.5f}}) {
    video_->QueueChangePlaybackSpeed(c.asked);
    Flush();
    EXPECT_EQ(video_->GetSpeed(), c.kept) << c.asked;
  }
  EXPECT_EQ(Calls(playmod_SetPlaybackSpeed).size(), 3u);  // 0 is not sent
  video_->QueueStartRecord(0, 100);
  Flush();
  video_->QueueChangePlaybackSpeed(2.0f);
  Flush();
  // Recording runs at normal speed, so the 0.5 set before is gone, and the request for 2 neither
  // changes the speed nor reaches the module.
  EXPECT_EQ(video_->GetSpeed(), 1.0f);
  EXPECT_EQ(Calls(playmod_SetPlaybackSpeed).size(), 3u);
}

TEST_F(VideoPlayers, PendingStepsMergeAndAStepHoldEndsAfterTwoSeconds) {
  // Installed before the player does anything, so that the step hold is timed by this clock.
  base::ManualClock clock;
  base::ScopedClock installed(clock);
  CreateAndActivate();
  AnswerPosition(0, 0);
  video_->RequestStep(-1000);  // never below zero
  // Run by itself, so that this step is the first logged call and the merged one below the second.
  Flush();
  EXPECT_EQ(video_->GetRequestedPosition(), 0);
  Gate gate;
  // Keeps the three steps waiting together; with a free worker they could run one by one.
  gate.Hold();
  video_->RequestStep(100);
  video_->RequestStep(-300);
  video_->RequestStep(500);
  gate.Open();
  Flush();
  const auto steps = Calls(playmod_Step);
  ASSERT_EQ(steps.size(), 2u);
  // The two sides count differently. The worker adds up 100 - 300 + 500 = 300. The request side
  // stops at zero on the way: 0 + 100 = 100, then 100 - 300 becomes 0, then 0 + 500 = 500.
  std::int64_t delta = 0;
  std::memcpy(&delta, steps[1].record, sizeof delta);
  EXPECT_EQ(delta, 300);                           // the worker sums the deltas as asked
  EXPECT_EQ(video_->GetRequestedPosition(), 500);  // the request side never goes below zero
  EXPECT_EQ(video_->GetState(), VideoPlayer::kStepHold);
  // Clears the messages of the steps, so that the first one heard later belongs to the end of the
  // hold.
  Heard();
  // One microsecond short of the hold, where an idle pass must still leave the state alone; the
  // one added below ends it.
  clock.Advance(VideoPlayer::kStepHoldMicroseconds - 1);
  OnWorker([&] { video_->Idle(); });
  EXPECT_EQ(video_->GetState(), VideoPlayer::kStepHold);
  clock.Advance(1);
  OnWorker([&] { video_->Idle(); });
  EXPECT_EQ(video_->GetState(), VideoPlayer::kStopped);
  const auto heard = Heard();
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.front(), "stopped scrubbing");
  EXPECT_EQ(Calls(playmod_EndScrub).size(), 1u);
}

TEST_F(VideoPlayers, StepWhilePlayingStopsFirstAndMovesNothingOnTheRequestSide) {
  CreateAndActivate();
  video_->QueueStartPlayback(100, 0, 1000, false, 1.0f);
  AnswerPosition(150, 1);
  // Brings the player to playing at 150; without the idle pass the step would meet a prerolling
  // player.
  OnWorker([&] { video_->Idle(); });
  ASSERT_EQ(video_->GetState(), VideoPlayer::kPlaying);
  Heard();
  Gate gate;
  gate.Hold();
  video_->RequestStep(25);
  // Still 150 and not 175, because a step made while playing stops the player instead of moving
  // it.
  EXPECT_EQ(video_->GetRequestedPosition(), 150);
  // Changed while the gate is held, so that the stop the step brings about finds a module that has
  // stopped.
  AnswerPosition(150, 0);
  gate.Open();
  Flush();
  EXPECT_EQ(Calls(playmod_Stop).size(), 1u);
  EXPECT_EQ(video_->GetState(), VideoPlayer::kStepHold);
  // Starts at -1, so that the 0 expected below must have come from the logged record.
  std::int64_t delta = -1;
  std::memcpy(&delta, Calls(playmod_Step).at(0).record, sizeof delta);
  EXPECT_EQ(delta, 0);
}

TEST_F(VideoPlayers, StopCancelsThePendingStartOfItsOwnPlayerOnly) {
  CreateAndActivate();
  auto other = VideoPlayer::Make();
  Gate gate;
  gate.Hold();
  video_->QueueStartPlayback(0, 0, 100, false, 1.0f);
  other->QueueStartPlayback(0, 0, 100, false, 1.0f);  // not created: does nothing when run
  // Queued behind the start and yet ahead of it in effect: the start is taken out, so the module
  // sees no preroll.
  video_->QueueStop();
  gate.Open();
  Flush();
  EXPECT_TRUE(Calls(playmod_Preroll).empty());
  EXPECT_EQ(video_->GetState(), VideoPlayer::kStopped);
  // The stop of a stopped player still says so.
  EXPECT_EQ(Heard(), std::vector<std::string>{"stopped"});
}

TEST_F(VideoPlayers, ScrubbingAndItsEnd) {
  CreateAndActivate();
  video_->QueueEnterScrubMode();
  // The second request finds the player scrubbing already and makes no further call to the module.
  video_->QueueEnterScrubMode();
  Flush();
  EXPECT_EQ(video_->GetState(), VideoPlayer::kScrubbing);
  EXPECT_EQ(Calls(playmod_StartScrub).size(), 1u);
  // While scrubbing the idle pass broadcasts the state; the stop then says
  // the player was scrubbing.
  AnswerPosition(40, 0);
  video_->RequestPosition(40);
  Flush();
  video_->QueueStop();
  Flush();
  // Nothing was heard since the entry, so its message is still there: the first scrubbing is the
  // entry's, the second comes from the idle pass after the position, and the last two are the
  // stop's.
  EXPECT_EQ(Heard(), (std::vector<std::string>{"scrubbing", "position 40/40 kind 3", "scrubbing",
                                               "stopped scrubbing", "stopped after scrubbing"}));
}

TEST_F(VideoPlayers, PositionBroadcastsDropRepeatsAndWaitForAcknowledgement) {
  CreateAndActivate();
  OnWorker([&] {
    // The first value is the position and the second the displayed time. The next call moves the
    // position to 11 but shows 20 again with the same kind, so it is dropped.
    video_->BroadcastPosition(10, 20, 5, true);
    video_->BroadcastPosition(11, 20, 5, true);  // same displayed time and kind
    video_->BroadcastPosition(11, 20, 1, true);  // another kind
  });
  EXPECT_EQ(Heard(), (std::vector<std::string>{"position 10/20 kind 5", "position 11/20 kind 1"}));
  video_->QueueStartPlayback(0, 0, 1000, false, 1.0f);
  Flush();
  Heard();
  OnWorker([&] {
    // This one goes out and then waits for its acknowledgement. The ten that follow, 2 to 11, meet
    // it still unacknowledged and are counted as skipped.
    video_->BroadcastPosition(1, 1, 1, false);
    for (int i = 2; i <= 11; ++i) video_->BroadcastPosition(i, i, 1, false);
  });
  EXPECT_EQ(video_->PositionsSkipped(), 10);
  EXPECT_EQ(Heard(), (std::vector<std::string>{"position 1/1 kind 1", "complete"}));
  // Has to be done by hand because the test uses the player without a proxy, which would
  // acknowledge on delivery.
  video_->AcknowledgePosition();
  OnWorker([&] { video_->BroadcastPosition(12, 12, 1, false); });
  EXPECT_EQ(Heard(), (std::vector<std::string>{"position 12/12 kind 1", "complete"}));
}

TEST_F(VideoPlayers, SettingsQueuedBehindABusyWorkerApplyTheLastValueOnce) {
  CreateAndActivate();
  // The creation has already set a quality, so the check further down expects just one call on top
  // of this count.
  const int before = player_->CallsOf(playmod_SetQuality);
  Gate gate;
  gate.Hold();
  video_->QueueSetOutputQuality(2);
  video_->QueueSetOutputQuality(1);
  video_->QueueSetOutputQuality(0);
  gate.Open();
  EXPECT_EQ(Heard(), std::vector<std::string>{"quality 0"});
  EXPECT_EQ(video_->GetOutputQuality(), 0);
  const auto calls = Calls(playmod_SetQuality);
  ASSERT_EQ(static_cast<int>(calls.size()), before + 1);
  EXPECT_EQ(calls.back().param2, 3);  // quality 0 is the module's 3
  struct Case {
    // The value asked for and the one the module gets: 1 goes out as 2 and 4 as 5, while 5 and 0,
    // just outside that range, go out as 1.
    std::int32_t resolution, sent;
  };
  for (const Case c : {Case{1, 2}, Case{4, 5}, Case{5, 1}, Case{0, 1}}) {
    video_->QueueSetFractionalResolution(c.resolution);
    // The message names the value as it was asked for, even where the module gets a substitute.
    EXPECT_EQ(Heard(), std::vector<std::string>{"resolution " + std::to_string(c.resolution)});
    EXPECT_EQ(Calls(playmod_SetFractionalResolution).back().param2, c.sent) << c.resolution;
  }
  // Output qualities 0, 1 and 2 are the module's 3, 2 and 1; any other is 1.
  for (const Case c : {Case{1, 2}, Case{2, 1}, Case{0, 3}, Case{7, 1}}) {
    // The rows reuse the struct above, so the field called resolution holds a quality here.
    video_->QueueSetOutputQuality(c.resolution);
    EXPECT_EQ(Heard(), std::vector<std::string>{"quality " + std::to_string(c.resolution)});
    EXPECT_EQ(Calls(playmod_SetQuality).back().param2, c.sent) << c.resolution;
  }
}

TEST_F(VideoPlayers, ModulesThatReadDisplayStateGetRecordsInsteadOfAQuality) {
  // The player made in SetUp() has not been created yet, so it can still be given the exchanged
  // module.
  UseDisplayStatePlayer();
  ASSERT_EQ(video_->CreateSynchronous(Creation()), 0);
  video_->QueueSetOutputQuality(0);
  Flush();
  const auto calls = Calls(playmod_SetDisplayStateProperties);
  ASSERT_EQ(calls.size(), 6u);  // at creation and now, kinds 1, 3 and 5 each
  // The first fields 1, 2 and 0 belong to the host's kinds 1, 3 and 5. Three records came with the
  // creation, so the new ones start at index 3.
  const PlayDisplayStateRecord expected[] = {{1, 2, 0, 0, 1}, {2, 2, 0, 0, 1}, {0, 2, 0, 0, 1}};
  for (std::size_t i = 0; i < 3; ++i) {
    PlayDisplayStateRecord record;
    std::memcpy(&record, calls[3 + i].record, sizeof record);
    EXPECT_EQ(std::memcmp(&record, &expected[i], sizeof record), 0) << i;
  }
  // Not even the creation sends such a module a quality; the states take its place.
  EXPECT_EQ(player_->CallsOf(playmod_SetQuality), 0);
}

TEST_F(VideoPlayers, AWindowChangeWhilePlayingStopsThePlayer) {
  CreateAndActivate();
  // The address of a plain integer serves as the window, since the checks are about which window
  // it is and not what it shows.
  int window = 0;
  video_->QueueSetDisplay(&window, 0, 0, 720, 576);
  EXPECT_EQ(Heard(), std::vector<std::string>{"display none -> window"});
  PlayDisplayRecord record;
  std::memcpy(&record, Calls(playmod_SetDisplay).back().record, sizeof record);
  EXPECT_EQ(record.window, &window);
  EXPECT_EQ(record.width, 720);
  EXPECT_EQ(player_->CallsOf(playmod_Update), 1);  // display type 8: the module draws
  video_->QueueStartPlayback(0, 0, 100, false, 1.0f);
  AnswerPosition(-1, 0);
  // Also flushes, so the playback has really begun before the size change is queued.
  Heard();
  video_->QueueSetDisplay(&window, 0, 0, 360, 288);  // the same window: playback goes on
  Flush();
  EXPECT_EQ(video_->GetState(), VideoPlayer::kPrerollingToPlay);
  // A second address counts as another window, which is what stops the player, unlike the new size
  // alone.
  int other = 0;
  video_->QueueSetDisplay(&other, 0, 0, 360, 288);
  Flush();
  EXPECT_EQ(video_->GetState(), VideoPlayer::kStopped);
  const auto heard = Heard();
  EXPECT_NE(std::find(heard.begin(), heard.end(), "stopped"), heard.end());
  // The display change is announced last, after the player has stopped.
  EXPECT_EQ(heard.back(), "display window -> window");
}

TEST_F(VideoPlayers, ViewDisplayAndHostStatesRunOnTheWorkerWhileTheCallerWaits) {
  UseDisplayStatePlayer();
  ASSERT_EQ(video_->CreateSynchronous(Creation()), 0);
  Heard();
  // The creation has sent its states already, so the checks count from here. Of the two states
  // passed below, only the changed one may add a call.
  const int statesBefore = player_->CallsOf(playmod_SetDisplayStateProperties);
  int window = 0;
  // Kind 1 as the creation left it, kind 3 changed.
  video_->SetViewDisplayAndStateProperties({0, 0, 1, 1}, &window, {0, 0, 720, 576},
                                           {{1, {1, 1, 0, 2}}, {3, {3, 1, 2, 4}}});
  // Done by the time the call returns, and on the worker's thread.
  EXPECT_EQ(player_->CallsOf(playmod_SetDisplayStateProperties), statesBefore + 1);
  const auto displays = Calls(playmod_SetDisplay);
  ASSERT_FALSE(displays.empty());
  // The call waited for its result but did not do the work itself: the thread logged by the
  // plug-in is not the test's.
  EXPECT_NE(displays.back().thread, static_cast<std::uint64_t>(pthread_self()));
  EXPECT_EQ(player_->CallsOf(playmod_SetView), 0);  // the view did not change
  EXPECT_EQ(Heard(), std::vector<std::string>{"display none -> window"});
  // The host supplies the states now: a new view leaves the quality alone.
  video_->QueueSetView(0.25f, 0.25f, 0.75f, 0.75f);
  Flush();
  EXPECT_EQ(player_->CallsOf(playmod_SetView), 1);
  EXPECT_EQ(player_->CallsOf(playmod_SetDisplayStateProperties), statesBefore + 1);
}

TEST_F(VideoPlayers, DisplayTypeTenPlaysAsEightAndComesBackOnlyAfterPlayback) {
  CreateAndActivate();
  // Lists the types as the module got them. Its numbers differ from the host's: the host's 10 is 9
  // there, and the host's 8 is 10.
  auto types = [&] {
    std::vector<int> sent;
    for (const LPlayCall& call : Calls(playmod_SetVideoDisplayType)) {
      PlayVideoDisplayTypeRecord record;
      std::memcpy(&record, call.record, sizeof record);
      sent.push_back(record.type);
    }
    return sent;
  };
  video_->QueueSetVideoDisplayType(10, 0.0f, 0);
  Flush();
  EXPECT_EQ(types(), std::vector<int>{9});  // host type 10 is the module's 9
  AnswerPosition(-1, 0);
  video_->QueueStartPlayback(0, 0, 100, false, 1.0f);
  Flush();
  video_->QueueStop();
  Flush();
  // The start sent 8 (the module's 10); the stop from prerolling sent 10 (9) back.
  EXPECT_EQ(types(), (std::vector<int>{9, 10, 9}));
  // The module has to answer that it runs, or the idle pass below would not bring the player to
  // recording.
  AnswerPosition(50, 1);
  video_->QueueStartRecord(0, 100);
  OnWorker([&] { video_->Idle(); });
  ASSERT_EQ(video_->GetState(), VideoPlayer::kRecording);
  // The recording's start added the second 10 to the list; this stop adds nothing, so the player
  // stays at host type 8.
  video_->QueueStop();
  Flush();
  EXPECT_EQ(types(), (std::vector<int>{9, 10, 9, 10}));  // no 10 after recording
}

TEST_F(VideoPlayers, UnsupportedDisplayTypesFallBackToTheHostsDrawing) {
  CreateAndActivate();
  Answer(playmod_SetVideoDisplayType, playmod_Unsupported);
  video_->QueueSetVideoDisplayType(3, 0.0f, 0);
  Flush();
  const auto calls = Calls(playmod_SetVideoDisplayType);
  // One call for the type asked for and one for the fallback. The fallback is answered as
  // unsupported too, and there is no third attempt.
  ASSERT_EQ(calls.size(), 2u);
  PlayVideoDisplayTypeRecord record;
  std::memcpy(&record, calls[1].record, sizeof record);
  EXPECT_EQ(record.type, 8);  // host type 9
}

TEST_F(VideoPlayers, APlayedEditReturnsToItsReturnPosition) {
  CreateAndActivate();
  AnswerPosition(120, 1);
  // The fourth argument, 500, is the return position; it lies outside the stretch from 100 to 200,
  // so it cannot be confused with where playback ended.
  video_->QueueStartPlayEdit(100, 100, 200, 500, false, 1.0f);
  OnWorker([&] { video_->Idle(); });
  ASSERT_EQ(video_->GetState(), VideoPlayer::kPlaying);
  AnswerPosition(200, 0);  // the edit has played: the module stops by itself
  // No stop was requested: the idle pass finds the module stopped and ends the playback itself.
  OnWorker([&] { video_->Idle(); });
  EXPECT_EQ(video_->GetState(), VideoPlayer::kStopped);
  const auto positions = Calls(playmod_SetPos);
  // A single call, so the return is the one time the position was set; the start did not set it.
  ASSERT_EQ(positions.size(), 1u);
  std::int64_t ticks = 0;
  std::memcpy(&ticks, positions[0].record, sizeof ticks);
  EXPECT_EQ(ticks, 500);
}

TEST_F(VideoPlayers, SecondaryPositionModeFreezesThePlayersOwnPositions) {
  video_->SetSecondaryPositionMode(true);  // not created: nothing
  // Before the creation there is no position to report, and the getter answers with the largest
  // time.
  EXPECT_EQ(video_->GetCurrentPosition(), VideoPlayer::kTimeMax);
  CreateAndActivate();
  AnswerPosition(40, 0);
  video_->RequestPosition(40);
  Flush();
  Heard();
  // Freezes the 40 just reached, and neither the request for 80 nor the module's report of 90
  // moves it.
  video_->SetSecondaryPositionMode(true);
  EXPECT_EQ(video_->GetCurrentPosition(), 40);
  video_->RequestPosition(80);  // ignored
  AnswerPosition(90, 1);
  OnWorker([&] { video_->Idle(); });  // no position update
  EXPECT_EQ(video_->GetRequestedPosition(), 40);
  // In this mode a broadcast goes out as a secondary message with both of its values, not as a
  // position of the player.
  OnWorker([&] { video_->BroadcastPosition(41, 42, 5, true); });
  EXPECT_EQ(Heard(), std::vector<std::string>{"secondary 41/42"});
  EXPECT_EQ(Calls(playmod_SetPos).size(), 1u);
  video_->SetSecondaryPositionMode(false);
  // Leaving the mode brings back the frozen 40 and nothing that came in meanwhile.
  EXPECT_EQ(video_->GetCurrentPosition(), 40);
}

// Segments that keep the real-time list a player hands them.
class StatusSegments final : public KWB::RefCounted<JQ::IVideoSegments> {
 public:
  // Offers no other interface, and clears the out pointer as COM expects on failure.
  std::int32_t QueryInterface(const com::GUID&, void** object) override {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  // Replaces the former list, so a test sees the latest one it was handed.
  void SetRealTimeStatus(const std::vector<JQ::RealTimeSegment>& segments) override { list = segments; }
  std::vector<JQ::RealTimeSegment> list;
};

TEST_F(VideoPlayers, TheRealTimeListRunsFromTheStartOfTimeToItsEnd) {
  // A plain pointer for looking at the list; the reference held by the creation keeps the object
  // alive for the length of the test.
  auto* segments = new StatusSegments;
  QV::VideoPlayerCreation creation = Creation();
  creation.segments = KWB::InterfaceRef<JQ::IVideoSegments>(segments);
  ASSERT_EQ(video_->CreateSynchronous(creation), 0);
  // The module's end time and play code, and the list they lead to. With end 5000 and code 2 the
  // first stretch is 0 to 5000 with status 4; asked again, the end does not move, so the rest gets
  // status 1. An end of 0 makes no first stretch, and one segment covers everything.
  struct Case {
    std::int64_t end;
    std::int32_t playCode;
    std::vector<JQ::RealTimeSegment> expected;
  } const cases[] = {
      // An end that stays put after the first stretch closes the list.
      {5000, 2, {{0, 5000, 4}, {5000, yulmediatypes::kTime_Max, 1}}},
      {7000, 0, {{0, 7000, 1}, {7000, yulmediatypes::kTime_Max, 1}}},
      {9000, 3, {{0, 9000, 2}, {9000, yulmediatypes::kTime_Max, 1}}},
      {0, 2, {{0, yulmediatypes::kTime_Max, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end);
    // Zeroed, so that the fields not filled in below are defined.
    PlayRTStatusRecord answer{};
    answer.size = 28;
    answer.version = 1;
    answer.endTime = c.end;
    answer.playCode = c.playCode;
    player_->Get<LPlaySetRecordFunc>("LPlaySetRecord")(playmod_GetRTStatusForTime, &answer, sizeof answer);
    OnWorker([&] { video_->RefreshRealTimeStatusAll(); });
    EXPECT_EQ(segments->list, c.expected);
  }
}

// A data-lock client that only counts the times it was asked to let go.
class CountingClient final : public KWB::RefCounted<JQ::IDataLockClient> {
 public:
  std::int32_t QueryInterface(const com::GUID&, void** object) override {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  void ReleaseDataLock() override { ++releases; }
  // Expected to stay 0 through the start gate test, since the player hands the client on without
  // calling it.
  int releases = 0;
};

// The start gate decides each of the four starts, a scrub start and a step,
// with the client the request came with; refused, the request does nothing
// more (no state, no message, no module call). Once the player is back to
// stopped its sound stops, and the gate gets back the token it filled.
TEST_F(VideoPlayers, TheStartGateDecidesEachStartScrubAndStepAndGetsItsTokenBack) {
  KWB::InterfaceRef<StartGate> gate(new StartGate);
  auto creation = Creation();
  // The same object as above, held once more by its interface; the test keeps its own reference to
  // script it and read what it recorded.
  creation.startGate = KWB::InterfaceRef<JQ::IPlayerStartGate>(gate.Get());
  ASSERT_EQ(video_->CreateSynchronous(creation), 0);
  video_->QueueActivate();
  Heard();
  KWB::InterfaceRef<CountingClient> client(new CountingClient);
  const QV::DataLockClientRef face(client.Get());
  struct Case {
    const char* name;
    std::function<void()> request;
    int selector;  // the module call the request leads to
    // The state after a granted request; it is compared just for the scrub start and the step.
    std::int32_t state;
  };
  // The order counts: the export stands right before the scrub start, whose extra check is that
  // the export's audio points are gone.
  const std::vector<Case> cases{
      {"playback", [&] { video_->QueueStartPlayback(0, 0, 100, false, 1.0f, 0, 100, face); }, playmod_Preroll,
       VideoPlayer::kPrerollingToPlay},
      {"record", [&] { video_->QueueStartRecord(0, 100, 0, 100, face); }, playmod_Preroll,
       VideoPlayer::kPrerollingToRecord},
      {"play edit", [&] { video_->QueueStartPlayEdit(10, 0, 100, 5, false, 1.0f, 0, 100, face); },
       playmod_Preroll, VideoPlayer::kPrerollingToPlay},
      {"export", [&] { video_->QueueStartExportToTape(0, 100, 0, 0, {}, 0, 100, {}, face); }, playmod_Preroll,
       VideoPlayer::kPrerollingToPlay},
      {"scrub start", [&] { video_->QueueEnterScrubMode(face); }, playmod_StartScrub,
       VideoPlayer::kScrubbing},
      {"step", [&] { video_->RequestStep(40, face); }, playmod_Step, VideoPlayer::kStepHold},
  };
  std::int32_t token = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnswerPosition(-1, 0);
    // Refused first and granted second, so that the granted pass also shows that the refusal left
    // nothing behind to get in its way.
    gate->allow = false;
    const std::size_t before = Calls(c.selector).size();
    const std::size_t asked = gate->clients.size();
    c.request();
    Flush();
    // Asked exactly once, even though the answer was no.
    ASSERT_EQ(gate->clients.size(), asked + 1);
    EXPECT_EQ(gate->clients.back().Get(), client.Get());
    EXPECT_EQ(video_->GetState(), VideoPlayer::kStopped);
    if (c.selector != playmod_Step) {
      EXPECT_EQ(Heard(), std::vector<std::string>{});
    }
    EXPECT_EQ(Calls(c.selector).size(), before);

    gate->allow = true;
    // A new number for each granted start, 101 for the first, so that a token left over from an
    // earlier row would be noticed.
    gate->token = ++token;
    AnswerPosition(0, 1);  // the module runs, whenever an idle pass asks
    c.request();
    Flush();
    EXPECT_NE(video_->GetState(), VideoPlayer::kStopped);
    // The four starts are left out, because the module answers that it runs and an idle pass may
    // already have moved them past prerolling.
    if (c.state >= VideoPlayer::kScrubbing) {
      EXPECT_EQ(video_->GetState(), c.state);
    }
    if (c.selector == playmod_StartScrub) {
      // The export before had the whole of time as its audio points; a
      // scrub plays no stretch of sound.
      EXPECT_EQ(video_->GetAudioInPoint(), 0);
      EXPECT_EQ(video_->GetAudioOutPoint(), 0);
    }
    EXPECT_EQ(Calls(c.selector).size(), before + 1);
    // Emptied just before the stop, so that the list below holds what this stop gave back.
    gate->releases.clear();
    AnswerPosition(0, 0);  // the module has stopped
    video_->QueueStop();
    Flush();
    EXPECT_EQ(video_->GetState(), VideoPlayer::kStopped);
    // One entry: the token comes back once and is the one the gate filled in for this start.
    EXPECT_EQ(gate->releases, std::vector<std::int32_t>{token});
    Heard();
  }
  EXPECT_EQ(client->releases, 0);  // the gate keeps the client; asking it to let go is the gate's call
  gate->clients.clear();
}

// A player whose module stopped by itself goes back to stopped with its
// sound: the renderer no longer plays, so the plug-in's pulls answer "not
// playing" until the next start.
TEST_F(VideoPlayers, BackToStoppedTheSoundStopsToo) {
  CreateAndActivate();
  AnswerPosition(0, 1);
  // The audio range is as long as the playback, ten seconds, so the sound does not run out by
  // itself during the test.
  video_->QueueStartPlayback(0, 0, 10 * yulmediatypes::kTicksPerSecond, false, 1.0f, 0,
                             10 * yulmediatypes::kTicksPerSecond);
  OnWorker([&] { video_->Idle(); });
  ASSERT_EQ(video_->GetState(), VideoPlayer::kPlaying);
  PlayAudioFormatRecord1 format{2, 48000.0f, 0, 0, 0};
  ASSERT_EQ(video_->SetAudioFormat(false, format), 0);
  const PlayAudioRangeRecord range{0, 10 * yulmediatypes::kTicksPerSecond, 0, 0};
  ASSERT_EQ(video_->StartAudio(range, 1.0f, 0), 0);
  std::vector<float> left(256), right(256);
  float* buffers[2] = {left.data(), right.data()};
  // Succeeds while the player plays; the same pull fails after the module has stopped, which is
  // the difference the test is about.
  ASSERT_EQ(video_->FillAudioBuffers(buffers, 256), 0);

  AnswerPosition(2000, 0);  // the module has stopped
  // Nobody asks for a stop: the idle pass sees the module's status 0 and takes the sound down
  // along with the state.
  OnWorker([&] { video_->Idle(); });
  EXPECT_EQ(video_->GetState(), VideoPlayer::kStopped);
  EXPECT_EQ(video_->FillAudioBuffers(buffers, 256), PM_AUDIO_NOT_PLAYING);
  // The renderer is stopped already, so a plug-in that now stops its audio hears the same answer.
  EXPECT_EQ(video_->StopAudio(), PM_AUDIO_NOT_PLAYING);
}

// Segments that offer their cutlists reach a module that takes timeline
// segments (capability bit 20) as a timeline: a callback instance id whose
// object names the segments' cutlists and the player's rate, handed in the
// put-segment record. The module's answer says whether the host renders
// the frame and puts it (playmod_RenderAndPutFrame, or playmod_Unsupported)
// or nothing more happens. The timeline lives until the next put segment,
// a redraw or the close; the played segments have one of their own from
// the creation to the close.
TEST_F(VideoPlayers, APutTimelineGoesToTheModuleWhichSaysWhetherTheHostRendersItsFrame) {
  UsePlayerWithCapabilities(1u << 7 | 1u << 20, "timelines.cvm");
  // The length of one frame at 25 frames per second, which fits the rate of 25/1 the timelines
  // have to report.
  constexpr std::int64_t kFrame = yulmediatypes::kTicksPerSecond / 25;
  KWB::InterfaceRef<TimelineSegments> timeline(
      new TimelineSegments(64, 48, 10 * kFrame, 20 * kFrame, 100 * kFrame));
  const auto cutlists = [&] { return static_cast<YW::IRenderableCutlistProvider*>(timeline.Get()); };
  // The timeline an id names, if any.
  const auto named = [](std::int32_t id) {
    const auto object = QV::GetRefFromCallbackInstanceID(id);
    void* face = nullptr;
    if (!object || object->QueryInterface(QV::TimelineSuiteObject::kIID, &face) != 0)
      return KWB::InterfaceRef<QV::TimelineSuiteObject>{};
    // QueryInterface has added a reference, which is given back here because the returned one
    // counts its own; object keeps the timeline alive in between. The void pointer was written as
    // a KWBUnknown, so it goes back through that type before it is cast down.
    static_cast<KWB::KWBUnknown*>(face)->Release();
    return KWB::InterfaceRef<QV::TimelineSuiteObject>(
        static_cast<QV::TimelineSuiteObject*>(static_cast<KWB::KWBUnknown*>(face)));
  };

  auto creation = Creation();
  creation.segments = KWB::InterfaceRef<JQ::IVideoSegments>(timeline.Get());
  ASSERT_EQ(video_->CreateSynchronous(creation), 0);
  video_->QueueActivate();
  int window = 0;
  video_->QueueSetDisplay(&window, 0, 0, 64, 48);
  Flush();
  PlayInstanceRecord instance;
  std::memcpy(&instance, Calls(playmod_NewInstance).at(0).record, sizeof instance);
  // The played segments' timeline is named in the record that created the instance, so it exists
  // from the module's first call on.
  const auto played = named(instance.timelineCallbackID);
  ASSERT_TRUE(played);
  EXPECT_EQ(played->GetCutlistProvider().Get(), cutlists());
  EXPECT_EQ(played->GetFrameRate(), yulmediatypes::FrameRate(25, 1));

  struct Case {
    std::int32_t answer;
    std::size_t puts;  // frames the host put after the module's answer
  };
  // No put segment yet, which is why the first row skips the check for a replaced timeline.
  std::int32_t previous = 0;
  // The host puts a frame itself for the two answers that hand it the work. Success and the
  // failure -1 both leave it out.
  for (const Case c :
       {Case{0, 0}, Case{playmod_RenderAndPutFrame, 1}, Case{playmod_Unsupported, 1}, Case{-1, 0}}) {
    SCOPED_TRACE(c.answer);
    Answer(playmod_PutSegment, c.answer);
    const std::size_t framesBefore = Calls(playmod_PutFrame).size();
    video_->QueuePutSegment(
        KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<JQ::IVideoSegments*>(timeline.Get())), 12 * kFrame, 0,
        {QV::MediaOutput_VideoDesktop});
    Flush();
    const auto calls = Calls(playmod_PutSegment);
    ASSERT_FALSE(calls.empty());
    ASSERT_EQ(calls.back().recordSize, 20);
    PlayPutSegmentRecord record;
    std::memcpy(&record, calls.back().record, sizeof record);
    EXPECT_EQ(record.recordSize, 20);
    EXPECT_EQ(record.recordVersion, 1100);
    EXPECT_EQ(std::int64_t{record.ticks}, 12 * kFrame);
    const auto put = named(record.timelineID);
    ASSERT_TRUE(put);
    // The put segment has a timeline of its own, although it is built from the same segments as
    // the played one.
    EXPECT_NE(record.timelineID, instance.timelineCallbackID);
    EXPECT_EQ(put->GetCutlistProvider().Get(), cutlists());
    // Built from bare cutlists, so there is no sequence behind it.
    EXPECT_FALSE(put->GetSequence());
    EXPECT_EQ(put->GetFrameRate(), yulmediatypes::FrameRate(25, 1));
    if (previous != 0) {
      EXPECT_FALSE(named(previous));  // the newer put segment replaced it
    }
    previous = record.timelineID;
    EXPECT_EQ(Calls(playmod_PutFrame).size() - framesBefore, c.puts);
  }
  // Taking the put segment off the display ends its timeline without a newer one having to replace
  // it.
  video_->QueueStopDisplayingPutSegment();
  Flush();
  EXPECT_FALSE(named(previous));

  // Segments without cutlists to offer are rendered by the host at once.
  const std::size_t segmentCalls = Calls(playmod_PutSegment).size();
  video_->QueuePutSegment(
      KWB::InterfaceRef<KWB::KWBUnknown>(new playstage_test::PatternSegments(64, 48, 10 * kFrame)), kFrame, 0,
      {QV::MediaOutput_VideoDesktop});
  Flush();
  // The count has not moved: with no cutlists to offer, the module is not even asked.
  EXPECT_EQ(Calls(playmod_PutSegment).size(), segmentCalls);
  // Put once more, so that the close has a put timeline to end along with the played one.
  video_->QueuePutSegment(
      KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<JQ::IVideoSegments*>(timeline.Get())), kFrame, 0,
      {QV::MediaOutput_VideoDesktop});
  Flush();
  PlayPutSegmentRecord last;
  std::memcpy(&last, Calls(playmod_PutSegment).back().record, sizeof last);
  ASSERT_TRUE(named(last.timelineID));
  video_->QueueClose();
  Flush();
  EXPECT_FALSE(named(last.timelineID));
  EXPECT_FALSE(named(instance.timelineCallbackID));
}

// From each start until the player is back to stopped the importers'
// background work rests and the media manager holds background work back
// (5.0); scrubbing holds nothing back and pauses nothing.
TEST_F(VideoPlayers, PlayingPausesTheImportersAndThrottlesBackgroundWork) {
  CreateAndActivate();
  // Guards the list because the callback comes from the player's work on the worker, while the
  // test reads on its own thread.
  std::mutex lock;
  std::vector<bool> pauses;
  const auto id = QV::RegisterPauseCallback([&](bool pause) {
    std::lock_guard<std::mutex> hold(lock);
    pauses.push_back(pause);
  });
  const auto heard = [&] {
    std::lock_guard<std::mutex> hold(lock);
    // Returns the calls since the last look and leaves the list empty, so a repeated call would
    // show as an extra entry.
    return std::exchange(pauses, {});
  };
  const auto throttle = [] { return YW::GetMediaManager()->GetBackgroundThrottle(); };
  EXPECT_EQ(heard(), std::vector<bool>{false});  // told the state at once
  AnswerPosition(0, 1);
  video_->QueueStartPlayback(0, 0, 1000, false, 1.0f);
  Flush();
  EXPECT_EQ(heard(), std::vector<bool>{true});
  EXPECT_EQ(throttle(), 5.0);
  OnWorker([&] { video_->Idle(); });
  ASSERT_EQ(video_->GetState(), VideoPlayer::kPlaying);
  EXPECT_EQ(throttle(), 5.0);
  AnswerPosition(0, 0);
  video_->QueueStop();
  Flush();
  // Just the stop's entry: going from prerolling to playing did not tell the importers a second
  // time.
  EXPECT_EQ(heard(), std::vector<bool>{false});
  EXPECT_EQ(throttle(), 0.0);

  video_->QueueStartRecord(0, 1000);
  Flush();
  EXPECT_EQ(throttle(), 5.0);
  // Queued together with the scrub, so the state after the flush is scrubbing, with the
  // recording's hold on background work already lifted.
  video_->QueueStop();
  video_->QueueEnterScrubMode();
  Flush();
  ASSERT_EQ(video_->GetState(), VideoPlayer::kScrubbing);
  EXPECT_EQ(throttle(), 0.0);
  // The pair belongs to the recording's start and stop; the scrub start added nothing.
  EXPECT_EQ(heard(), (std::vector<bool>{true, false}));
  // The callback refers to locals of this test, so it has to be gone before they are.
  EXPECT_TRUE(QV::UnregisterPauseCallback(id));
}

// A plug-in whose summary of the project's player preferences names a
// channel layout (its description, 1, 2 or 6 channels) has the player take
// the host's layout: its format then comes with version 2, which reports
// the layout back, and version 1 is refused; without one it is the other
// way round. A count no layout has names none.
TEST_F(VideoPlayers, APlugInNamingTheHostsChannelLayoutSetsItsFormatWithIt) {
  // The logging player's summary: the preferences' size, then their first byte.
  struct Case {
    // Serves as the summary too. For {6, 0} it says description 2, the size, and 6 channels, the
    // first byte.
    std::vector<std::uint8_t> prefs;
    bool hostChannels;
  };
  // No preferences name no layout, and 3 is not a channel count a layout has, so both leave the
  // player with version 1 of the format.
  for (const Case& c : {Case{{}, false}, Case{{6, 0}, true}, Case{{1}, true}, Case{{3}, false}}) {
    SCOPED_TRACE(c.prefs.empty() ? -1 : c.prefs[0]);
    // A player for each row, because the choice is made at the creation. The fixture's own player
    // stays uncreated.
    auto player = VideoPlayer::Make();
    auto creation = Creation();
    creation.playerPrefs = c.prefs;
    ASSERT_EQ(player->CreateSynchronous(creation), 0);
    const PlayAudioFormatRecord1 first{2, 48000.0f, 0, 0, 0};
    // The last two fields start at -1, so that the values checked below must have been filled in
    // by the call.
    PlayAudioFormatRecord2 second{48000.0f, 0, 0, 0, -1, -1};
    // Exactly one of the two versions is accepted, and the other answers that there is no output.
    EXPECT_EQ(player->SetAudioFormat(false, first), c.hostChannels ? PM_AUDIO_NO_OUTPUT : 0);
    EXPECT_EQ(player->SetAudioFormatWithHostChannels(false, second), c.hostChannels ? 0 : PM_AUDIO_NO_OUTPUT);
    if (c.hostChannels) {
      EXPECT_EQ(second.channelDescription, static_cast<std::int32_t>(c.prefs.size()));
      EXPECT_EQ(second.channelCount, c.prefs[0]);
    }
    // TearDown() closes the fixture's player only, so this one has to be closed here.
    player->QueueClose();
    Flush();
  }
}

}  // namespace

namespace {

// Each deferred class once: what it runs (the plug-in call it makes) and
// how it is queued. Queued twice behind a busy worker, a plain call runs
// twice and a coalescing one once (the newer cancels the older).
TEST_F(VideoPlayers, EachDeferredCallRunsItsOperationAndIsQueuedPlainOrCoalescing) {
  QV::VideoPlayerCreation creation = Creation();
  creation.segments = KWB::InterfaceRef<JQ::IVideoSegments>(new TimelineSegments(720, 576, 10, 20, 200));
  ASSERT_EQ(video_->CreateSynchronous(creation), 0);
  video_->QueueActivate();
  int window = 0;
  video_->QueueSetDisplay(&window, 0, 0, 720, 576);
  Heard();
  const std::int64_t second = yulmediatypes::kTicksPerSecond;
  VideoPlayer& v = *video_;
  // One row for each request. The selector is the plug-in call to count, and two rows share
  // playmod_SegmentsChanged though one coalesces and the other does not.
  const struct {
    const char* name;
    std::function<void(int)> queue;  // the request with a value that differs by `i`
    int selector;
    int runs;  // of two queued behind a busy worker
  } cases[] = {
      {"set output quality", [&](int i) { v.QueueSetOutputQuality(i % 3); }, playmod_SetQuality, 1},
      {"set fractional resolution", [&](int i) { v.QueueSetFractionalResolution(1 + i % 4); },
       playmod_SetFractionalResolution, 1},
      {"use fractional resolution", [&](int i) { v.QueueSetUseFractionalResolution(i % 2 == 0); },
       playmod_SetUseFractionalResolution, 1},
      {"set view", [&](int i) { v.QueueSetView(0, 0, 1.0f / (1 + i), 1); }, playmod_SetView, 1},
      {"set display", [&](int i) { v.QueueSetDisplay(&window, 0, 0, 720 - i, 576); }, playmod_SetDisplay, 2},
      {"display moving", [&](int i) { v.QueueDisplayMoving(i, 0, 720, 576); }, playmod_DisplayMoving, 2},
      {"display changed", [&](int) { v.QueueDisplayChanged(); }, playmod_DisplayChanged, 2},
      {"adorn safe areas", [&](int i) { v.QueueAdornSafeAreas(1, 80.0f + i, 80, 1, 90, 90); },
       playmod_AdornSafeAreas, 1},
      {"set video display type", [&](int i) { v.QueueSetVideoDisplayType(i % 2 == 0 ? 8 : 13, 0, 0); },
       playmod_SetVideoDisplayType, 1},
      {"allow positions while playing", [&](int i) { v.QueueAllowSetPositionDuringPlayback(i % 2 == 0); },
       playmod_AllowSetPositionDuringPlayback, 1},
      {"enable dynamic playback", [&](int i) { v.QueueEnableDynamicPlayback(i % 2 == 0); },
       playmod_EnableDynamicPlayback, 2},
      {"set file preferences", [&](int i) { v.QueueSetFilePrefs({static_cast<std::uint8_t>(i)}); },
       playmod_SetFilePrefs, 2},
      {"force a redraw", [&](int i) { v.QueueForceDisplayRedraw(i); }, playmod_Update, 1},
      {"player settings changed", [&](int i) { v.QueuePlayerSettingsHaveChanged(i % 2 == 0); },
       playmod_PushProjectSettings, 1},
      {"position", [&](int i) { v.RequestPosition((i + 1) * second); }, playmod_SetPos, 1},
      {"segments changed", [&](int) { v.QueueSegmentsChanged(0, second, false); }, playmod_SegmentsChanged,
       1},
      {"preview status changed", [&](int) { v.QueuePreviewStatusChanged(0, second); },
       playmod_SegmentsChanged, 2},
      {"refresh real-time status", [&](int) { v.QueueRefreshRealTimeStatus(0, second); },
       playmod_GetRTStatusForTime, 2},
  };
  // Goes up with each request over all the rows, three to a row. The first row sends the qualities
  // 1, 2 and 0, so a request dropped for repeating the value before it cannot pass for a merged
  // one.
  int value = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // What one request makes the plug-in see.
    std::size_t before = Calls(c.selector).size();
    c.queue(++value);
    Flush();
    // Measured and not assumed, since one request may lead to several calls of the same selector.
    const std::size_t once = Calls(c.selector).size() - before;
    // With 0 here the comparison at the end would be 0 against 0 and prove nothing.
    ASSERT_GT(once, 0u);
    Gate gate;
    gate.Hold();
    // Counted again with the worker held, so that only the pair queued next is measured.
    before = Calls(c.selector).size();
    c.queue(++value);
    c.queue(++value);
    gate.Open();
    Flush();
    // If one request makes 3 calls, a plain pair has to make 6 and a coalescing pair 3.
    EXPECT_EQ(Calls(c.selector).size() - before, once * static_cast<std::size_t>(c.runs));
  }
}

}  // namespace
