// Players of sequences: the sequence's video segments the proxy builds, a
// player created for a sequence through the factory, the sequence's station
// messages, the accelerated renderer a sequence player hands its frames to,
// and the audio device's host hold of an activation.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Hookwell/CallbackInstanceID.h"
#include "Hookwell/TimelineSuiteObject.h"
#include "KWBMessaging/Station.h"
#include "PatternSequence.h"
#include "Pictline/CPix.h"
#include "Pictline/PixelFormatMaps.h"
#include "Pictline/SharedVideoFrameCache.h"
#include "PlayedFrames.h"
#include "PlayerHost.h"
#include "ReferencePlayer.h"
#include "SequenceVideoSegments.h"
#include "Soundmill/AudioDeviceObject.h"
#include "Stackroot/SequenceMessages.h"
#include "ToneSource.h"
#include "base/UiQueue.h"
#include "framesmith/Inc/AcceleratedRendererModule.h"
#include "framesmith/testing/CpuSequenceRenderer.h"
#include "yulcore/Contract.h"

namespace {

using playstage_test::Factory;
using playstage_test::Gate;
using playstage_test::InstalledPlayer;
using playstage_test::PatternSequence;
using playstage_test::PlayerHost;
using yulmediatypes::kTicksPerSecond;

const yulcore::utility::Guid kLoggingPlayerID(*com::GUID::FromString("6C0A3E5B-7A9D-4E1F-9C3B-2D8E4F6A1B70"));
const yulcore::utility::Guid kCpuRendererID(*com::GUID::FromString("0C9E5A1B-7D24-4F63-A8B0-3E6F1D2C4B59"));
constexpr std::int64_t kSecond = kTicksPerSecond;
constexpr std::int64_t kFrame = kSecond / 25;

KWB::InterfaceRef<JQ::ISequence> AsSequence(PatternSequence* sequence) {
  return KWB::InterfaceRef<JQ::ISequence>(static_cast<JQ::ISequence*>(sequence));
}

// The sequence's segments forward to its video's and offer its cutlists;
// without video they throw and offer none.
TEST(SequenceVideoSegments, ForwardToTheSequencesVideoAndAnswerBothFaces) {
  KWB::InterfaceRef<PatternSequence> sequence(new PatternSequence(320, 240, 4));
  sequence->video->fieldType = yulmediatypes::kFieldType_LowerFirst;
  const KWB::InterfaceRef<JQ::IVideoSegments> segments =
      QV::CreateSequenceVideoSegments(AsSequence(sequence.Get()));
  ASSERT_TRUE(segments);
  EXPECT_EQ(segments->GetBounds().right, 320);
  EXPECT_EQ(segments->GetFieldType(), yulmediatypes::kFieldType_LowerFirst);
  EXPECT_EQ(segments->GetRenderableCutlist().Get(), sequence->video->GetRenderableCutlist().Get());
  segments->SetRealTimeStatus({{0, kSecond, 2}});
  ASSERT_EQ(sequence->video->realTimeStatus.size(), 1u);
  EXPECT_EQ(sequence->video->realTimeStatus[0][0].status, 2);

  // Each face answers for the other, by the ids the render graph asks with.
  EXPECT_EQ(YW::kIID_IRenderableCutlistProvider,
            *com::GUID::FromString("52A4E49C-E8AB-488F-BEF6-EBE4DA165E38"));
  const auto provider =
      KWB::QueryRef<YW::IRenderableCutlistProvider>(segments.Get(), YW::kIID_IRenderableCutlistProvider);
  ASSERT_TRUE(provider);
  const auto back = KWB::QueryRef<JQ::IVideoSegments>(provider.Get(), JQ::kIID_IVideoSegments);
  EXPECT_EQ(back.Get(), segments.Get());
  EXPECT_FALSE(KWB::QueryRef<KWB::KWBUnknown>(segments.Get(), JQ::kIID_ISequence));
  YW::RenderableCutlistRef cutlist;
  EXPECT_EQ(provider->GetCutlist(cutlist, true), 0);
  EXPECT_TRUE(cutlist);

  KWB::InterfaceRef<PatternSequence> silent(new PatternSequence(320, 240, 4));
  silent->hasVideo = false;
  const auto empty = QV::CreateSequenceVideoSegments(AsSequence(silent.Get()));
  EXPECT_THROW(empty->GetBounds(), KWB::NullInterfaceException);
  EXPECT_THROW(empty->SetRealTimeStatus({}), KWB::NullInterfaceException);
  const auto none =
      KWB::QueryRef<YW::IRenderableCutlistProvider>(empty.Get(), YW::kIID_IRenderableCutlistProvider);
  ASSERT_TRUE(none);
  YW::RenderableCutlistRef nothing = cutlist;
  EXPECT_LT(none->GetCutlist(nothing, true), 0);
  EXPECT_FALSE(nothing);
  nothing = cutlist;
  EXPECT_LT(none->GetSecondCutlist(nothing, true), 0);
  EXPECT_FALSE(nothing);

  // The segments hold the sequence until they go.
  KWB::InterfaceRef<PatternSequence> held(new PatternSequence(320, 240, 4));
  auto references = [&] {
    held->AddRef();
    return held->Release();
  };
  const std::int32_t alone = references();
  {
    const auto kept = QV::CreateSequenceVideoSegments(AsSequence(held.Get()));
    EXPECT_EQ(references(), alone + 1);
  }
  EXPECT_EQ(references(), alone);

  EXPECT_THROW(QV::CreateSequenceVideoSegments({}), yulcore::debug::ContractViolation);
}

class SequencePlayer : public PlayerHost {
 protected:
  void SetUp() override {
    PlayerHost::SetUp();
    plugin_ = std::make_unique<InstalledPlayer>(PluginPath("sequence.cvm"));
    plugin_->ScriptAnyFormat(1);
    if (installReference_) {
      reference_ = std::make_unique<InstalledPlayer>(PluginPath("reference.cvm"), "ReferencePlayer.cvm");
      reference_->Get<RPlaySetDrawingFunc>("RPlaySetDrawing")(0, nullptr);
      reference_->Get<RPlaySetTransmitSinkFunc>("RPlaySetTransmitSink")(nullptr);
    }
    if (installRenderer_) {
      std::filesystem::copy_file(std::string(FRAMESMITH_HARNESS_DIR) + "/CpuSequenceRenderer.cvm",
                                 PluginPath("CpuSequenceRenderer.cvm"));
      QV::framesmith::EnableAcceleratedRendering();
    }
    StartHost();
    settings_ = KWB::InterfaceRef<JQ::ProjectSettings>(new JQ::ProjectSettings);
    settings_->frame = {0, 0, 720, 576};
    settings_->pixelAspect = {59, 54};
    PQ::SharedVideoFrameCache::PurgeUnused();
  }
  void TearDown() override {
    QV::SetCurrentAcceleratedSequenceRendererID(yulcore::utility::Guid());
    players_.clear();
    QV::PlayModuleThreadQueue::Instance()->Flush();
    base::UiQueue::Get().Drain();
    if (installRenderer_) QV::accelerated_renderer_testing::ClearModules();
    PlayerHost::TearDown();
  }

