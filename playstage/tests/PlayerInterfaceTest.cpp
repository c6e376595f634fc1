/*
 * Tests players through the QV::IPlayer interface with an installed plug-in whose answers are
 * scripted and whose received calls are read back from a log. The fixture installs the plug-in,
 * starts the host and hands out players made by the factory. A request on a player is queued to a
 * worker, which calls the plug-in and posts messages to stations, and those messages reach
 * listeners through the UI queue. Tests therefore flush the player's deferred calls before reading
 * its state or the plug-in's log, and drain the UI queue before reading what a listener heard.
 * Arguments that break a contract are caught in the calling thread as exceptions and compared by
 * the text of the broken condition.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Hookwell/CallbackInstanceID.h"
#include "IPlayerFactory.h"
#include "KWBFoundation/ClassFactory.h"
#include "KWBFoundation/RefCounted.h"
#include "KWBMessaging/Station.h"
#include "Pictline/VideoFrames.h"
#include "PlayModuleThreadQueue.h"
#include "PlayerHost.h"
#include "PlayerMessages.h"
#include "PlayerSDK.h"
#include "QVFoundation/PlatformWindowManager.h"
#include "Soundmill/AudioGenerator.h"
#include "Stackroot/AudioRenderable.h"
#include "Stackroot/ProjectModel.h"
#include "ToneSource.h"
#include "VideoPlayerProxy.h"
#include "base/Clock.h"
#include "base/UiQueue.h"
#include "playstage.h"
#include "yulcore/Contract.h"

namespace {

using playstage_test::ClipSegments;
using playstage_test::Factory;
using playstage_test::Gate;
using playstage_test::InstalledPlayer;
using playstage_test::PlayerHost;
using yulmediatypes::kTicksPerSecond;

// The module the tests ask for unless they want creation to fail on an unknown id. The parse
// result is dereferenced during static initialisation, so the text has to stay a well-formed GUID.
const yulcore::utility::Guid kLoggingPlayerID(*com::GUID::FromString("6C0A3E5B-7A9D-4E1F-9C3B-2D8E4F6A1B70"));
// Times in the interface are ticks. The 64-bit type keeps products such as 10 * kSecond in 64-bit
// arithmetic.
constexpr std::int64_t kSecond = kTicksPerSecond;

// A sequence the back end holds, with nothing a player can play.
class EmptySequence final : public KWB::RefCounted<JQ::ISequence> {
 public:
  // Answers for the unknown interface alone and clears the result first, so a refused caller is
  // left with null and not a stale pointer.
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    *object = nullptr;
    if (iid != KWB::kIID_KWBUnknown) return KWB::kResult_NoInterface;
    *object = static_cast<KWB::KWBUnknown*>(this);
    // The pointer handed out carries its own reference, which the caller has to release or adopt.
    AddRef();
    return 0;
  }
  // Returns an empty reference whatever group is asked for. This makes a creation from the
  // sequence fail with a result, where a null sequence would break a contract.
  KWB::InterfaceRef<JQ::ITrackGroup> GetTrackGroup(const yulcore::utility::Guid&) override { return {}; }
};

// What the start station carried.
class StartLog : public KWB::Listener {
 public:
  // The message ID is compared before the downcast, because the station may deliver other message
  // types through the same base reference. Only raw pointers are stored, so the log keeps no
  // player alive and its entries serve for comparing identity.
  void HandleMessage(const KWB::ImmutableString&, const KWB::Message& message) override {
    if (message.GetMessageID() == QV::PlayerStartMessage::ID())
      players.push_back(static_cast<const QV::PlayerStartMessage&>(message).player.Get());
  }
  std::vector<QV::IPlayer*> players;
};

// The contract a call broke, or "" when it kept them all.
std::string BrokenContract(const std::function<void()>& call) {
  // Only contract violations are turned into text. Another exception passes through and fails the
  // test that made the call.
  try {
    call();
  } catch (const yulcore::debug::ContractViolation& violation) {
    return violation.Expression();
  }
  return "";
}

// Fixture that owns the plug-in, the project settings and the players a test makes. Its set-up and
// teardown are ordered around the host's start and stop, so a test that restarts the host has to
// repeat the same sequence itself.
class PlayerInterface : public PlayerHost {
 protected:
  void SetUp() override {
    PlayerHost::SetUp();
    // The plug-in is installed and its format answer scripted before the host starts, since
    // capabilities are taken from what it answers then. Changing the script for a running host
    // needs the stop, cache removal and restart that the test of a player without put-frame
    // support performs.
    plugin_ = std::make_unique<InstalledPlayer>(PluginPath("interface.cvm"));
    // Put frames (7), bits 11, 13 and 16, display-state records (21).
    ScriptFormat(1, (1u << 7) | (1u << 11) | (1u << 13) | (1u << 16) | (1u << 21));
    StartHost();
    // The station is given the address of a member, so the listener has to be removed in TearDown
    // before the fixture goes away.
    KWB::StationUtils::AddListener(QV::kPlayerStartStationID, &starts_);
    settings_ = KWB::InterfaceRef<JQ::ProjectSettings>(new JQ::ProjectSettings);
    // The height of 576 differs on purpose from the 480 that CreateForClip passes, so a check for
    // 480 shows that the clip's frame was used and not the project's.
    settings_->frame = {0, 0, 720, 576};
    // Two different values, so that swapping them on the way to the plug-in's project record would
    // show.
    settings_->firstValue = 3;
    settings_->secondValue = 4;
  }
  void TearDown() override {
    // Players go first, while host and plug-in are still up. Letting go of a player leaves closing
    // work on the worker, and that work may post messages, so the thread queue is flushed before
    // the UI queue is drained and the listener removed.
    players_.clear();
    QV::PlayModuleThreadQueue::Instance()->Flush();
    base::UiQueue::Get().Drain();
    KWB::StationUtils::RemoveListener(QV::kPlayerStartStationID, &starts_);
    PlayerHost::TearDown();
  }

  // Asks the factory for a player of a 10 second clip at 30000/1001 frames a second, and returns
  // the factory's result code. Clearing either flag passes a null reference in that place, which
  // the contract tests use. The last two arguments, 0 and false, are the creation flags and the
  // deep-colour flag that SyncToProjectSettings later compares against.
  std::int32_t CreateForClip(KWB::InterfaceRef<QV::IPlayer>* player, const yulcore::utility::Guid& module,
                             bool withSegments = true, bool withSettings = true) {
    KWB::InterfaceRef<JQ::IVideoSegments> segments;
    if (withSegments) segments = KWB::InterfaceRef<JQ::IVideoSegments>(new ClipSegments);
    KWB::InterfaceRef<JQ::IProjectSettings> settings;
    if (withSettings) settings = KWB::InterfaceRef<JQ::IProjectSettings>(settings_.Get());
    return Factory()->CreatePlayerForVideoSegments(
        player, module, segments, {}, {}, yulmediatypes::FrameRate(30000, 1001), 10 * kSecond,
        {0, 0, 720, 480}, yulmediatypes::kPixelAspectRatio_DVNTSC, settings, 0, false);
  }
  // The returned reference stays valid until TearDown because players_ holds the player. Growing
  // the vector moves the references, not the players they name.
  QV::IPlayer& Player() {
    KWB::InterfaceRef<QV::IPlayer> player;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this function
    // has to return a player.
    EXPECT_EQ(CreateForClip(&player, kLoggingPlayerID), 0);
    players_.push_back(player);
    return *players_.back();
  }
  void ScriptFormat(std::uint32_t answer, std::uint32_t capabilityBits) {
    plugin_->ScriptAnyFormat(answer, capabilityBits);
  }
  template <class Record>
  Record LastRecord(int selector) {
    return plugin_->LastRecord<Record>(selector);
  }
  // Draining first delivers the start messages still waiting in the UI queue. The exchange empties
  // the log, so each call reports just the starts since the one before.
  std::vector<QV::IPlayer*> Starts() {
    base::UiQueue::Get().Drain();
    return std::exchange(starts_.players, {});
  }

  // Held by pointer so that a test can remove the plug-in and install it again with another script
  // while the fixture lives on.
  std::unique_ptr<InstalledPlayer> plugin_;
  KWB::InterfaceRef<JQ::ProjectSettings> settings_;
  StartLog starts_;
  // Keeps created players alive past the end of the test body, so that TearDown decides when they
  // close.
  std::vector<KWB::InterfaceRef<QV::IPlayer>> players_;
};

TEST_F(PlayerInterface, AFactoryPlayerIsDrivenThroughItsInterface) {
  QV::IPlayer& player = Player();
  EXPECT_EQ(player.GetModuleID(), kLoggingPlayerID);
  // The creation told the plug-in the clip's frame, rate and shape, and the
  // project's values.
  // 29.97 frames a second as 30000 / 1001; 10 s hold 299 whole frames.
  const auto instance = LastRecord<PlayInstanceRecord>(playmod_NewInstance);
  // The rate travels as a fraction: the numerator 30000 is the time scale and the denominator 1001
  // the length of one frame in it. Ten seconds make 10 * 30000 / 1001 = 299.7 frames, which is cut
  // to 299 and not rounded up.
  EXPECT_EQ(instance.timeScale, 30000);
  EXPECT_EQ(instance.sampleSize, 1001);
  EXPECT_EQ(instance.durationFrames, 299);
  const auto negotiated = LastRecord<PlayNegotiateFrameSizeRecord>(playmod_NegotiateFrameSize);
  EXPECT_EQ(negotiated.width, 720);
  EXPECT_EQ(negotiated.height, 480);
  // The DV NTSC pixel shape is sent as the fraction 10/11.
  EXPECT_EQ(negotiated.pixelAspectNum, 10);
  EXPECT_EQ(negotiated.pixelAspectDen, 11);
  const auto project = LastRecord<PlayProjectSettingsRecord>(playmod_PushProjectSettings);
  EXPECT_EQ(project.first, 3);
  EXPECT_EQ(project.second, 4);
  EXPECT_EQ(player.GetPutFrameSize(), std::make_pair(720, 480));

  EXPECT_TRUE(player.Activate());
  // Activation is carried out on the worker, so the active state is read only after the queue has
  // run.
  player.FlushDeferredCalls();
  EXPECT_TRUE(player.IsActive());
  // The arguments are the start position, the in and out points, the audio in and out points,
  // looping and speed. The start at 2 s lies inside the range from 1 s to 8 s, so the checks below
  // can tell the start position from the in point.
  player.StartPlayback(2 * kSecond, kSecond, 8 * kSecond, kSecond, 8 * kSecond, true, 1.0f);
  player.FlushDeferredCalls();
  // The public state has its own numbering: a stopped player reads 5 here, while
  // VideoPlayer::GetState gives 0 for stopped and 5 for scrubbing.
  EXPECT_EQ(player.GetPublicState(), 1);
  EXPECT_EQ(player.GetInPoint(), kSecond);
  EXPECT_EQ(player.GetOutPoint(), 8 * kSecond);
  EXPECT_TRUE(player.IsLooping());
  EXPECT_EQ(player.GetAudioInPoint(), kSecond);  // a silent player plays its silence there
  const auto start = LastRecord<PlayStartRecord>(playmod_Preroll);
  // The braces copy the field into a 64-bit temporary and refuse a narrowing conversion. The
  // assertion then binds to that copy and not to the record's field.
  EXPECT_EQ(std::int64_t{start.start}, 2 * kSecond);
  // The start station heard of the start, naming this player.
  EXPECT_EQ(Starts(), std::vector<QV::IPlayer*>{&player});

  player.Stop();
  player.FlushDeferredCalls();
  EXPECT_EQ(player.GetPublicState(), 5);
  EXPECT_EQ(player.GetPositionKind(), 5);
  EXPECT_TRUE(Starts().empty());  // a stop is no start

  // A step from the stopped state counts as a start for the start station, which the last check of
  // this test relies on.
  player.Step(kSecond / 25);
  player.FlushDeferredCalls();
  EXPECT_EQ(player.GetPositionKind(), 3);
  EXPECT_EQ(Starts().size(), 1u);
}

// A sound a player can play that tells its layout: silence in stereo.
class StereoSound final : public KWB::RefCounted<JQ::IAudioRenderable>, public KZ::IAudioRenderable {
 public:
  // Both base interfaces declare the reference-counting calls. Routing them to RefCounted gives
  // the object a single count, whichever interface a caller holds.
  std::int32_t AddRef() override { return RefCounted::AddRef(); }
  std::int32_t Release() override { return RefCounted::Release(); }
  // The two interfaces are separate bases and may lie at different addresses, so each answer needs
  // its own cast before it becomes a void pointer. The unknown interface goes through the JQ base
  // each time, which keeps the object's identity comparable.
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (iid == KWB::kIID_KWBUnknown || iid == JQ::kIID_IAudioRenderable) {
      *object = static_cast<JQ::IAudioRenderable*>(this);
    } else if (iid == KZ::kIID_IAudioRenderable) {
      *object = static_cast<KZ::IAudioRenderable*>(this);
    } else {
      *object = nullptr;
      return KWB::kResult_NoInterface;
    }
    AddRef();
    return 0;
  }
  // This is the layout the plug-in's instance should be made for. Tone, in the same table of
  // sounds, ends with code 0 because it does not tell one.
  YW::AudioChannelType GetChannelType() override { return YW::kAudioChannelType_Stereo; }
  yulmediatypes::FrameRate GetSampleRate() override { return yulmediatypes::kFrameRate_Audio48000; }
  std::int32_t CreateAudioGenerator(const KWB::InterfaceRef<KZ::IAudioRenderContext>&,
                                    KWB::InterfaceRef<KZ::IAudioGenerator>* generator) override {
    // The generator is made with the same stereo layout that GetChannelType reports, so the two
    // answers agree.
    return KZ::AudioRendererFactory::CreateSilentRenderer(YW::kAudioChannelType_Stereo, generator);
  }
  void WriteIdentity(std::vector<std::uint8_t>*) override {}
  void RenderAudio(yulmediatypes::TickTime, double, KZ::AudioBufferBase& out) override { out.Zero(); }
};

// The plug-in's instance is made for the layout of the player's sound (the
// kit's code at byte 40 of its record): a player without sound plays mono
// silence; a sound that does not tell its layout gives none.
TEST_F(PlayerInterface, TheInstanceIsMadeForTheLayoutOfItsSound) {
  // Each row gives a sound and the layout code expected in the instance record: 1 for the mono
  // silence of a player without sound, 2 for stereo, 0 when the layout is not known.
  const struct {
    const char* name;
    KWB::InterfaceRef<KWB::KWBUnknown> sound;
    std::int32_t code;
  } rows[] = {
      {"no sound: silence", {}, 1},
      {"stereo", KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<JQ::IAudioRenderable*>(new StereoSound)), 2},
      {"a tone that only plays", KWB::InterfaceRef<KWB::KWBUnknown>(new playstage_test::Tone), 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KWB::InterfaceRef<QV::IPlayer> player;
    ASSERT_EQ(Factory()->CreatePlayerForVideoSegments(
                  &player, kLoggingPlayerID, KWB::InterfaceRef<JQ::IVideoSegments>(new ClipSegments),
                  row.sound, {}, yulmediatypes::FrameRate(25, 1), 10 * kSecond, {0, 0, 720, 576},
                  yulmediatypes::kPixelAspectRatio_Square,
                  KWB::InterfaceRef<JQ::IProjectSettings>(settings_.Get()), 0, false),
              0);
    players_.push_back(player);
    LPlayCall call{};
    // -1 is none of the expected codes, so a row whose creation made no instance call fails
    // instead of matching by chance.
    std::int32_t code = -1;
    // The log is read from its start until an index past the end gives 0. It still holds the
    // instances of earlier rows, so later matches overwrite earlier ones and the newest instance
    // is the one compared. The copy by memcpy avoids reading an integer through a byte pointer.
    for (int i = 0; plugin_->Get<LPlayLogEntryFunc>("LPlayLogEntry")(i, &call) != 0; ++i)
      if (call.selector == playmod_NewInstance) std::memcpy(&code, call.record + 40, sizeof code);
    EXPECT_EQ(code, row.code);
  }
}

// The start gate a host creates a player with is asked before each start
// with the player's own data-lock client, and that client lets the gate
// stop the player again: the token the gate filled comes back at the stop.
TEST_F(PlayerInterface, TheStartGateGetsThePlayersDataLockClientWhichStopsIt) {
  // The test keeps its own reference to the gate, so it can change the gate's answer and read what
  // the gate recorded while the player uses it.
  KWB::InterfaceRef<playstage_test::StartGate> gate(new playstage_test::StartGate);
  KWB::InterfaceRef<QV::IPlayer> player;
  ASSERT_EQ(Factory()->CreatePlayerForVideoSegments(
                &player, kLoggingPlayerID, KWB::InterfaceRef<JQ::IVideoSegments>(new ClipSegments), {},
                KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<JQ::IPlayerStartGate*>(gate.Get())),
                yulmediatypes::FrameRate(25, 1), 10 * kSecond, {0, 0, 720, 576},
                yulmediatypes::kPixelAspectRatio_Square,
                KWB::InterfaceRef<JQ::IProjectSettings>(settings_.Get()), 0, false),
            0);
  players_.push_back(player);
  ASSERT_TRUE(player->Activate());
  // The plug-in's position reply is a position followed by a status, where 1 means running and 0
  // stopped. With 1 scripted, a player that starts is not taken for one whose module has already
  // stopped.
  const PlayPositionAnswer running{0, 1};
  plugin_->Get<LPlaySetRecordFunc>("LPlaySetRecord")(playmod_GetPos, &running, sizeof running);

  // A gate that refuses has to stop the start before the plug-in hears of it: the player stays
  // stopped and no preroll is logged, yet the gate was asked once and got the client.
  gate->allow = false;
  player->StartPlayback(0, 0, 8 * kSecond, 0, 8 * kSecond, false, 1.0f);
  player->FlushDeferredCalls();
  EXPECT_EQ(player->GetPublicState(), 5);
  EXPECT_EQ(plugin_->CallsOf(playmod_Preroll), 0);
  void* face = nullptr;
  ASSERT_EQ(player->QueryInterface(JQ::kIID_IDataLockClient, &face), 0);
  // QueryInterface already added a reference, so Adopt takes it over. An ordinary reference would
  // add a second one that nothing releases.
  const auto client = KWB::InterfaceRef<JQ::IDataLockClient>::Adopt(static_cast<JQ::IDataLockClient*>(face));
  ASSERT_EQ(gate->clients.size(), 1u);
  EXPECT_EQ(gate->clients[0].Get(), client.Get());

  gate->allow = true;
  // The token is a value the test picks, so that the same number can be recognised when the gate
  // is released.
  gate->token = 7;
  player->StartPlayback(0, 0, 8 * kSecond, 0, 8 * kSecond, false, 1.0f);
  player->FlushDeferredCalls();
  EXPECT_EQ(player->GetPublicState(), 1);
  ASSERT_EQ(gate->clients.size(), 2u);
  // The plug-in has to answer stopped before the lock is released, because a module that still
  // reports running keeps the player playing.
  const PlayPositionAnswer stopped{0, 0};
  plugin_->Get<LPlaySetRecordFunc>("LPlaySetRecord")(playmod_GetPos, &stopped, sizeof stopped);
  // No flush follows, so the checks below also require the stop to be complete when this call
  // returns.
  gate->clients.back()->ReleaseDataLock();
  EXPECT_EQ(player->GetPublicState(), 5);
  EXPECT_EQ(plugin_->CallsOf(playmod_Stop), 1);
  EXPECT_EQ(gate->releases, std::vector<std::int32_t>{7});
  // The gate's list holds references to the player's client. Emptying it lets the player close
  // when TearDown clears players_, while the host is still running.
  gate->clients.clear();
}

TEST_F(PlayerInterface, FailedCreationsLeaveTheCallersReferenceAlone) {
  // Two references name one good player. Every failing creation below writes to the second, and
  // the first shows whether it was left as it was.
  KWB::InterfaceRef<QV::IPlayer> kept(&Player());
  KWB::InterfaceRef<QV::IPlayer> player = kept;
  const yulcore::utility::Guid unknown(*com::GUID::FromString("00000000-1111-2222-3333-444444444444"));
  EXPECT_EQ(CreateForClip(&player, unknown), -1);
  EXPECT_EQ(player.Get(), kept.Get());
  // The proxy of a failed creation goes with everything it held: its
  // player's callback id names nothing once it closed.
  {
    // The proxy is built directly because a failed factory call hands nothing out, and the test
    // needs the player's callback id from inside it.
    auto failed = QV::VideoPlayerProxy::Make();
    QV::VideoPlayerCreation creation;
    creation.playerModuleID = unknown;
    EXPECT_EQ(failed->Initialize(creation), -1);
    // A failed initialisation still leaves a player with a registered id for as long as the proxy
    // lives. The reference looked up in the next check is a temporary that ends with its
    // statement, so it does not keep the player alive.
    const std::int32_t id = failed->Player().GetCallbackInstanceID();
    EXPECT_TRUE(QV::GetRefFromCallbackInstanceID(id));
    // Dropping the proxy is not enough by itself: the flush lets the worker finish closing the
    // player, after which its id finds nothing.
    failed.Reset();
    QV::PlayModuleThreadQueue::Instance()->Flush();
    EXPECT_FALSE(QV::GetRefFromCallbackInstanceID(id));
  }

  KWB::InterfaceRef<JQ::ISequence> sequence(new EmptySequence);
  KWB::InterfaceRef<KWB::KWBUnknown> audio(new EmptySequence);
  auto factory = Factory();
  // The sequence is not null, so the contract holds, but it has no track group to play. The
  // creation therefore returns -1 instead of raising a violation.
  EXPECT_EQ(factory->CreatePlayerForSequence(&player, kLoggingPlayerID, sequence, {}, 1, nullptr, nullptr, 0,
                                             false),
            -1);
  EXPECT_EQ(player.Get(), kept.Get());

  // These calls break a contract instead of returning a code. Each one passes a single null where
  // an object is required, and the expected text names that parameter, so a check of the wrong
  // argument would be noticed.
  const struct {
    const char* name;
    std::function<void()> call;
    const char* broken;
  } cases[] = {
      {"no segments", [&] { CreateForClip(&player, kLoggingPlayerID, false, true); },
       "inVideoSegments != NULL"},
      {"no settings", [&] { CreateForClip(&player, kLoggingPlayerID, true, false); },
       "inProjectSettings != NULL"},
      {"no sequence",
       [&] {
         factory->CreatePlayerForSequence(&player, kLoggingPlayerID, {}, {}, 0, nullptr, nullptr, 0, false);
       },
       "inSequence != NULL"},
      {"no audio",
       [&] {
         factory->CreatePlayerForAudio(&player, kLoggingPlayerID, {}, sequence, {}, nullptr, nullptr, 0,
                                       false);
       },
       "inAudio != NULL"},
      {"no channels",
       [&] {
         factory->CreatePlayerForNChannelAudio(&player, kLoggingPlayerID, {}, sequence, {}, nullptr, nullptr,
                                               0, false);
       },
       "inAudio != NULL"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BrokenContract(c.call), c.broken) << c.name;
    // The out reference has to survive an exception just as it survives an error code.
    EXPECT_EQ(player.Get(), kept.Get()) << c.name;
  }
}

TEST_F(PlayerInterface, RequestsBreakingTheirContractsAreRefused) {
  QV::IPlayer& player = Player();
  // A comparison with NaN is false, so a limit written as "value <= 100.0" refuses it. The same
  // limit written as "not greater than 100" would let it through.
  const float nan = std::nanf("");
  // An empty text means the request is accepted. Forwards, the start must lie before the out
  // point, so starting at 10 s with the out point at 10 s is refused; backwards, it must lie after
  // the in point, so the same start passes and a start at 0 fails. The row before time zero uses
  // start -1, in -2 and out 10, which meets the range rules and leaves only the zero rule to
  // break. Where several arguments are wrong, the expected text also fixes which check comes
  // first.
  const struct {
    const char* name;
    std::function<void()> call;
    const char* broken;
  } cases[] = {
      {"forwards from the out point",
       [&] { player.StartPlayback(10 * kSecond, 0, 10 * kSecond, 0, 0, false, 1); },
       "inStartPlayAtTime < inOutTime"},
      {"backwards from the out point",
       [&] { player.StartPlayback(10 * kSecond, 0, 10 * kSecond, 0, 0, false, -1); }, ""},
      {"backwards from the in point", [&] { player.StartPlayback(0, 0, 10 * kSecond, 0, 0, false, -1); },
       "inStartPlayAtTime > inInTime"},
      {"speed 0 checks as backwards", [&] { player.StartPlayback(0, 0, 10 * kSecond, 0, 0, false, 0); },
       "inStartPlayAtTime > inInTime"},
      {"before time zero", [&] { player.StartPlayback(-1, -2, 10, 0, 0, false, 1); },
       "inStartPlayAtTime >= yulmediatypes::kTime_Zero"},
      {"empty range", [&] { player.StartPlayEdit(0, 5, 5, 0, 0, 0, false, 1); }, "inOutTime > inInTime"},
      {"record nothing", [&] { player.StartRecord(kSecond, kSecond, 0, kSecond); },
       "inStopPlayAtTime > inStartPlayAtTime"},
      {"record an empty take", [&] { player.StartRecord(0, kSecond, kSecond, kSecond); },
       "inStopRecordAtTime > inStartRecordAtTime"},
      {"export an empty range", [&] { player.StartExportToTape(kSecond, kSecond, 0, 0, {}, 0, 0, {}); },
       "inOutTime > inInTime"},
      {"negative position", [&] { player.SetPosition(-1); }, "inNewPosition >= yulmediatypes::kTime_Zero"},
      {"safe areas at full size", [&] { player.AdornSafeAreas(1, 100.0f, 100.0f, 1, 100.0f, 100.0f); }, ""},
      {"title wider than the frame, checked first",
       [&] { player.AdornSafeAreas(1, 100.5f, 101.0f, 1, 101.0f, 101.0f); },
       "safeTitlePercentWidth <= 100.0"},
      {"action taller than the frame", [&] { player.AdornSafeAreas(1, 90.0f, 90.0f, 1, 80.0f, 100.01f); },
       "safeActionPercentHeight <= 100.0"},
      {"a NaN height", [&] { player.AdornSafeAreas(1, 90.0f, nan, 0, 80.0f, 80.0f); },
       "safeTitlePercentHeight <= 100.0"},
      {"segment to nowhere", [&] { player.PutSegment({}, 0, 0, {}); },
       "KWB::Contains(inDestination, MediaOutput_VideoTransmit) || "
       "KWB::Contains(inDestination, MediaOutput_VideoDesktop)"},
      {"segment to another output", [&] { player.PutSegment({}, 0, 0, {0x61626364}); },
       "KWB::Contains(inDestination, MediaOutput_VideoTransmit) || "
       "KWB::Contains(inDestination, MediaOutput_VideoDesktop)"},
      {"segment to the desktop", [&] { player.PutSegment({}, 0, 0, {QV::MediaOutput_VideoDesktop}); }, ""},
      {"segment at no time", [&] { player.PutSegment({}, yulmediatypes::kTime_Invalid, 0, {}); },
       "inFrameTime != yulmediatypes::kTime_Invalid"},
      {"no frame to put", [&] { player.PutFrame({}, {QV::MediaOutput_VideoDesktop}); },
       "inVideoFrame != NULL"},
  };
  for (const auto& c : cases) EXPECT_EQ(BrokenContract(c.call), c.broken) << c.name;
  // The accepted rows queued real work, which is run here while the player and the locals of the
  // test still exist.
  player.FlushDeferredCalls();
}

TEST_F(PlayerInterface, CapabilitySlotsReadTheModulesFirstFormat) {
  QV::IPlayer& player = Player();
  // The fixture scripted bits 7, 11, 13, 16 and 21. Bits 12, 14 and 15 are left clear between
  // them, so a query that reads a neighbouring bit gives the wrong answer.
  EXPECT_TRUE(player.CanPutFrame());
  EXPECT_TRUE(player.SupportsCapability11());
  EXPECT_FALSE(player.SupportsCapability12());
  EXPECT_TRUE(player.SupportsCapability13());
  EXPECT_FALSE(player.SupportsCapability14());
  EXPECT_FALSE(player.SupportsCapability15());
  EXPECT_TRUE(player.SupportsCapability16());
  EXPECT_FALSE(player.SupportsUseFractionalResolution());
  EXPECT_TRUE(player.SupportsDisplayStateProperties());
  // This one depends on the scripted answer and not on a bit: the answer is 1 here, and the test
  // that scripts 0 gets false.
  EXPECT_TRUE(player.SupportsAnyFormat());
  // The setter returns the previous value, so turning reports on gives false and turning them off
  // again gives true.
  EXPECT_FALSE(player.SetReportDroppedFrames(true));
  EXPECT_TRUE(player.SetReportDroppedFrames(false));
  player.SetHostFlag(7);
  EXPECT_EQ(player.GetHostFlag(), 7);
}

TEST_F(PlayerInterface, PutFramesReachThePluginAsPixelHandlesNewestFirst) {
  QV::IPlayer& player = Player();
  // The work left by creation is finished first, so that only the two frames below wait behind the
  // gate.
  player.FlushDeferredCalls();
  YW::VideoFrameRef frame;
  ASSERT_EQ(PQ::CreateVideoFrame(frame, yulmediatypes::kPixelFormat_BGRA_4444_8u, 64, 48,
                                 yulmediatypes::kPixelAspectRatio_Square),
            0);
  const KWB::InterfaceRef<KWB::KWBUnknown> unknown(frame.Get());
  Gate gate;
  // Holding the gate keeps the worker busy, so both frames are requested before either can be
  // sent. Without it the worker might send the first one in between, and the count would depend on
  // timing.
  gate.Hold();
  player.PutFrame(unknown, {QV::MediaOutput_VideoDesktop});
  // This frame goes to both outputs and the one before it only to the desktop, so the flags in the
  // record show which of the two reached the plug-in.
  player.PutFrame(unknown, {QV::MediaOutput_VideoTransmit, QV::MediaOutput_VideoDesktop});
  gate.Open();
  player.FlushDeferredCalls();
  EXPECT_EQ(plugin_->CallsOf(playmod_PutFrame), 1) << "only the newest frame put behind a busy worker";
  const auto record = LastRecord<PlayPutFrameRecord>(playmod_PutFrame);
  EXPECT_EQ(record.recordSize, 24);
  EXPECT_EQ(record.recordVersion, 1);
  EXPECT_NE(record.frame, nullptr);
  EXPECT_EQ(record.flags, PM_PUT_DESKTOP | PM_PUT_TRANSMIT);

  // With the worker free, a frame replaces nothing and is sent by itself, which brings the count
  // to 2.
  player.PutFrame(unknown, {QV::MediaOutput_VideoTransmit});
  player.FlushDeferredCalls();
  EXPECT_EQ(plugin_->CallsOf(playmod_PutFrame), 2);
  EXPECT_EQ(LastRecord<PlayPutFrameRecord>(playmod_PutFrame).flags, PM_PUT_TRANSMIT);
}

TEST_F(PlayerInterface, APlayerThatCannotPutFramesSaysSoBeforeTheFrameIsLookedAt) {
  // Undoes the part of SetUp that scripted the capabilities and repeats it with an answer of 0 and
  // no bits. The order is the same as there: install, script, then start the host.
  plugin_.reset();
  StopHost();
  plugin_ = std::make_unique<InstalledPlayer>(PluginPath("interface.cvm"));
  ScriptFormat(0, 0);
  // The first start stored what the plug-in answered. The stored entry is removed before the
  // second start so that the new answers are asked for.
  registry::Store::DeleteKey(registry::Hive::kCurrentUser, QV::Hookwell::kPluginCacheKey);
  StartHost();
  QV::IPlayer& player = Player();
  EXPECT_FALSE(player.CanPutFrame());
  EXPECT_FALSE(player.SupportsAnyFormat());
  // The frame is null and the destination empty, which would break other contracts too. The
  // expected text shows that the ability to put frames is checked first.
  EXPECT_EQ(BrokenContract([&] { player.PutFrame({}, {}); }), "mVideoPlayer->CanPutFrame()");
  EXPECT_EQ(BrokenContract([&] { player.GetPutFrameSize(); }), "mVideoPlayer->CanPutFrame()");
}

TEST_F(PlayerInterface, WindowsAreRegisteredOnceAndANullWindowStopsThePlayerFirst) {
  QV::IPlayer& player = Player();
  // The address of a local serves as the window, and the test looks only at the dependencies
  // counted under it.
  int window = 0;
  // The window manager is shared by the whole process, so counts left by earlier tests are cleared
  // before this one counts.
  QV::PlatformWindowManager::Reset();
  player.SetDisplay(&window, {0, 0, 720, 480});
  player.SetDisplay(&window, {0, 0, 360, 240});
  // The third call takes another route to the same window and still must not add a second
  // dependency.
  player.SetViewAndDisplay({0, 0, 1, 1}, &window, {0, 0, 360, 240});
  EXPECT_EQ(QV::PlatformWindowManager::DependencyCount(&window), 1u);

  player.Activate();
  player.StartPlayback(0, 0, 10 * kSecond, 0, 0, false, 1.0f);
  player.FlushDeferredCalls();
  // The null window below can only show a stop if the player was started, so the test ends here if
  // it was not.
  ASSERT_EQ(player.GetPublicState(), 1);
  // Remembers where the log ends now, so that display calls made while the windows were set are
  // not taken for the one that follows the stop.
  const int before = plugin_->CallCount();
  player.SetDisplay(nullptr, {0, 0, 0, 0});
  player.FlushDeferredCalls();
  EXPECT_EQ(player.GetPublicState(), 5);
  // The stop reached the plug-in before the display went.
  int stopAt = -1, displayAt = -1;
  LPlayCall call{};
  for (int i = before; plugin_->Get<LPlayLogEntryFunc>("LPlayLogEntry")(i, &call) != 0; ++i) {
    // Only the first call of each kind is kept, because the order of their first appearance is
    // what matters.
    if (call.selector == playmod_Stop && stopAt < 0) stopAt = i;
    if (call.selector == playmod_SetDisplay && displayAt < 0) displayAt = i;
  }
  // Both start at -1, so without this check a missing stop would satisfy the comparison that
  // follows as soon as a display call was found.
  EXPECT_GE(stopAt, 0);
  EXPECT_GT(displayAt, stopAt);
}

TEST_F(PlayerInterface, RepeatedSettingsBehindABusyWorkerReachThePluginOnce) {
  QV::IPlayer& player = Player();
  player.FlushDeferredCalls();
  // Setting up the player may already have made these calls, so the test compares against counts
  // taken now and not against 1.
  const int adornedBefore = plugin_->CallsOf(playmod_AdornSafeAreas);
  const int allowedBefore = plugin_->CallsOf(playmod_AllowSetPositionDuringPlayback);
  Gate gate;
  gate.Hold();
  // Requests of one kind that wait together are merged into the latest: of 80, 85 and 90 only 90
  // is sent. The three allow requests shrink to one call in the same way.
  for (float width : {80.0f, 85.0f, 90.0f}) player.AdornSafeAreas(1, width, 80.0f, 0, 70.0f, 70.0f);
  for (bool allow : {true, false, true}) player.AllowSetPositionDuringPlayback(allow);
  gate.Open();
  player.FlushDeferredCalls();
  EXPECT_EQ(plugin_->CallsOf(playmod_AdornSafeAreas), adornedBefore + 1);
  EXPECT_FLOAT_EQ(LastRecord<PlaySafeAreasRecord>(playmod_AdornSafeAreas).titleWidthPercent, 90.0f);
  EXPECT_EQ(plugin_->CallsOf(playmod_AllowSetPositionDuringPlayback), allowedBefore + 1);

  // Dynamic playback is queued in turn: each request reaches the plug-in.
  player.EnableDynamicPlayback(true);
  // The opposite of the request before it. Merging would leave one call, but both have to arrive,
  // and the last one decides what the player reports.
  player.EnableDynamicPlayback(false);
  player.FlushDeferredCalls();
  EXPECT_EQ(plugin_->CallsOf(playmod_EnableDynamicPlayback), 2);
  EXPECT_FALSE(player.IsDynamicPlaybackEnabled());
}

// New project settings change what the plug-in is told only when the
// player is set up anew: a change of the deep-colour flag sets its display
// up again and pushes the new settings' values; a change of the creation
// flags alone asks the plug-in again what it plays in real time.
TEST_F(PlayerInterface, NewProjectSettingsReachThePlugInWhenThePlayerIsSetUpAnew) {
  QV::IPlayer& player = Player();
  player.FlushDeferredCalls();
  // A separate settings object with other values, so that a push can be told from the one made at
  // creation with 3 and 4.
  KWB::InterfaceRef<JQ::ProjectSettings> changed(new JQ::ProjectSettings);
  changed->firstValue = 7;
  changed->secondValue = 8;
  const KWB::InterfaceRef<KWB::KWBUnknown> settings(static_cast<JQ::IProjectSettings*>(changed.Get()));
  // One call to SyncToProjectSettings and the number of plug-in calls it should add.
  struct Case {
    std::int32_t createFlags;
    bool maxDepth;
    int pushes, displays;
    bool realTime;  // the plug-in is asked again what it plays in real time
  };
  // The rows build on each other, since each is compared with what the one before left. The first
  // repeats the flags of creation, so even new settings values cause no call. The second turns
  // deep colour on and sets the player up anew, the third changes only the flags to 5, and the
  // fourth repeats the third and does nothing.
  for (const Case c : {Case{0, false, 0, 0, false}, Case{0, true, 1, 2, true}, Case{5, true, 0, 0, true},
                       Case{5, true, 0, 0, false}}) {
    // Folds both inputs into one number for the failure text: flags 5 with deep colour gives 5 *
    // 10 + 1 = 51, and flags 0 without it gives 0.
    SCOPED_TRACE(c.createFlags * 10 + c.maxDepth);
    const int pushes = plugin_->CallsOf(playmod_PushProjectSettings);
    const int displays = plugin_->CallsOf(playmod_SetDisplay);
    const int realTime = plugin_->CallsOf(playmod_GetRTStatusForTime);
    player.SyncToProjectSettings(settings, c.createFlags, c.maxDepth);
    player.FlushDeferredCalls();
    EXPECT_EQ(plugin_->CallsOf(playmod_PushProjectSettings) - pushes, c.pushes);
    EXPECT_EQ(plugin_->CallsOf(playmod_SetDisplay) - displays, c.displays);
    // Only whether the plug-in was asked is compared, because the number of questions in one pass
    // is not part of the rule.
    EXPECT_EQ(plugin_->CallsOf(playmod_GetRTStatusForTime) > realTime, c.realTime);
  }
  // The push came from the second row, the only one that expects one, and carries the values of
  // the new object.
  const auto pushed = LastRecord<PlayProjectSettingsRecord>(playmod_PushProjectSettings);
  EXPECT_EQ(pushed.first, 7);
  EXPECT_EQ(pushed.second, 8);
}

TEST_F(PlayerInterface, ReactivationReleasesAndRetakesTheOutputOnlyWhenActive) {
  QV::IPlayer& player = Player();
  // The player has not been activated yet, so there is no output to release and the plug-in must
  // hear nothing.
  player.Reactivate();
  player.FlushDeferredCalls();
  EXPECT_EQ(plugin_->CallsOf(playmod_SetActive), 0);
  player.Activate();
  player.FlushDeferredCalls();
  player.Reactivate();
  player.FlushDeferredCalls();
  std::vector<int> words;
  LPlayCall call{};
  for (int i = 0; plugin_->Get<LPlayLogEntryFunc>("LPlayLogEntry")(i, &call) != 0; ++i) {
    // A call without a record has no bytes to copy an activation from, so it is skipped.
    if (call.selector != playmod_SetActive || call.recordSize == 0) continue;
    PlayActivationRecord record;
    std::memcpy(&record, call.record, sizeof record);
    words.push_back(record.activate);
  }
  // The 1 is the activation, and the 0 and 1 after it are the release and retake done by the
  // reactivation.
  EXPECT_EQ(words, (std::vector<int>{1, 0, 1}));
  EXPECT_TRUE(player.IsActive());
}

// What a player's station carried of dropped frames.
class DroppedLog : public KWB::Listener {
 public:
  void HandleMessage(const KWB::ImmutableString&, const KWB::Message& message) override {
    if (message.GetMessageID() == QV::PlayerDroppedFrameMessage::ID()) {
      const auto& dropped = static_cast<const QV::PlayerDroppedFrameMessage&>(message);
      counts.push_back(dropped.count);
      players.push_back(dropped.playerId);
    }
  }
  std::vector<int> counts;
  std::vector<yulcore::utility::Guid> players;
};

TEST_F(PlayerInterface, ThePlayerCallbacksReachThePlayerOfTheirId) {
  QV::IPlayer& player = Player();
  void* object = nullptr;
  // Asking for the proxy's class id returns the proxy itself, which gives access to the player's
  // callback id that IPlayer does not offer here.
  ASSERT_EQ(player.QueryInterface(QV::kCLSID_VideoPlayerProxy, &object), 0);
  // The void pointer is turned back into an IPlayer before the downcast to the proxy, because a
  // direct cast would skip the adjustment between base and derived addresses. Adopt takes over the
  // reference that the query added.
  auto proxy = KWB::InterfaceRef<QV::VideoPlayerProxy>::Adopt(
      static_cast<QV::VideoPlayerProxy*>(static_cast<QV::IPlayer*>(object)));
  const std::int32_t id = proxy->Player().GetCallbackInstanceID();
  // The table the plug-in was handed with its calls.
  const PlayCallbackFuncs* callbacks = nullptr;
  LPlayCall call{};
  // Searches the log until a call that came with standard parameters yields the table, then stops.
  // The callbacks below are thus called through the same pointers the plug-in was given.
  for (int i = 0; callbacks == nullptr && plugin_->Get<LPlayLogEntryFunc>("LPlayLogEntry")(i, &call) != 0;
       ++i)
    if (call.stdParms != nullptr)
      callbacks = static_cast<const PlayStdParms*>(call.stdParms)->funcs->callbacks;
  ASSERT_NE(callbacks, nullptr);

  double seconds = 0;
  // A known id whose clock was never updated still succeeds and reports -1000 seconds. An id that
  // names no player returns -1.
  EXPECT_EQ(callbacks->getClock(id, &seconds), 0);  // never updated
  EXPECT_EQ(seconds, -1000.0);
  EXPECT_EQ(callbacks->getClock(0x7FFF0000, &seconds), -1);

  DroppedLog log;
  KWB::StationUtils::AddListener(player.GetStationID(), &log);
  // Reports are off by default, so these 3 frames are not announced. The 4 that follow the switch
  // are, which leaves one entry in the log.
  callbacks->droppedFrames(id, 3);
  player.SetReportDroppedFrames(true);
  callbacks->droppedFrames(id, 4);
  base::UiQueue::Get().Drain();
  // The listener is a local of this test, so it has to leave the station before it goes out of
  // scope.
  KWB::StationUtils::RemoveListener(player.GetStationID(), &log);
  EXPECT_EQ(log.counts, std::vector<int>{4});
  EXPECT_EQ(log.players, std::vector<yulcore::utility::Guid>{player.GetPlayerID()});

  // The plug-in may change the frame geometry itself, and the size for put frames follows it, from
  // 720 by 480 to 640 by 360.
  callbacks->setFrameGeometry(id, 640, 360, 2, 1);
  EXPECT_EQ(player.GetPutFrameSize(), std::make_pair(640, 360));
}

}  // namespace

namespace {

// The transport's transitions through the player interface, each from the
// state its set-up reaches: the state it ends in, the plug-in calls it
// makes and the messages the player's station hears, in order.
// Speeds reach the plug-in within four times either way; a speed of 0 and
// any change while recording reach nothing.
TEST_F(PlayerInterface, SpeedsReachThePlugInWithinFourTimesEitherWay) {
  // With a clock that moves only when told to, timed behaviour cannot add calls while the test
  // runs. The scoped installation puts the former clock back at the end.
  base::ManualClock clock;
  base::ScopedClock installed(clock);
  QV::IPlayer& player = Player();
  ASSERT_TRUE(player.Activate());
  // Rebuilds the list of speeds from the whole log at each call. Entries whose record is not the
  // size of one float are passed over, since the bytes are copied straight into one.
  const auto sent = [&] {
    std::vector<float> speeds;
    LPlayCall call{};
    for (int i = 0; plugin_->Get<LPlayLogEntryFunc>("LPlayLogEntry")(i, &call) != 0; ++i)
      if (call.selector == playmod_SetPlaybackSpeed && call.recordSize == sizeof(float)) {
        float speed = 0;
        std::memcpy(&speed, call.record, sizeof speed);
        speeds.push_back(speed);
      }
    return speeds;
  };
  struct Case {
    float asked, kept;
  };
  // The cases run in order on one player. 10 is held to 4 and -7.5 to -4; the 0 is ignored, so -4
  // from the case before it stays; 0.5 is inside the range and passes unchanged.
  for (const Case c : {Case{10.0f, 4.0f}, Case{-7.5f, -4.0f}, Case{0.0f, -4.0f}, Case{0.5f, 0.5f}}) {
    player.ChangePlaybackSpeed(c.asked);
    player.FlushDeferredCalls();
    EXPECT_EQ(player.GetPlaybackSpeed(), c.kept) << c.asked;
  }
  // Four requests make three calls, because the speed of 0 was not sent.
  EXPECT_EQ(sent(), (std::vector<float>{4.0f, -4.0f, 0.5f}));
  player.StartRecord(0, 8 * kSecond, 0, 8 * kSecond);
  player.ChangePlaybackSpeed(2.0f);
  player.FlushDeferredCalls();
  // Recording runs at normal speed: the 0.5 set before has given way to 1, and the 2 asked for
  // during the recording changed neither the player nor the log.
  EXPECT_EQ(player.GetPlaybackSpeed(), 1.0f);
  EXPECT_EQ(sent().size(), 3u);
  player.Stop();
  player.FlushDeferredCalls();
}

// A plug-in call as the transition table names it: the selector, then the
// record's bytes in hex, or the value in brackets for a call without record.
std::string Sent(int selector, const std::vector<std::uint8_t>& record, std::intptr_t value) {
  std::string text = std::to_string(selector);
  // For example, selector 9 without a record and with the value 0 becomes "9 (0)".
  if (record.empty()) return text + " (" + std::to_string(value) + ")";
  static const char digits[] = "0123456789abcdef";
  text += ":";
  for (const std::uint8_t byte : record) {
    // The high half of the byte comes first, so 0x3f is written as "3f". Bytes keep their order in
    // the record, which leaves little-endian numbers reversed in the text.
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

// Runs a table of transitions on one player. Each row brings the player into a state, causes one
// event, and compares the state reached, the transport calls made and the first messages heard.
TEST_F(PlayerInterface, EveryTransportTransitionThroughThePlayerInterface) {
  base::ManualClock clock;
  base::ScopedClock installed(clock);
  QV::IPlayer& player = Player();
  void* face = nullptr;
  ASSERT_EQ(player.QueryInterface(QV::kCLSID_VideoPlayerProxy, &face), 0);
  auto proxy = KWB::InterfaceRef<QV::VideoPlayerProxy>::Adopt(
      static_cast<QV::VideoPlayerProxy*>(static_cast<QV::IPlayer*>(face)));
  // The inner player is needed for its own state numbers, which are finer than the public ones,
  // and for the idle pass that the test triggers by hand.
  QV::VideoPlayer& video = proxy->Player();
  ASSERT_TRUE(player.Activate());
  playstage_test::StationLog log;
  KWB::StationUtils::AddListener(player.GetStationID(), &log);
  const auto answer = [&](std::int32_t selector, std::int32_t result) {
    plugin_->Get<LPlaySetAnswerFunc>("LPlaySetAnswer")(selector, result);
  };
  // Scripts what the plug-in answers when asked for its position. The player notices the change
  // only at a later question, such as the one in an idle pass.
  const auto position = [&](std::int64_t ticks, std::int32_t status) {
    PlayPositionAnswer reply{ticks, status};
    plugin_->Get<LPlaySetRecordFunc>("LPlaySetRecord")(playmod_GetPos, &reply, sizeof reply);
  };
  // The idle pass is queued on the worker so that it runs after the requests made before it. It
  // refers to a local of this test, so the queue has to be flushed before the test ends.
  const auto idle = [&] {
    QV::PlayModuleThreadQueue::Instance()->Enqueue(
        std::make_shared<playstage_test::FunctionCall>([&] { video.Idle(); }));
  };
  // The flush comes before the drain because the worker's calls are what post the messages.
  // Emptying the log on return means each call gives only the messages since the last.
  const auto heard = [&] {
    player.FlushDeferredCalls();
    base::UiQueue::Get().Drain();
    return std::exchange(log.entries, {});
  };
  // The transport's own plug-in calls since `from` of the log, each as its
  // selector with the bytes of the record it was handed, or the value it
  // was given when it takes no record.
  const auto callsSince = [&](int from) {
    std::vector<std::string> found;
    LPlayCall call{};
    // Calls of other kinds, such as position questions, are left out, so a row does not depend on
    // how often the player asks for them. The log order is kept, since each entry is compared with
    // the list of selectors in turn.
    for (int i = from; plugin_->Get<LPlayLogEntryFunc>("LPlayLogEntry")(i, &call) != 0; ++i)
      for (const int selector : {playmod_Preroll, playmod_Play, playmod_Stop, playmod_StartScrub,
                                 playmod_EndScrub, playmod_Step, playmod_SetPos})
        if (call.selector == selector)
          found.push_back(Sent(
              selector, std::vector<std::uint8_t>(call.record, call.record + call.recordSize), call.param2));
    return found;
  };
  const std::int64_t s = kSecond;
  // The start record: in, out and start as 64-bit ticks, loop, speed as a
  // float, the two extras and the record flag, little-endian.
  const auto start = [](int selector, std::int64_t in, std::int64_t out, std::int64_t at, std::int32_t loop,
                        float speed, std::int32_t record) {
    std::vector<std::uint8_t> bytes;
    // Writes the lowest byte first whatever the byte order of the machine, so 0x0102 in 4 bytes
    // becomes 02 01 00 00.
    const auto put = [&](std::uint64_t value, int size) {
      for (int i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    put(static_cast<std::uint64_t>(in), 8);
    put(static_cast<std::uint64_t>(out), 8);
    put(static_cast<std::uint64_t>(at), 8);
    put(static_cast<std::uint32_t>(loop), 4);
    // The float is sent as its bit pattern: 1.0 is 0x3f800000 and appears as 00 00 80 3f. With
    // three 64-bit and five 32-bit fields the record is 44 bytes long.
    std::uint32_t speedBits = 0;
    std::memcpy(&speedBits, &speed, sizeof speedBits);
    put(speedBits, 4);
    put(0, 4);
    put(0, 4);
    put(static_cast<std::uint32_t>(record), 4);
    return Sent(selector, bytes, 0);
  };
  // The expected text for a call whose record is a single 64-bit tick count, as a step has.
  const auto ticks = [](int selector, std::int64_t value) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 8; ++i)
      bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i)));
    return Sent(selector, bytes, 0);
  };
  // Preroll and play carry the same record and differ only in their selector, so the expected
  // pairs are built from the same arguments.
  const std::string preroll = start(playmod_Preroll, s, 8 * s, 2 * s, 0, 1.0f, 0);
  const std::string played = start(playmod_Play, s, 8 * s, 2 * s, 0, 1.0f, 0);
  // A recording has no separate in point: the range begins where recording starts, at 2 s, and the
  // last field is 1.
  const std::string prerollRecord = start(playmod_Preroll, 2 * s, 8 * s, 2 * s, 0, 1.0f, 1);
  const std::string playRecord = start(playmod_Play, 2 * s, 8 * s, 2 * s, 0, 1.0f, 1);
  const std::string stop = Sent(playmod_Stop, {}, 0);
  // Scrubbing plays sound unless the back end's preference says not.
  const std::string scrub = Sent(playmod_StartScrub, {}, 0);
  const std::string endScrub = Sent(playmod_EndScrub, {}, 0);
  const std::string step = ticks(playmod_Step, s / 25);
  // A step asked for while playing moves nothing.
  const std::string stillStep = ticks(playmod_Step, 0);
  const std::string at2 = std::to_string(2 * s);
  const std::string at3 = std::to_string(3 * s);
  const auto play = [&] { player.StartPlayback(2 * s, s, 8 * s, s, 8 * s, false, 1.0f); };
  const auto record = [&] { player.StartRecord(2 * s, 8 * s, 2 * s, 8 * s); };
  // Makes the plug-in answer that it runs at 3 s, then lets an idle pass see it. That is what
  // takes a player from prerolling to playing or recording.
  const auto running = [&] {
    position(3 * s, 1);
    idle();
  };
  const auto playing = [&] {
    play();
    running();
  };
  // The counterpart of running: the position stays at 3 s and only the status changes, so the idle
  // pass finds that the module has stopped by itself.
  const auto stopped = [&] {
    position(3 * s, 0);
    idle();
  };
  // The state numbers are 0 stopped, 1 prerolling, 2 playing, 3 prerolling to record, 4 recording,
  // 5 scrubbing and 6 step hold. The calls have to match completely, while the messages are
  // compared only as far as the row lists them.
  const struct {
    const char* name;
    std::function<void()> setup, event;
    std::int32_t state;
    std::vector<std::string> calls;
    std::vector<std::string> messages;
  } rows[] = {
      {"stopped, start playback: prerolling",
       [] {},
       play,
       1,
       {preroll, played},
       {"prerolling", "position " + at2 + "/" + at2 + " kind 1"}},
      {"stopped, start record: prerolling to record",
       [] {},
       record,
       3,
       {prerollRecord, playRecord},
       {"prerolling", "position " + at2 + "/" + at2 + " kind 1"}},
      {"prerolling, the module runs: playing",
       play,
       running,
       2,
       {},
       {"position " + at3 + "/" + at3 + " kind 1", "complete", "playing"}},
      {"prerolling to record, the module runs: recording",
       record,
       running,
       4,
       {},
       {"position " + at3 + "/" + at3 + " kind 2", "complete", "recording"}},
      {"playing, the module stops: stopped",
       playing,
       stopped,
       0,
       {},
       {"position " + at3 + "/" + at3 + " kind 5", "stopped"}},
      {"stopped, the preroll fails: stopped",
       [&] { answer(playmod_Preroll, 2); },
       play,
       0,
       {preroll, stop},
       {"prerolling", "position " + at2 + "/" + at2 + " kind 1", "position 0/0 kind 5", "stopped"}},
      {"stopped, the record cannot start: cannot record",
       [&] { answer(playmod_Play, 18); },
       record,
       0,
       {prerollRecord, playRecord, stop},
       {"prerolling", "position " + at2 + "/" + at2 + " kind 1", "cannot record", "position 0/0 kind 5",
        "stopped"}},
      // A module that still plays answers "running" and keeps the player
      // playing; this one has stopped.
      {"playing, stop: stopped",
       playing,
       [&] {
         position(3 * s, 0);
         player.Stop();
       },
       0,
       {stop},
       {"position " + at3 + "/" + at3 + " kind 5", "stopped"}},
      {"stopped, scrub: scrubbing", [] {}, [&] { player.EnterScrubMode(); }, 5, {scrub}, {"scrubbing"}},
      {"stopped, step: step hold",
       [&] { player.SetPosition(2 * s); },
       [&] { player.Step(s / 25); },
       6,
       {scrub, step},
       {"position " + std::to_string(2 * s + s / 25) + "/0 kind 3"}},
      {"playing, step: stopped, then step hold",
       playing,
       [&] {
         // The plug-in answers stopped at 3 s before the step is asked for, so the stop that the
         // step brings about can complete and the step hold begins at 3 s.
         position(3 * s, 0);
         player.Step(s / 25);
       },
       6,
       {stop, scrub, stillStep},
       {"position " + at3 + "/" + at3 + " kind 5", "stopped", "position " + at3 + "/" + at3 + " kind 3",
        "scrubbing"}},
      {"scrubbing, leave: stopped scrubbing",
       [&] { player.EnterScrubMode(); },
       [&] { player.LeaveScrubMode(); },
       0,
       {endScrub},
       {"stopped scrubbing"}},
      {"scrubbing, start playback: stopped scrubbing, then prerolling",
       [&] { player.EnterScrubMode(); },
       play,
       1,
       {endScrub, preroll, played},
       {"stopped scrubbing", "prerolling", "position " + at2 + "/" + at2 + " kind 1"}},
      {"step hold, two seconds later: stopped scrubbing",
       [&] { player.Step(s / 25); },
       [&] {
         // Advancing the clock changes nothing by itself. The idle pass that follows finds the
         // hold time used up and leaves scrubbing.
         clock.Advance(QV::VideoPlayer::kStepHoldMicroseconds);
         idle();
       },
       0,
       {endScrub},
       {"stopped scrubbing"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from a stopped player and successful answers. Without this, a failing
    // preroll or play scripted by one row would spoil the next.
    player.Stop();
    answer(playmod_Preroll, 0);
    answer(playmod_Play, 0);
    position(0, 0);
    row.setup();
    // Runs the set-up to its end and throws away its messages, so that only those of the event are
    // compared.
    heard();
    // Taken after the set-up has been flushed and before the event, so the calls made by the
    // set-up stay out of the comparison.
    const int from = plugin_->Get<LPlayCallCountFunc>("LPlayCallCount")();
    row.event();
    // Collecting the messages also flushes the worker, so it has to come before the state and the
    // calls are read.
    const std::vector<std::string> messages = heard();
    EXPECT_EQ(video.GetState(), row.state);
    EXPECT_EQ(callsSince(from), row.calls);
    // A row names the messages it starts with; positions that follow
    // (position updates of the idle pass) are the broadcast's own business.
    ASSERT_GE(messages.size(), row.messages.size()) << ::testing::PrintToString(messages);
    // The length check above ends the test if fewer messages came than the row lists, because the
    // end of this range would then lie beyond the vector.
    EXPECT_EQ(std::vector<std::string>(messages.begin(), messages.begin() + row.messages.size()),
              row.messages)
        << ::testing::PrintToString(messages);
  }
  // The player is stopped and both queues are emptied while the log is still listening, and the
  // log is then removed because it is a local of this test.
  player.Stop();
  heard();
  KWB::StationUtils::RemoveListener(player.GetStationID(), &log);
}

}  // namespace
