/*
 * Checks how player proxies stop, hand over the output, answer a suspension and pass on
 * preferences. Requests run on the worker of the play-module queue and messages are delivered by
 * the UI queue, so the tests flush the first before looking at states or plug-in calls and drain
 * the second before looking at messages. What happened is read from the player's state, from the
 * call log inside an installed test plug-in and from a listener on the player's station. Tests of
 * the four-second waits hold the worker with a gate and move a manual clock, so they need not wait
 * in real time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "IPlayerFactory.h"
#include "KWBFoundation/ClassFactory.h"
#include "KWBMessaging/ApplicationStateMessages.h"
#include "KWBMessaging/Station.h"
#include "PlayerHost.h"
#include "PlayerMessages.h"
#include "Stackroot/PreferenceStore.h"
#include "VideoPlayerProxy.h"
#include "base/Clock.h"
#include "base/UiQueue.h"
#include "gdi/WindowDC.h"
#include "yulcore/DebugDatabase.h"

namespace {

using playstage_test::Gate;
using playstage_test::InstalledPlayer;
using playstage_test::PlayerHost;

// Has to be the id of the installed test plug-in's module, because a creation naming an unknown
// module fails.
const yulcore::utility::Guid kLoggingPlayerID(*com::GUID::FromString("6C0A3E5B-7A9D-4E1F-9C3B-2D8E4F6A1B70"));

// The stopped messages a station carried, by player.
class StoppedLog : public KWB::Listener {
 public:
  void HandleMessage(const KWB::ImmutableString&, const KWB::Message& message) override {
    // The cast below is unchecked, so the id has to match first; other messages on the station are
    // passed over.
    if (message.GetMessageID() == QV::PlayerIsStoppedMessage::ID())
      stopped.push_back(static_cast<const QV::PlayerIsStoppedMessage&>(message).playerId);
  }
  std::vector<yulcore::utility::Guid> stopped;
};

// Runs `wait` on a thread of its own and checks that it returns exactly when
// four seconds of the manual clock have passed.
void ExpectReturnsAfterFourSeconds(base::ManualClock& clock, const std::function<void()>& wait) {
  // Atomic because the waiting thread writes it while the test's thread is reading.
  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    wait();
    returned = true;
  });
  // The wait has to have armed its timer before the clock moves, or the advance would be over
  // before the deadline was set.
  ASSERT_TRUE(clock.WaitForPendingTimers(1));
  // The clock counts microseconds: 3,999,000 leaves the wait one millisecond short, and the 1,000
  // below complete the 4,000,000.
  clock.Advance(3999000);
  EXPECT_FALSE(returned.load());
  clock.Advance(1000);
  // The last advance merely releases the wait; the join makes sure the thread has stored its flag
  // before it is read.
  waiter.join();
  EXPECT_TRUE(returned.load());
}

// Fixture holding the plug-in and the proxies made by Playing(), with their listeners. Proxies
// from Created() belong to the test and have no listener.
class PlayerProxies : public PlayerHost {
 protected:
  void SetUp() override {
    PlayerHost::SetUp();
    // Installed before the host starts, so that the module is there when the host comes up.
    player_ = std::make_unique<InstalledPlayer>(PluginPath("proxy.cvm"));
    StartHost();
  }
  void TearDown() override {
    // The debug entries outlive the test, so one left at true would keep later tests from stopping
    // their players.
    yulcore::debug::DebugDatabase::Instance().RemoveEntry("IgnorePlayerStop");
    // The stations hold plain pointers to the logs, which have to be taken off before clear()
    // destroys them.
    for (auto& [proxy, log] : proxies_)
      KWB::StationUtils::RemoveListener(proxy->Player().GetStationID(), log.get());
    proxies_.clear();
    QV::PlayModuleThreadQueue::Instance()->Flush();
    base::UiQueue::Get().Drain();
    PlayerHost::TearDown();
  }
  // A created player, not yet active.
  KWB::InterfaceRef<QV::VideoPlayerProxy> Created() {
    auto proxy = QV::VideoPlayerProxy::Make();
    QV::VideoPlayerCreation creation;
    creation.playerModuleID = kLoggingPlayerID;
    creation.right = 720;
    creation.bottom = 576;
    // Not an ASSERT, which cannot be used in a function returning a value; after a failure the
    // proxy still goes back to the test.
    EXPECT_EQ(proxy->Initialize(creation), 0);
    return proxy;
  }
  // The activation words (1 on, 0 off) and modes the plug-in saw, in order.
  std::vector<std::pair<int, int>> Activations() {
    std::vector<std::pair<int, int>> seen;
    LPlayCall call{};
    for (int i = 0; player_->Get<LPlayLogEntryFunc>("LPlayLogEntry")(i, &call) != 0; ++i) {
      // An activation can also be logged without a record, when the player retries a refused one,
      // and then there are no words to read.
      if (call.selector != playmod_SetActive || call.recordSize == 0) continue;
      PlayActivationRecord record;
      std::memcpy(&record, call.record, sizeof record);
      seen.emplace_back(record.activate, record.mode);
    }
    return seen;
  }
  // A created, activated and playing player.
  QV::VideoPlayerProxy& Playing() {
    auto proxy = Created();
    auto log = std::make_unique<StoppedLog>();
    KWB::StationUtils::AddListener(proxy->Player().GetStationID(), log.get());
    proxy->Player().QueueActivate();
    proxy->Player().QueueStartPlayback(0, 0, 1000, false, 1.0f);
    QV::PlayModuleThreadQueue::Instance()->Flush();
    // Still prerolling despite the method's name: it takes an idle pass that finds the module
    // running to move the player on to playing.
    EXPECT_EQ(proxy->Player().GetState(), QV::VideoPlayer::kPrerollingToPlay);
    // Drained first and cleared second, so that messages from the start cannot be taken for those
    // of the test.
    base::UiQueue::Get().Drain();
    log->stopped.clear();
    proxies_.emplace_back(proxy, std::move(log));
    // Refers to the proxy itself and not to the vector's element, so it survives another Playing()
    // but not proxies_.clear().
    return *proxies_.back().first;
  }
  std::vector<yulcore::utility::Guid> StoppedOf(std::size_t n) {
    base::UiQueue::Get().Drain();
    // Takes the messages out, so a second look returns just what came since. The index follows the
    // order of the Playing() calls.
    return std::exchange(proxies_.at(n).second->stopped, {});
  }

  std::unique_ptr<InstalledPlayer> player_;
  // The logs sit on the heap because the station knows them by address, which must not change when
  // the vector grows.
  std::vector<std::pair<KWB::InterfaceRef<QV::VideoPlayerProxy>, std::unique_ptr<StoppedLog>>> proxies_;
};

TEST_F(PlayerProxies, DataLockReleaseStopsThePlayerAndSaysSoOnce) {
  QV::VideoPlayerProxy& proxy = Playing();
  proxy.ReleaseDataLock();
  // Checked without a flush: the release itself waits until the worker has stopped the player.
  EXPECT_EQ(proxy.Player().GetState(), QV::VideoPlayer::kStopped);
  EXPECT_EQ(player_->CallsOf(playmod_Stop), 1);
  EXPECT_EQ(StoppedOf(0), std::vector<yulcore::utility::Guid>{proxy.Player().GetPlayerID()});
}

TEST_F(PlayerProxies, IgnorePlayerStopLeavesPlayersPlaying) {
  QV::VideoPlayerProxy& proxy = Playing();
  yulcore::debug::DebugDatabase::Instance().SetEntry("IgnorePlayerStop", "true");
  proxy.ReleaseDataLock();
  // Both ways of stopping, through the proxy and through the list, have to respect the entry.
  QV::VideoPlayerProxyList::GetInstance()->StopAllPlayers();
  QV::PlayModuleThreadQueue::Instance()->Flush();
  EXPECT_EQ(proxy.Player().GetState(), QV::VideoPlayer::kPrerollingToPlay);
  EXPECT_TRUE(StoppedOf(0).empty());
  // Any other word counts as false.
  yulcore::debug::DebugDatabase::Instance().SetEntry("IgnorePlayerStop", "yes");
  proxy.ReleaseDataLock();
  EXPECT_EQ(proxy.Player().GetState(), QV::VideoPlayer::kStopped);
}

TEST_F(PlayerProxies, StopOverrunningItsWaitReturnsAfterFourSeconds) {
  QV::VideoPlayerProxy& proxy = Playing();
  base::ManualClock clock;
  base::ScopedClock installed(clock);
  Gate gate;
  // With the worker held the queued stop cannot run, so the release has to come back by its time
  // limit.
  gate.Hold();
  ExpectReturnsAfterFourSeconds(clock, [&] { proxy.ReleaseDataLock(); });
  // The stopped message names the proxy's own player, though the stop has
  // not run yet; the queued stop then writes into the block it shares.
  EXPECT_EQ(StoppedOf(0), std::vector<yulcore::utility::Guid>{proxy.Player().GetPlayerID()});
  gate.Open();
  QV::PlayModuleThreadQueue::Instance()->Flush();
  EXPECT_EQ(proxy.Player().GetState(), QV::VideoPlayer::kStopped);
  EXPECT_TRUE(StoppedOf(0).empty());  // the late stop posts nothing more
}

TEST_F(PlayerProxies, TheImportLibrarysStopAllPlayersStopsEveryLivePlayerWithoutHoldingTheList) {
  Playing();
  Playing();
  auto list = QV::VideoPlayerProxyList::GetInstance();
  base::ManualClock clock;
  base::ScopedClock installed(clock);
  Gate gate;
  gate.Hold();
  // The import library stops them through the list the start handed it.
  ASSERT_EQ(QV::GetQuietablePlayerListSingleton().Get(), static_cast<QV::IQuietablePlayerList*>(list.Get()));
  // On its own thread, since the call blocks on the first player's stop while the gate is held.
  std::thread stopper([&] { QV::StopAllPlayers(); });
  ASSERT_TRUE(clock.WaitForPendingTimers(1));  // the first stop waits
  // A player that comes meanwhile enters the list at once.
  auto late = QV::VideoPlayerProxy::Make();
  // Done with the stop still waiting: if the walk kept the list locked, this would not return and
  // the gate would stay shut.
  list->Add(late.Get());
  gate.Open();
  stopper.join();
  for (std::size_t n = 0; n < proxies_.size(); ++n) {
    EXPECT_EQ(proxies_[n].first->Player().GetState(), QV::VideoPlayer::kStopped) << n;
    EXPECT_EQ(StoppedOf(n).size(), 1u) << n;
  }
  // Proxies that are gone leave the list at the next walk.
  late.Reset();
  proxies_.clear();
  QV::PlayModuleThreadQueue::Instance()->Flush();
  list->StopAllPlayers();
  EXPECT_EQ(list->Size(), 0u);
}

TEST_F(PlayerProxies, AnEmergencyStopOnTheErrorStationStopsEveryPlayer) {
  Playing();
  Playing();
  KWB::StationUtils::PostMessageToUIThread(QV::kPlayerErrorStation, QV::PlayerEmergencyStopMessage{}, false);
  // The drain delivers the message, and the flush then runs the stops it led to; the other way
  // round they could still be pending.
  base::UiQueue::Get().Drain();
  QV::PlayModuleThreadQueue::Instance()->Flush();
  for (const auto& [proxy, log] : proxies_) EXPECT_EQ(proxy->Player().GetState(), QV::VideoPlayer::kStopped);
}

TEST_F(PlayerProxies, ChangedFilePreferencesReachThePlayersOfTheirModule) {
  QV::VideoPlayerProxy& proxy = Playing();
  std::vector<KWB::InterfaceRef<QV::IPlayerModule>> modules;
  KWB::InterfaceRef<KWB::KWBUnknown> object = KWB::CreateClassInstanceRef(QV::kPlayerFactoryClassID);
  void* factory = nullptr;
  ASSERT_EQ(object->QueryInterface(QV::kIID_IPlayerFactory, &factory), 0);
  auto playerFactory =
      KWB::InterfaceRef<QV::IPlayerFactory>::Adopt(static_cast<QV::IPlayerFactory*>(factory));
  playerFactory->GetPlayerModules(modules);
  // Exactly one module, so modules[0] below is the test plug-in's.
  ASSERT_EQ(modules.size(), 1u);
  // Another module's change reaches nobody.
  QV::VideoPlayerProxyList::GetInstance()->SetFilePrefsForModule(nullptr, {1});
  QV::PlayModuleThreadQueue::Instance()->Flush();
  EXPECT_EQ(player_->CallsOf(playmod_SetFilePrefs), 0);
  // The plug-in broadcasts new preferences from its editor.
  const std::uint8_t edited[] = {9, 9};
  player_->Get<LPlaySetPrefsEditFunc>("LPlaySetPrefsEdit")(edited, 2);
  // Scripts the editor's answer: it leaves the bytes 9, 9 and asks for them to be broadcast.
  player_->Get<LPlaySetAnswerFunc>("LPlaySetAnswer")(playmod_EditFilePrefs, playmod_BroadcastPrefs);
  std::vector<std::uint8_t> prefs{1, 2};
  EXPECT_TRUE(modules[0]->EditFilePrefs(0, 0, 0, false, 25, 1, prefs));
  QV::PlayModuleThreadQueue::Instance()->Flush();
  EXPECT_EQ(player_->CallsOf(playmod_SetFilePrefs), 1);
  EXPECT_EQ(proxy.Player().GetState(), QV::VideoPlayer::kStopped);  // settings that stop
}

TEST_F(PlayerProxies, APlayerTakingTheOutputDeactivatesTheActiveOneFirst) {
  QV::playstage::Reset();
  auto a = Created();
  auto b = Created();
  a->RequestActivation();
  QV::PlayModuleThreadQueue::Instance()->Flush();
  EXPECT_TRUE(a->IsActive());
  // This one request covers both halves: a is switched off before b is switched on, without the
  // test calling a.
  b->RequestActivation();
  QV::PlayModuleThreadQueue::Instance()->Flush();
  EXPECT_FALSE(a->IsActive());
  EXPECT_TRUE(b->IsActive());
  b->RequestDeactivation();
  QV::PlayModuleThreadQueue::Instance()->Flush();
  EXPECT_FALSE(b->IsActive());
  // a on; a off for another player (mode 2); b on; b off for nobody (mode 0).
  EXPECT_EQ(Activations(), (std::vector<std::pair<int, int>>{{1, 0}, {0, 2}, {1, 0}, {0, 0}}));
}

TEST_F(PlayerProxies, DeactivationWaitsAtMostFourSeconds) {
  QV::playstage::Reset();
  auto a = Created();
  auto b = Created();
  a->RequestActivation();
  QV::PlayModuleThreadQueue::Instance()->Flush();
  base::ManualClock clock;
  base::ScopedClock installed(clock);
  Gate gate;
  gate.Hold();
  // b has to wait for a to be deactivated, which the held worker prevents, so the request returns
  // at the limit.
  ExpectReturnsAfterFourSeconds(clock, [&] { b->RequestActivation(); });
  gate.Open();
  QV::PlayModuleThreadQueue::Instance()->Flush();
  // Running out of time loses nothing: once the gate opens, the worker still switches a off and b
  // on.
  EXPECT_TRUE(b->IsActive());
  EXPECT_FALSE(a->Player().IsActivated());
}

TEST_F(PlayerProxies, SuspensionGivesTheOutputUpAsThePreferenceSays) {
  struct Case {
    const char* what;
    int preference;  // -1 unset
    bool ignoreStop;
    bool playing;
    bool deactivated;
  };
  // The second and third rows differ in playing alone: with the preference off a playing player
  // keeps the output, while an idle one gives it up.
  const Case cases[] = {
      {"playing, preference unset", -1, false, true, true},
      {"playing, preference off", 0, false, true, false},
      {"idle, preference off", 0, false, false, true},
      {"playing, preference on, IgnorePlayerStop", 1, true, true, false},
  };
  const std::u16string key = u"QV.Player.StopPlaybackOnAppSuspended";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Unset is written too, as a value marked none, so that the row before leaves no preference
    // behind.
    if (c.preference < 0)
      JQ::ThePreferenceStore()->SetValue(key, {"none", ""}, false);
    else
      JQ::ThePreferenceStore()->SetValue(key, JQ::SerializeableValue<bool>(c.preference == 1).Serialize(),
                                         false);
    yulcore::debug::DebugDatabase::Instance().SetEntry("IgnorePlayerStop", c.ignoreStop ? "true" : "false");
    auto proxy = Created();
    proxy->Player().QueueActivate();
    if (c.playing) proxy->Player().QueueStartPlayback(0, 0, 1000, false, 1.0f);
    QV::PlayModuleThreadQueue::Instance()->Flush();
    // The host announces the suspension on its station.
    KWB::StationUtils::PostMessageToUIThread(KWB::kStation_AppSuspend, KWB::ApplicationSuspendedMessage{},
                                             false);
    base::UiQueue::Get().Drain();
    QV::PlayModuleThreadQueue::Instance()->Flush();
    EXPECT_EQ(proxy->Player().IsActivated(), !c.deactivated);
    if (c.deactivated) {
      // Mode 3 marks a suspension, as against 2 for another player taking over and 0 for a plain
      // deactivation.
      EXPECT_EQ(Activations().back(), (std::pair<int, int>{0, 3}));
    }
    proxy->Player().QueueStop();
    QV::PlayModuleThreadQueue::Instance()->Flush();
  }
  JQ::ThePreferenceStore()->SetValue(key, {"none", ""}, false);
}

TEST_F(PlayerProxies, DeliveredPositionsAreAcknowledgedSoPlaybackKeepsReporting) {
  QV::VideoPlayerProxy& proxy = Playing();
  // Scripts the module's position, with status 1 for running, and has one idle pass on the worker
  // report it.
  auto position = [&](std::int64_t at) {
    PlayPositionAnswer answer{at, 1};
    player_->Get<LPlaySetRecordFunc>("LPlaySetRecord")(playmod_GetPos, &answer, sizeof answer);
    auto call = std::make_shared<playstage_test::FunctionCall>([&] { proxy.Player().Idle(); });
    QV::PlayModuleThreadQueue::Instance()->Enqueue(call);
    QV::PlayModuleThreadQueue::Instance()->Flush();
  };
  position(10);
  position(20);  // the first is not delivered yet: skipped
  EXPECT_EQ(proxy.Player().PositionsSkipped(), 1);
  base::UiQueue::Get().Drain();  // delivery; the proxy acknowledges
  position(30);
  // Still 1: without the proxy's acknowledgement the position 30 would have been skipped as well
  // and made it 2.
  EXPECT_EQ(proxy.Player().PositionsSkipped(), 1);
}

gdi::HWND HeldCapture() {
  // Static so that the address stays valid; a handle that is not null is enough to count as a held
  // capture.
  static int window = 0;
  return &window;
}

TEST_F(PlayerProxies, ScrubbingEndsWithTheMouseCaptureOnceASecondaryPositionArrives) {
  for (bool captured : {true, false}) {
    SCOPED_TRACE(captured);
    auto proxy = Created();
    proxy->Player().QueueActivate();
    proxy->Player().QueueEnterScrubMode();
    QV::PlayModuleThreadQueue::Instance()->Flush();
    proxy->Player().SetSecondaryPositionMode(true);
    gdi::SetCaptureHook(captured ? HeldCapture : nullptr);
    auto call = std::make_shared<playstage_test::FunctionCall>(
        [&] { proxy->Player().BroadcastPosition(5, 5, 3, true); });
    QV::PlayModuleThreadQueue::Instance()->Enqueue(call);
    QV::PlayModuleThreadQueue::Instance()->Flush();
    base::UiQueue::Get().Drain();  // delivery: the proxy checks the capture
    // Runs what the delivery queued: without the capture the proxy ends the scrub, and that too is
    // work for the worker.
    QV::PlayModuleThreadQueue::Instance()->Flush();
    gdi::SetCaptureHook(nullptr);
    EXPECT_EQ(proxy->Player().GetState(), captured ? QV::VideoPlayer::kScrubbing : QV::VideoPlayer::kStopped);
    proxy->Player().QueueStop();
    QV::PlayModuleThreadQueue::Instance()->Flush();
  }
}

}  // namespace