  std::int32_t Create(KWB::InterfaceRef<QV::IPlayer>* player, PatternSequence* sequence,
                      const YW::Rect* rect = nullptr, const yulmediatypes::PixelAspectRatio* aspect = nullptr,
                      bool withSettings = true) {
    return Factory()->CreatePlayerForSequence(player, kLoggingPlayerID, AsSequence(sequence),
                                              withSettings
                                                  ? KWB::InterfaceRef<JQ::IProjectSettings>(settings_.Get())
                                                  : KWB::InterfaceRef<JQ::IProjectSettings>(),
                                              0, rect, aspect, 0, false);
  }
  QV::VideoPlayerProxy& Proxy(const KWB::InterfaceRef<QV::IPlayer>& player) {
    void* proxy = nullptr;
    EXPECT_EQ(player->QueryInterface(QV::kCLSID_VideoPlayerProxy, &proxy), 0);
    auto* p = static_cast<QV::VideoPlayerProxy*>(static_cast<QV::IPlayer*>(proxy));
    p->Release();
    return *p;
  }
  template <class Record>
  Record LastRecord(int selector) {
    return plugin_->LastRecord<Record>(selector);
  }
  // The rendered BGRA bytes of frame n through the player's frame renderer.
  std::string Render(QV::VideoPlayer& player, std::int64_t n, std::int32_t width, std::int32_t height) {
    const PQ::CvPixelFormat bgra = PQ::JQToSDKPixelFormat(yulmediatypes::kPixelFormat_BGRA_4444_8u);
    const PlayRect rect{0, 0, width, height};
    CPixHand frame = nullptr;
    EXPECT_EQ(player.FrameRenderer().RenderVideoFrame(n * kFrame, &frame, &bgra, 1, &rect, 1, 1, 4, 0, false),
              0);
    if (frame == nullptr) return {};
    const YW::VideoFrameRef video = PQ::GetVideoFrameFromCPix(frame);
    std::string bytes;
    auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(video.Get(), YW::kIID_IVideoFrameBuffer);
    auto layout = YW::QueryFrameInterface<YW::IVideoFrameLayout>(video.Get(), YW::kIID_IVideoFrameLayout);
    for (std::int32_t y = 0; y < video->GetHeight(); ++y)
      bytes.append(reinterpret_cast<const char*>(buffer->GetPixels() + y * layout->GetRowBytes()),
                   static_cast<std::size_t>(video->GetWidth()) * 4);
    cpixDispose(frame);
    return bytes;
  }
  static std::string Pattern(std::int64_t n, std::int32_t width, std::int32_t height) {
    std::string row(static_cast<std::size_t>(width) * 4, '\0');
    for (std::int32_t x = 0; x < width; ++x)
      playstage_test::PatternPixel(n, x, width, reinterpret_cast<std::uint8_t*>(&row[x * 4]));
    std::string bytes;
    for (std::int32_t y = 0; y < height; ++y) bytes += row;
    return bytes;
  }

  bool installRenderer_ = false;
  bool installReference_ = false;
  std::unique_ptr<InstalledPlayer> plugin_;
  std::unique_ptr<InstalledPlayer> reference_;
  KWB::InterfaceRef<JQ::ProjectSettings> settings_;
  std::vector<KWB::InterfaceRef<QV::IPlayer>> players_;
};

// The factory makes a player of the sequence: its frame, shape, rate,
// length and field order reach the plug-in, the plug-in's timeline names
// the sequence, and the player renders the sequence's frames.
TEST_F(SequencePlayer, IsMadeFromTheSequencesVideoAndRendersItsFrames) {
  KWB::InterfaceRef<PatternSequence> sequence(
      new PatternSequence(320, 240, 4, KWB::InterfaceRef<KWB::KWBUnknown>(new playstage_test::Tone)));
  sequence->video->fieldType = yulmediatypes::kFieldType_UpperFirst;
  KWB::InterfaceRef<QV::IPlayer> player;
  ASSERT_EQ(Create(&player, sequence.Get()), 0);
  players_.push_back(player);
  const auto instance = LastRecord<PlayInstanceRecord>(playmod_NewInstance);
  EXPECT_EQ(instance.timeScale, 25);
  EXPECT_EQ(instance.sampleSize, 1);
  EXPECT_EQ(instance.durationFrames, 100);
  EXPECT_EQ(instance.secondWidth, 320);
  EXPECT_EQ(instance.secondHeight, 240);
  EXPECT_EQ(instance.fieldType, static_cast<std::int32_t>(yulmediatypes::kFieldType_UpperFirst));
  const auto timeline = KWB::QueryRef<QV::TimelineSuiteObject>(
      QV::GetRefFromCallbackInstanceID(instance.timelineCallbackID).Get(), QV::TimelineSuiteObject::kIID);
  ASSERT_TRUE(timeline);
  EXPECT_EQ(KWB::QueryRef<JQ::ISequence>(timeline->GetSequence().Get(), JQ::kIID_ISequence).Get(),
            static_cast<JQ::ISequence*>(sequence.Get()));
  QV::VideoPlayer& engine = Proxy(player).Player();
  EXPECT_TRUE(engine.HasAudio());
  for (const std::int64_t n : {0, 7, 99})
    EXPECT_TRUE(Render(engine, n, 320, 240) == Pattern(n, 320, 240)) << n;
}

// Where the frame comes from: the caller's when it names both halves, else
// the sequence's video, else the project's settings; a sequence no player
// can play gives -1, one whose video has no station throws.
TEST_F(SequencePlayer, TakesItsFrameFromTheCallerTheSequenceOrTheProject) {
  const YW::Rect given{0, 0, 640, 360};
  const yulmediatypes::PixelAspectRatio square = yulmediatypes::kPixelAspectRatio_Square;
  const struct {
    const char* name;
    const YW::Rect* rect;
    const yulmediatypes::PixelAspectRatio* aspect;
    bool video;
    std::int32_t width;
  } cases[] = {
      {"both given", &given, &square, true, 640},
      {"only the frame given", &given, nullptr, true, 320},
      {"only the shape given", nullptr, &square, true, 320},
      {"no video", nullptr, nullptr, false, 720},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KWB::InterfaceRef<PatternSequence> sequence(new PatternSequence(320, 240, 4));
    sequence->hasVideo = c.video;
    KWB::InterfaceRef<QV::IPlayer> player;
    if (!c.video) {
      // Without a video there is no station to hear the sequence on.
      EXPECT_THROW(Create(&player, sequence.Get(), c.rect, c.aspect), KWB::NullInterfaceException);
      continue;
    }
    ASSERT_EQ(Create(&player, sequence.Get(), c.rect, c.aspect), 0);
    players_.push_back(player);
    EXPECT_EQ(LastRecord<PlayInstanceRecord>(playmod_NewInstance).secondWidth, c.width);
  }
  KWB::InterfaceRef<PatternSequence> unplayable(new PatternSequence(320, 240, 4));
  unplayable->playable = false;
  KWB::InterfaceRef<QV::IPlayer> player;
  EXPECT_EQ(Create(&player, unplayable.Get()), -1);
  EXPECT_FALSE(player);
  KWB::InterfaceRef<PatternSequence> deaf(new PatternSequence(320, 240, 4));
  deaf->video->hasStation = false;
  EXPECT_THROW(Create(&player, deaf.Get()), KWB::NullInterfaceException);
}

// The sequence's station: an edit tells the plug-in (segments changed) and
// asks it again what plays in real time; a preview change
// with its flag set concerns no player; a real-time request asks again.
TEST_F(SequencePlayer, HearsTheSequencesEditsPreviewsAndRealTimeRequests) {
  KWB::InterfaceRef<PatternSequence> sequence(new PatternSequence(320, 240, 4));
  KWB::InterfaceRef<QV::IPlayer> player;
  ASSERT_EQ(Create(&player, sequence.Get()), 0);
  players_.push_back(player);
  const KWB::ImmutableString station = sequence->video->GetStationID();
  auto lists = [&] {
    player->FlushDeferredCalls();
    std::lock_guard<std::mutex> hold(sequence->video->lock);
    return sequence->video->realTimeStatus.size();
  };
  const std::size_t before = lists();
  const int changes = plugin_->CallsOf(playmod_SegmentsChanged);

  JQ::SegmentsChangedMessage edit;
  edit.start = 0;
  edit.end = kSecond;
  KWB::StationUtils::PostMessageToUIThread(station, edit, false);
  base::UiQueue::Get().Drain();
  EXPECT_EQ(lists(), before + 1);
  EXPECT_EQ(plugin_->CallsOf(playmod_SegmentsChanged), changes + 1);
  {
    std::lock_guard<std::mutex> hold(sequence->video->lock);
    const auto& list = sequence->video->realTimeStatus.back();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.back().end, yulmediatypes::kTime_Max);
  }

  JQ::PreviewStatusChangedMessage ignored;
  ignored.flag = 1;
  KWB::StationUtils::PostMessageToUIThread(station, ignored, false);
  base::UiQueue::Get().Drain();
  EXPECT_EQ(lists(), before + 1);
  JQ::PreviewStatusChangedMessage preview;
  KWB::StationUtils::PostMessageToUIThread(station, preview, false);
  KWB::StationUtils::PostMessageToUIThread(station, JQ::RefreshRTStatusMessage{}, false);
  base::UiQueue::Get().Drain();
  EXPECT_EQ(lists(), before + 3);
  EXPECT_EQ(plugin_->CallsOf(playmod_SegmentsChanged), changes + 2);

  // A player that is gone hears nothing more.
  players_.clear();
  player.Reset();
  QV::PlayModuleThreadQueue::Instance()->Flush();
  KWB::StationUtils::PostMessageToUIThread(station, edit, false);
  base::UiQueue::Get().Drain();
  QV::PlayModuleThreadQueue::Instance()->Flush();
  EXPECT_EQ(plugin_->CallsOf(playmod_SegmentsChanged), changes + 2);
}

// An activation request holds the audio device's host instance until it
// ran, the active player holds it until it deactivates or closes.
TEST_F(SequencePlayer, AnActivatedPlayerHoldsTheAudioDevicesHostInstance) {
  KWB::InterfaceRef<PatternSequence> sequence(new PatternSequence(320, 240, 4));
  KWB::InterfaceRef<QV::IPlayer> player;
  ASSERT_EQ(Create(&player, sequence.Get()), 0);
  const std::int32_t before = QV::AudioDeviceHostHolds();
  Gate gate;
  gate.Hold();
  EXPECT_TRUE(player->Activate());
  // Queued behind the held worker: the request's own hold.
  EXPECT_EQ(QV::AudioDeviceHostHolds(), before + 1);
  gate.Open();
  player->FlushDeferredCalls();
  EXPECT_TRUE(player->IsActive());
  EXPECT_EQ(QV::AudioDeviceHostHolds(), before + 1);  // the request's went with its call, the player's stays
  Proxy(player).RequestDeactivation();
  player->FlushDeferredCalls();
  EXPECT_FALSE(player->IsActive());
  EXPECT_EQ(QV::AudioDeviceHostHolds(), before);

  // Let go of while active (the host resets the output devices and drops
  // its reference), the player gives its hold back at its close.
  EXPECT_TRUE(player->Activate());
  player->FlushDeferredCalls();
  EXPECT_EQ(QV::AudioDeviceHostHolds(), before + 1);
  QV::playstage::Reset();
  player.Reset();
  QV::PlayModuleThreadQueue::Instance()->Flush();
  EXPECT_EQ(QV::AudioDeviceHostHolds(), before);
}

// A host stopped to the last start and started again makes players that
// play, and holds the audio device again. The restart finds its player in
// the plug-in cache, not loaded: the creation loads it to learn its id.
TEST_F(SequencePlayer, APlayerOfARestartedHostPlays) {
  StopHost();
  EXPECT_TRUE(QV::PlayModuleThreadQueue::Instance()->IsStopped());
  StartHost();
  ASSERT_EQ(QV::Hookwell::LastLoadCounts().restored, 1);
  KWB::InterfaceRef<PatternSequence> sequence(new PatternSequence(320, 240, 4));
  KWB::InterfaceRef<QV::IPlayer> player;
  ASSERT_EQ(Create(&player, sequence.Get()), 0);
  players_.push_back(player);
  EXPECT_TRUE(player->Activate());
  player->StartPlayback(kSecond, 0, 3 * kSecond, 0, 3 * kSecond, false, 1.0f);
  player->FlushDeferredCalls();
  EXPECT_EQ(player->GetPublicState(), 1);
  EXPECT_EQ(std::int64_t{LastRecord<PlayStartRecord>(playmod_Play).start}, kSecond);
  EXPECT_GE(QV::AudioDeviceHostHolds(), 1);
  player->Stop();
  player->FlushDeferredCalls();
  EXPECT_EQ(player->GetPublicState(), 5);
}

class AcceleratedSequencePlayer : public SequencePlayer {
 protected:
  void SetUp() override {
    installRenderer_ = true;
    SequencePlayer::SetUp();
  }
};

// With the processor's renderer module current, a sequence player's frames
// come from it: the sequence's own segments run ahead here, the cutlists
// the module reads do not. Without a current module the player renders in
// software; an edit makes the renderer afresh.
TEST_F(AcceleratedSequencePlayer, HandsItsFramesToTheCurrentRendererModule) {
  KWB::InterfaceRef<PatternSequence> sequence(new PatternSequence(320, 240, 4));
  sequence->video->softwareShift = true;
  constexpr std::int64_t kAhead = playstage_test::PatternSequenceVideo::kSoftwareShift;
  KWB::InterfaceRef<QV::IPlayer> player;
  ASSERT_EQ(Create(&player, sequence.Get()), 0);
  players_.push_back(player);
  QV::VideoPlayer& engine = Proxy(player).Player();
  EXPECT_TRUE(Render(engine, 3, 320, 240) == Pattern(3 + kAhead, 320, 240));
  EXPECT_FALSE(engine.FrameRenderer().GetAcceleratedRenderer());

  QV::SetCurrentAcceleratedSequenceRendererID(kCpuRendererID);
  // A module chosen after the player's first render takes its next one.
  JQ::SegmentsChangedMessage edit;
  for (const std::int64_t n : {4, 0, 5, 60})
    EXPECT_TRUE(Render(engine, n, 320, 240) == Pattern(n, 320, 240)) << n;
  const auto renderer = engine.FrameRenderer().GetAcceleratedRenderer();
  ASSERT_TRUE(renderer);
  // A put segment is other media: never the played sequence's renderer.
  YW::VideoFrameRef put;
  ASSERT_TRUE(engine.FrameRenderer().RenderForPut(
      KWB::InterfaceRef<JQ::IVideoSegments>(new playstage_test::PatternSegments(320, 240, 10 * kSecond)),
      9 * kFrame, {0, 0, 320, 240}, yulmediatypes::kPixelAspectRatio_Square,
      {yulmediatypes::kPixelFormat_BGRA_4444_8u}, static_cast<yulmediatypes::RenderQuality>(4), put));

  // Another edit: a new renderer.
  KWB::StationUtils::PostMessageToUIThread(sequence->video->GetStationID(), edit, false);
  base::UiQueue::Get().Drain();
  player->FlushDeferredCalls();
  EXPECT_TRUE(Render(engine, 8, 320, 240) == Pattern(8, 320, 240));
  EXPECT_NE(engine.FrameRenderer().GetAcceleratedRenderer().Get(), renderer.Get());
}

class PlayedAcceleratedSequence : public SequencePlayer {
 protected:
  void SetUp() override {
    installRenderer_ = true;
    installReference_ = true;
    SequencePlayer::SetUp();
  }
};

// The reference player plays a second of a sequence twice: with no module
// chosen its frames are rendered in software; with the processor's module
// chosen between the two plays, every frame of the second comes through the
// module (the software road would show other frames now, and the module
// counts what it takes), byte for byte the same as the first play's.
TEST_F(PlayedAcceleratedSequence, ThePlayedFramesComeThroughTheChosenModuleAsInSoftware) {
  constexpr std::int32_t kWidth = 320, kHeight = 240;
  KWB::InterfaceRef<PatternSequence> sequence(new PatternSequence(kWidth, kHeight, 4));
  const yulcore::utility::Guid referenceID(*com::GUID::FromString("8E2B6F1D-3C4A-4B7E-9D1F-5A6C7E8B9D01"));
  KWB::InterfaceRef<QV::IPlayer> player;
  ASSERT_EQ(Factory()->CreatePlayerForSequence(&player, referenceID, AsSequence(sequence.Get()),
                                               KWB::InterfaceRef<JQ::IProjectSettings>(settings_.Get()), 0,
                                               nullptr, nullptr, 0, false),
            0);
  players_.push_back(player);
  void* module = dlopen(PluginPath("CpuSequenceRenderer.cvm").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(module, nullptr) << "the host loaded the renderer module";
  const auto takenInAll =
      reinterpret_cast<CpuSequenceRendererFramesTakenFunc>(dlsym(module, "CpuSequenceRendererFramesTaken"));
  ASSERT_NE(takenInAll, nullptr);
  // Counted from here: a repeated run finds the module loaded still.
  const std::int32_t before = takenInAll();
  const auto taken = [&] { return takenInAll() - before; };

  const auto play = [&](playstage_test::FrameBook& book) {
    playstage_test::FrameBook::Open(&book);
    reference_->Get<RPlaySetFrameSinkFunc>("RPlaySetFrameSink")(playstage_test::FrameBook::Sink, 0);
    EXPECT_TRUE(player->Activate());
    player->StartPlayback(0, 0, kSecond, 0, kSecond, false, 1.0f);
    player->FlushDeferredCalls();
    std::int32_t delivered = 0, missing = 0;
    EXPECT_EQ(reference_->Get<RPlayFramesWaitFunc>("RPlayFramesWait")(&delivered, &missing), 0);
    EXPECT_EQ(delivered, 25);
    EXPECT_EQ(missing, 0);
    player->Stop();
    player->FlushDeferredCalls();
    QV::PlayModuleThreadQueue::Instance()->Flush();
    reference_->Get<RPlaySetFrameSinkFunc>("RPlaySetFrameSink")(nullptr, 0);
    playstage_test::FrameBook::Open(nullptr);
  };
  playstage_test::FrameBook software;
  play(software);
  EXPECT_EQ(taken(), 0) << "no module is chosen";
  ASSERT_EQ(software.played.size(), 25u);
  for (const auto& [n, pixels] : software.played)
    EXPECT_TRUE(std::string(pixels.begin(), pixels.end()) == Pattern(n, kWidth, kHeight)) << n;

  // From now on a frame rendered in software would show the pattern 100
  // frames on; only the module renders frame n at n.
  PQ::SharedVideoFrameCache::PurgeUnused();
  sequence->video->softwareShift = true;
  QV::SetCurrentAcceleratedSequenceRendererID(kCpuRendererID);
  playstage_test::FrameBook accelerated;
  play(accelerated);
  EXPECT_GT(taken(), 0);
  EXPECT_TRUE(Proxy(player).Player().FrameRenderer().GetAcceleratedRenderer());
  ASSERT_EQ(accelerated.played.size(), 25u);
  EXPECT_TRUE(accelerated.played == software.played);
  dlclose(module);
}

// Synchronous renders, queued renders and renderer drops from four threads
// at once: the hand-over never holds one render lock while it waits for the
// other, so all of them finish.
TEST_F(AcceleratedSequencePlayer, RendersOfBothKindsAndDropsFromFourThreadsAllFinish) {
  KWB::InterfaceRef<PatternSequence> sequence(new PatternSequence(160, 120, 4));
  QV::SetCurrentAcceleratedSequenceRendererID(kCpuRendererID);
  KWB::InterfaceRef<QV::IPlayer> player;
  ASSERT_EQ(Create(&player, sequence.Get()), 0);
  players_.push_back(player);
  QV::PlayerFrameRenderer& renderer = Proxy(player).Player().FrameRenderer();
  static std::atomic<int> answered{0};
  answered = 0;
  renderer.SetAsyncRenderCallback([](std::int32_t, std::int32_t, CPixHand frame) {
    if (frame != nullptr) cpixDispose(frame);
    ++answered;
  });
  const PQ::CvPixelFormat bgra = PQ::JQToSDKPixelFormat(yulmediatypes::kPixelFormat_BGRA_4444_8u);
  const PlayRect rect{0, 0, 160, 120};
  std::atomic<int> queued{0};
  std::atomic<bool> failed{false};
  auto work = [&](int kind) {
    for (int i = 0; i < 40; ++i) {
      const std::int64_t ticks = ((i * 7 + kind) % 100) * kFrame;
      CPixHand frame = nullptr;
      if (kind == 0) {
        if (renderer.RenderVideoFrame(ticks, &frame, &bgra, 1, &rect, 1, 1, 2, 0, false) != 0) failed = true;
      } else if (kind == 1) {
        std::int32_t request = 0;
        const std::int32_t result = renderer.QueueAsyncVideoFrameRender(ticks, i, &request, &frame, &bgra, 1,
                                                                        &rect, 1, 1, 2, 0, false);
        if (result == QV::kPlayRender_Queued)
          ++queued;
        else if (result != 0)
          failed = true;
      } else if (kind == 2) {
        renderer.DropAcceleratedRenderer();
      } else {
        renderer.PrefetchMedia(ticks);
      }
      if (frame != nullptr) cpixDispose(frame);
    }
  };
  std::vector<std::thread> threads;
  for (int kind = 0; kind < 4; ++kind) threads.emplace_back(work, kind);
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(failed);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (answered.load() < queued.load() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(answered.load(), queued.load());
}

}  // namespace
