// A player of an imported clip's timeline reads the clip's media ahead of
// the frames its plug-in asks for, through the media node of each frame's
// request: the reference player plays forward, is held before a frame, and
// the frames it read ahead are fetched from the stream while it has asked
// for none of them; a seek or a stop lets go of whatever read-ahead is
// still waiting for its stream.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "KWBMessaging/Station.h"
#include "PatternSegments.h"
#include "Pictline/CPix.h"
#include "Pictline/PixelFormatMaps.h"
#include "Pictline/SharedVideoFrameCache.h"
#include "PlayModuleThreadQueue.h"
#include "PlayedFrames.h"
#include "PlayerHost.h"
#include "ReferencePlayer.h"
#include "Stackroot/ProjectModel.h"
#include "Stackroot/ProjectSettings.h"
#include "Stackroot/Sequence.h"
#include "Stackroot/VideoSource.h"
#include "Stackroot/testing/ProjectModelFakes.h"
#include "TakeMedia.h"
#include "Tapewell/Source.h"
#include "base/UiQueue.h"
#include "framesmith/Inc/ClipVideoSegments.h"
#include "framesmith/Inc/MediaNodePrefetcher.h"
#include "framesmith/Inc/RenderFrame.h"
#include "framesmith/Inc/RenderFrameQueue.h"
#include "testing/Psnr.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

using playstage_test::InstalledPlayer;
using playstage_test::PlayerHost;
using yulmediatypes::TickTime;

constexpr std::int32_t kWidth = 320, kHeight = 240;
constexpr std::int64_t kFrames = 50;
const TickTime kFrame = yulmediatypes::kTicksPerSecond / 25;
const yulcore::utility::Guid kReferencePlayerID(
    *com::GUID::FromString("8E2B6F1D-3C4A-4B7E-9D1F-5A6C7E8B9D01"));

// The video stream of an imported take as the importer host hands it out:
// 25 fps progressive frames of the pattern, each with a frame id of its
// own (the frame and the format asked), read at once or asynchronously,
// and, as the host's streams do, answered from the shared frame cache under
// that id when the frame is there. A stream told to be slow for a stretch
// of frames starts their asynchronous reads but delivers none of them
// until it is told otherwise. It writes down, per frame, the reads begun,
// the reads cancelled and the frames it read (past the cache).
class TakeStream final : public stackroot_testing::Fake<JQ::Deprecated::IVideoSource,
                                                        JQ::Deprecated::IAsyncVideoSource, YW::ISource> {
 public:
  TakeStream() : salt_(static_cast<std::uint16_t>(++streams_)) {
    for (std::int64_t n = 0; n < kFrames; ++n)
      frames_.push_back(playstage_test::PatternFrame(n, kWidth, kHeight));
  }

  struct Counts {
    std::map<std::int64_t, int> begun, cancelled, handedOut;
  };
  Counts Seen() {
    std::lock_guard<std::mutex> hold(lock_);
    return counts_;
  }
  // From now on frames [from, to) are not delivered (an empty stretch:
  // every frame is).
  void SlowFor(std::int64_t from, std::int64_t to) {
    std::lock_guard<std::mutex> hold(lock_);
    slowFrom_ = from;
    slowTo_ = to;
  }

  void* Answer(const com::GUID& iid) override {
    if (iid == JQ::Deprecated::kIID_IVideoSource || iid == KWB::kIID_KWBUnknown)
      return static_cast<JQ::Deprecated::IVideoSource*>(this);
    if (iid == JQ::Deprecated::kIID_IAsyncVideoSource)
      return static_cast<JQ::Deprecated::IAsyncVideoSource*>(this);
    if (iid == YW::kIID_ISource) return static_cast<YW::ISource*>(this);
    return nullptr;
  }

  // The source face.
  TickTime GetDuration() override { return kFrames * kFrame; }
  std::uint32_t GetSourceState() override { return 0; }
  KWB::InterfaceRef<KWB::KWBUnknown> GetSourceObject() override { return {}; }

  // The stream face.
  yulmediatypes::FrameRate GetFrameRate() override { return yulmediatypes::kFrameRate_VideoPAL; }
  JQ::FrameRect GetFrameBounds() override { return {0, 0, kWidth, kHeight}; }
  std::int32_t GetPreferredFrameRectCount(const yulmediatypes::PixelFormat&) override { return 0; }
  JQ::FrameRect GetPreferredFrameRect(const yulmediatypes::PixelFormat&, std::int32_t) override { return {}; }
  yulmediatypes::PixelAspectRatio GetPixelAspectRatio() override {
    return yulmediatypes::kPixelAspectRatio_Square;
  }
  bool IsPixelAspectRatioGuessed() override { return false; }
  yulmediatypes::FieldType GetFieldType() override { return yulmediatypes::kFieldType_Progressive; }
  yulmediatypes::FieldType GetDisplayFieldType() override { return yulmediatypes::kFieldType_Progressive; }
  bool IsFieldTypeGuessed() override { return false; }
  yulmediatypes::AlphaChannel GetAlphaKind() override { return yulmediatypes::kAlphaChannel_Straight; }
  bool IsAlphaInverted() override { return false; }
  bool IsAlphaKind3() override { return false; }
  std::uint32_t GetMatteColor() override { return 0; }
  bool IsAlphaGuessed() override { return false; }
  void GetStandardPixelFormats(std::vector<yulmediatypes::PixelFormat>& formats) override {
    formats.push_back(yulmediatypes::kPixelFormat_BGRA_4444_8u);
  }
  void GetCustomPixelFormats(std::vector<yulmediatypes::PixelFormat>&) override {}
  bool IsStillSequence() override { return false; }
  std::uint32_t GetSubtype() override { return 0; }
  std::u16string GetSubtypeName() override { return {}; }
  bool CanDoContinuousTime() override { return false; }
  // The render graph fetches frames (GetCachedFrame); it never draws them.
  std::int32_t GetFrame(TickTime, const YW::BinaryData&, TickTime, TickTime,
                        const KWB::InterfaceRef<YW::IVideoFrame>&, yulmediatypes::RenderQuality, std::int32_t,
                        bool, bool, bool, bool, double) override {
    return -1;
  }
  bool GetFlag25() override { return false; }
  std::int32_t GetFrameEx(TickTime, const YW::BinaryData&, TickTime, TickTime,
                          const KWB::InterfaceRef<YW::IVideoFrame>&, yulmediatypes::RenderQuality,
                          std::int32_t, bool, bool, bool, bool, double, const std::array<std::int32_t, 9>&,
                          const std::array<std::int32_t, 4>&) override {
    return -1;
  }
  // The frame of `time` from the shared cache, else the stored one; a frame
  // of the slow stretch is not there yet.
  std::int32_t GetCachedFrame(TickTime time, const JQ::FrameFormat& format, const YW::BinaryData& settings,
                              KWB::InterfaceRef<YW::IVideoFrame>& frame) override {
    frame = PQ::SharedVideoFrameCache::RetrieveFromCache(GetFrameIdentifier(time, format, settings).Value());
    if (frame) return 0;
    const std::int64_t n = FrameOf(time);
    std::lock_guard<std::mutex> hold(lock_);
    if (n < 0 || n >= kFrames || Slow(n)) return -1;
    ++counts_.handedOut[n];
    frame = frames_[static_cast<std::size_t>(n)];
    return 0;
  }
  bool WillDeinterlace() override { return false; }
  std::int32_t HasPulldown() override { return 0; }
  yulmediatypes::PulldownCadence GetPulldownCadence() override {
    return yulmediatypes::kPulldownCadence_None;
  }
  TickTime GetStartTime() override { return 0; }
  bool GetDirectSourceVideo(std::int32_t) override { return false; }
  std::int32_t NegotiateFrameFormat(JQ::FrameFormat&) override { return 0; }
  yulcore::utility::Guid GetFrameIdentifier(TickTime time, const JQ::FrameFormat& format,
                                            const YW::BinaryData&) override {
    // FNV-1a over the format's bytes (the record has no padding).
    std::uint64_t mixed = 0xCBF29CE484222325ull;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&format);
    for (std::size_t i = 0; i < sizeof format; ++i) mixed = (mixed ^ bytes[i]) * 0x100000001B3ull;
    com::GUID id{0x7A6E0000u + static_cast<std::uint32_t>(FrameOf(time)), salt_, 0x4C2E, {}};
    for (std::size_t i = 0; i < 8; ++i) id.data4[i] = static_cast<std::uint8_t>(mixed >> (8 * i));
    return yulcore::utility::Guid(id);
  }

  // The asynchronous face.
  bool SupportsAsyncIO() override { return true; }
  std::int32_t RequestFrameAsync(TickTime time, const JQ::FrameFormat&, void*) override {
    std::lock_guard<std::mutex> hold(lock_);
    ++counts_.begun[FrameOf(time)];
    return 0;
  }
  void CancelFrameRequest(TickTime time, const JQ::FrameFormat&, void*) override {
    std::lock_guard<std::mutex> hold(lock_);
    ++counts_.cancelled[FrameOf(time)];
  }
  // A slow frame keeps its reader waiting.
  bool WaitForFrame(TickTime time, const JQ::FrameFormat&, double) override {
    std::lock_guard<std::mutex> hold(lock_);
    return Slow(FrameOf(time));
  }

 private:
  static std::int64_t FrameOf(TickTime time) { return time / kFrame; }
  bool Slow(std::int64_t n) const { return n >= slowFrom_ && n < slowTo_; }

  // Frames of two streams never share an id.
  static inline std::atomic<std::uint16_t> streams_{0};
  const std::uint16_t salt_;
  std::vector<YW::VideoFrameRef> frames_;
  std::mutex lock_;
  Counts counts_;
  std::int64_t slowFrom_ = 0, slowTo_ = 0;
};

// The take's clip as its own timeline, as a host hands a clip to a player.
KWB::InterfaceRef<JQ::IVideoSegments> ClipOf(const KWB::InterfaceRef<TakeStream>& stream) {
  KWB::InterfaceRef<stackroot_testing::MediaInfo> info(new stackroot_testing::MediaInfo({}));
  info->path = u"/takes/readahead.avi";
  // A key of its own, so that no two takes share a node or a frame.
  static std::atomic<std::uint8_t> takes{0};
  const std::uint8_t key[] = {7, 1, ++takes};
  info->sourceKey = YW::BinaryData(key, sizeof key);
  KWB::InterfaceRef<stackroot_testing::Media> media(
      new stackroot_testing::Media(KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>(info.Get())));
  media->video = KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<JQ::Deprecated::IVideoSource*>(stream.Get()));
  KWB::InterfaceRef<JQ::IVideoSegments> segments;
  QV::ClipVideoSegments::Create(segments, JQ::MasterClipFactory::CreateMasterClip(
                                              {KWB::InterfaceRef<JQ::Deprecated::IMedia>(media.Get())}, 101));
  return segments;
}

// A sequence holding the take's clip, as the back end hands it to a player:
// its video forwards to the clip's timeline and has a station of its own.
class ClipSequenceVideo final
    : public stackroot_testing::Fake<JQ::IVideoSegments, YW::IRenderableCutlistProvider,
                                     JQ::ISequenceStation> {
 public:
  explicit ClipSequenceVideo(KWB::InterfaceRef<JQ::IVideoSegments> clip)
      : clip_(std::move(clip)),
        cutlists_(
            KWB::QueryRef<YW::IRenderableCutlistProvider>(clip_.Get(), YW::kIID_IRenderableCutlistProvider)),
        station_(KWB::StationRegistry::RegisterUniqueStation()) {}
  ~ClipSequenceVideo() override { KWB::StationRegistry::DisposeStation(station_); }

  void* Answer(const com::GUID& iid) override {
    if (iid == KWB::kIID_KWBUnknown || iid == JQ::kIID_IVideoSegments)
      return static_cast<JQ::IVideoSegments*>(this);
    if (iid == YW::kIID_IRenderableCutlistProvider) return static_cast<YW::IRenderableCutlistProvider*>(this);
    if (iid == JQ::kIID_ISequenceStation) return static_cast<JQ::ISequenceStation*>(this);
    return nullptr;
  }
  yulmediatypes::FieldType GetFieldType() override { return clip_->GetFieldType(); }
  JQ::FrameRect GetBounds() override { return clip_->GetBounds(); }
  yulmediatypes::PixelAspectRatio GetPixelAspectRatio() override { return clip_->GetPixelAspectRatio(); }
  YW::RenderableCutlistRef GetRenderableCutlist() override { return clip_->GetRenderableCutlist(); }
  std::int32_t GetCutlist(YW::RenderableCutlistRef& cutlist, bool forRender) override {
    return cutlists_->GetCutlist(cutlist, forRender);
  }
  std::int32_t GetSecondCutlist(YW::RenderableCutlistRef& cutlist, bool forRender) override {
    return cutlists_->GetSecondCutlist(cutlist, forRender);
  }
  KWB::ImmutableString GetStationID() override { return station_; }

 private:
  KWB::InterfaceRef<JQ::IVideoSegments> clip_;
  KWB::InterfaceRef<YW::IRenderableCutlistProvider> cutlists_;
  KWB::ImmutableString station_;
};

class ClipSequence final : public stackroot_testing::Fake<JQ::ISequence, JQ::IPlayableSequence> {
 public:
  explicit ClipSequence(KWB::InterfaceRef<JQ::IVideoSegments> clip)
      : video_(new ClipSequenceVideo(std::move(clip))) {}
  void* Answer(const com::GUID& iid) override {
    if (iid == KWB::kIID_KWBUnknown || iid == JQ::kIID_ISequence) return static_cast<JQ::ISequence*>(this);
    if (iid == JQ::kIID_IPlayableSequence) return static_cast<JQ::IPlayableSequence*>(this);
    return nullptr;
  }
  KWB::InterfaceRef<JQ::ITrackGroup> GetTrackGroup(const yulcore::utility::Guid&) override { return {}; }
  KWB::InterfaceRef<KWB::KWBUnknown> GetRenderableForMediaType(const yulcore::utility::Guid& type) override {
    if (type != yulcore::utility::Guid(JQ::kMediaType_Video)) return {};
    return KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<JQ::IVideoSegments*>(video_.Get()));
  }
  TickTime GetSequenceDuration() override { return kFrames * kFrame; }
  yulmediatypes::FrameRate GetVideoFrameRate() override { return yulmediatypes::FrameRate(25, 1); }
  KWB::InterfaceRef<KWB::KWBUnknown> GetPlayerStartGate() override { return {}; }

 private:
  KWB::InterfaceRef<ClipSequenceVideo> video_;
};

// A player of the take made by the player factory, as its proxy: of the
// clip's own timeline, or of a sequence holding the clip.
KWB::InterfaceRef<QV::VideoPlayerProxy> PlayerOf(const KWB::InterfaceRef<JQ::IVideoSegments>& clip,
                                                 bool sequence) {
  const JQ::FrameRect bounds = clip->GetBounds();
  const YW::Rect frame{bounds.left, bounds.top, bounds.right, bounds.bottom};
  if (!sequence)
    return playstage_test::CreateSegmentsPlayer(kReferencePlayerID, clip, {}, frame,
                                                clip->GetPixelAspectRatio());
  auto settings = KWB::InterfaceRef<JQ::ProjectSettings>(new JQ::ProjectSettings);
  settings->frame = frame;
  KWB::InterfaceRef<ClipSequence> held(new ClipSequence(clip));
  KWB::InterfaceRef<QV::IPlayer> player;
  EXPECT_EQ(playstage_test::Factory()->CreatePlayerForSequence(
                &player, kReferencePlayerID,
                KWB::InterfaceRef<JQ::ISequence>(static_cast<JQ::ISequence*>(held.Get())),
                KWB::InterfaceRef<JQ::IProjectSettings>(settings.Get()), 0, nullptr, nullptr, 0, false),
            0);
  return playstage_test::ProxyOf(player);
}

std::vector<std::uint8_t> Expected(std::int64_t n) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kWidth) * kHeight * 4);
  for (std::int32_t y = 0; y < kHeight; ++y)
    for (std::int32_t x = 0; x < kWidth; ++x)
      playstage_test::PatternPixel(n, x, kWidth, &bytes[(static_cast<std::size_t>(y) * kWidth + x) * 4]);
  return bytes;
}

// Polls `done` for up to 20 s.
bool Within20s(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A host with the reference player, its frames kept by frame number, and
// a player of a take's timeline (made by the fixture below it).
class ReadAheadHost : public PlayerHost {
 protected:
  void SetUp() override {
    PlayerHost::SetUp();
    InstallImporters();
    PQ::SharedVideoFrameCache::PurgeUnused();
    reference_ = StartWithReferencePlayer();
    playstage_test::FrameBook::Open(&delivered_);
    reference_->Get<RPlaySetFrameSinkFunc>("RPlaySetFrameSink")(playstage_test::FrameBook::Sink, 0);
  }
  void TearDown() override {
    Hold(-1);
    if (player_) {
      player_->Stop();
      player_->FlushDeferredCalls();
    }
    player_.Reset();
    QV::PlayModuleThreadQueue::Instance()->Flush();
    base::UiQueue::Get().Drain();
    reference_->Get<RPlaySetFrameSinkFunc>("RPlaySetFrameSink")(nullptr, 0);
    playstage_test::FrameBook::Open(nullptr);
    reference_.reset();
    segments_.Reset();
    PlayerHost::TearDown();
  }
  // Importer plug-ins the host loads with the player.
  virtual void InstallImporters() {}

  void Hold(std::int64_t frame) { reference_->Get<RPlayHoldBeforeFunc>("RPlayHoldBefore")(frame); }
  bool Holding() { return reference_->Get<RPlayHoldingFunc>("RPlayHolding")() != 0; }
  // Plays the first second and waits until the player waits before frame 8,
  // its read-ahead of frames 8 to 15 asked for.
  void PlayUpToTheHold() {
    Hold(8);
    player_->StartPlayback(0, 0, kSecond, 0, kSecond, false, 1.0f);
    player_->FlushDeferredCalls();
    ASSERT_TRUE(Within20s([&] { return Holding(); }));
  }
  // Frame n as a progressive player renders it for its plug-in (8-bit BGRA
  // at the take's size and pixel shape, or in `square` pixels, in the
  // plug-in's quality, whole frames): from the shared cache, or (`fresh`)
  // rendered anew, past the cache.
  YW::VideoFrameRef RenderedFrame(std::int64_t n, bool fresh, bool square = false) {
    const JQ::FrameRect bounds = segments_->GetBounds();
    QV::RenderFrame object;
    object.SetOutputRect({bounds.left, bounds.top, bounds.right, bounds.bottom},
                         square ? yulmediatypes::PixelAspectRatio(1, 1) : segments_->GetPixelAspectRatio());
    object.SetRenderQuality(static_cast<yulmediatypes::RenderQuality>(quality_ + 1));
    QV::RenderSource source;
    source.segments = segments_;
    source.bounds = {bounds.left, bounds.top, bounds.right, bounds.bottom};
    source.pixelAspectRatio = segments_->GetPixelAspectRatio();
    const std::vector<yulmediatypes::PixelFormat> bgra{yulmediatypes::kPixelFormat_BGRA_4444_8u};
    YW::VideoFrameRef frame;
    if (!fresh) {
      object.FetchRenderedFrameFromCache(n * kFrame, yulmediatypes::FrameRate(25, 1), source, bgra, frame);
      return frame;
    }
    object.SetCacheFlags(0);
    object.RenderVideoFrame(n * kFrame, yulmediatypes::FrameRate(25, 1), source, bgra, true, 910, 0, frame,
                            nullptr);
    return frame;
  }
  bool RenderedFrameIsCached(std::int64_t n) { return static_cast<bool>(RenderedFrame(n, false)); }
  // Nothing of a play left: no read of the stream waited for, the render
  // queue's whole budget free.
  static bool NothingPending() {
    const auto queue = QV::RenderFrameQueue::Current();
    return QV::MediaNodePrefetcher::InFlightFrameCount() == 0 && queue &&
           queue->AvailableBudget() == QV::RenderFrameQueue::kTotalBudget;
  }

  static constexpr std::int64_t kSecond = yulmediatypes::kTicksPerSecond;
  // The quality the reference player asks its frames in.
  std::int32_t quality_ = 4;
  std::unique_ptr<InstalledPlayer> reference_;
  playstage_test::FrameBook delivered_;
  KWB::InterfaceRef<JQ::IVideoSegments> segments_;
  KWB::InterfaceRef<QV::VideoPlayerProxy> player_;
};

// The test stream's take. Parameters: a player of a sequence holding the
// clip (else of the clip's own timeline); a seek (else a stop) ends the
// play.
class ClipReadAhead : public ReadAheadHost, public ::testing::WithParamInterface<std::tuple<bool, bool>> {
 protected:
  void SetUp() override {
    ReadAheadHost::SetUp();
    segments_ = ClipOf(stream_);
    ASSERT_TRUE(segments_);
    player_ = PlayerOf(segments_, std::get<0>(GetParam()));
    ASSERT_TRUE(player_);
    ASSERT_TRUE(player_->Activate());
  }

  KWB::InterfaceRef<TakeStream> stream_{new TakeStream};
};

// Held before frame 8, the player has asked for frames 0 to 7 only, yet the
// stream's reads of frames 8 to 15 have begun (only a media node's
// read-ahead begins them) and those frames are rendered; played on, every
// frame is its picture, each frame of the stream was read once, and nothing
// waits afterwards.
TEST_P(ClipReadAhead, TheFramesAheadAreReadBeforeThePlayerAsksForThem) {
  PlayUpToTheHold();
  ASSERT_TRUE(Within20s([&] {
    const TakeStream::Counts seen = stream_->Seen();
    for (std::int64_t n = 8; n < 16; ++n)
      if (seen.begun.count(n) == 0 || !RenderedFrameIsCached(n)) return false;
    return true;
  }));
  {
    std::lock_guard<std::mutex> hold(delivered_.mutex);
    for (const auto& [n, pixels] : delivered_.played) EXPECT_LT(n, 8);
  }
  EXPECT_FALSE(RenderedFrameIsCached(16));

  Hold(-1);
  std::int32_t delivered = 0, missing = 0;
  ASSERT_EQ(reference_->Get<RPlayFramesWaitFunc>("RPlayFramesWait")(&delivered, &missing), 0);
  EXPECT_EQ(delivered, 25);
  EXPECT_EQ(missing, 0);
  {
    std::lock_guard<std::mutex> hold(delivered_.mutex);
    ASSERT_EQ(delivered_.played.size(), 25u);
    for (const auto& [n, pixels] : delivered_.played) EXPECT_TRUE(pixels == Expected(n)) << n;
  }
  // Prefetchers of one frame share its read: the read-ahead's and the
  // render's own; and the render asks for the very frame read ahead, so the
  // stream reads each frame once.
  const TakeStream::Counts seen = stream_->Seen();
  for (std::int64_t n = 0; n < 25; ++n) {
    EXPECT_EQ(seen.begun.count(n) ? seen.begun.at(n) : 0, 1) << n;
    EXPECT_EQ(seen.handedOut.count(n) ? seen.handedOut.at(n) : 0, 1) << n;
  }
  EXPECT_TRUE(seen.cancelled.empty());
  EXPECT_TRUE(Within20s(NothingPending));
}

// Whether a frame is ready reads, on the caller's thread, the media frames
// its render needs: one the stream delivers is ready and was read for it,
// one the stream is slow with is not. Before the player read anything
// ahead in a format, no frame is.
TEST_P(ClipReadAhead, AFrameIsReadyOnceItsMediaIsRead) {
  QV::PlayerFrameRenderer& renderer = player_->Player().FrameRenderer();
  bool ready = true;
  ASSERT_EQ(renderer.IsFrameReady(20 * kFrame, &ready), 0);
  EXPECT_FALSE(ready);
  const PQ::CvPixelFormat bgra = PQ::JQToSDKPixelFormat(yulmediatypes::kPixelFormat_BGRA_4444_8u);
  const PlayRect rect{0, 0, kWidth, kHeight};
  ASSERT_EQ(renderer.PrefetchMediaWithRenderParameters(40 * kFrame, &bgra, 1, &rect, 1, 1, 4, false), 0);
  stream_->SlowFor(21, 22);
  const struct {
    std::int64_t frame;
    bool ready;
  } cases[] = {{20, true}, {21, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    ready = !c.ready;
    ASSERT_EQ(renderer.IsFrameReady(c.frame * kFrame, &ready), 0);
    EXPECT_EQ(ready, c.ready);
    const TakeStream::Counts seen = stream_->Seen();
    EXPECT_EQ(seen.handedOut.count(c.frame) ? seen.handedOut.at(c.frame) : 0, c.ready ? 1 : 0);
  }
  EXPECT_TRUE(Within20s(NothingPending));
}

// While the stream is slow for frames 8 to 15, their read-ahead waits in
// the table of reads in flight; a seek (which stops the play first) or a
// stop cancels each of those reads, leaves nothing waiting, and none of
// those frames is rendered afterwards. A seek then shows its frame.
class ClipReadAheadEnds : public ClipReadAhead {};

TEST_P(ClipReadAheadEnds, CancelTheReadAheadStillWaiting) {
  const bool seek = std::get<1>(GetParam());
  stream_->SlowFor(8, 16);
  PlayUpToTheHold();
  ASSERT_TRUE(Within20s([&] { return QV::MediaNodePrefetcher::InFlightFrameCount() == 8; }));
  if (seek) {
    player_->SetPosition(30 * kFrame);
  } else {
    player_->Stop();
  }
  player_->FlushDeferredCalls();
  QV::PlayModuleThreadQueue::Instance()->Flush();
  EXPECT_TRUE(Within20s(NothingPending));
  stream_->SlowFor(0, 0);
  const TakeStream::Counts seen = stream_->Seen();
  for (std::int64_t n = 8; n < 16; ++n) {
    EXPECT_EQ(seen.begun.count(n) ? seen.begun.at(n) : 0, 1) << n;
    EXPECT_EQ(seen.cancelled.count(n) ? seen.cancelled.at(n) : 0, 1) << n;
    EXPECT_EQ(seen.handedOut.count(n), 0u) << n;
    EXPECT_FALSE(RenderedFrameIsCached(n)) << n;
  }
  std::lock_guard<std::mutex> hold(delivered_.mutex);
  EXPECT_EQ(delivered_.played.size(), 8u);
  for (const auto& [n, pixels] : delivered_.played) EXPECT_TRUE(pixels == Expected(n)) << n;
  EXPECT_EQ(delivered_.scrubbed.count(30), seek ? 1u : 0u);
  if (seek) {
    EXPECT_TRUE(delivered_.scrubbed[30] == Expected(30));
  }
}

// A PAL DV take ffmpeg made (moving vertical bands, lower field first),
// opened through the AVI importer as the program opens a clip, played by a
// player of its timeline (progressive, as the project's settings are) that
// asks its best frames. Those are deinterlaced; the bands are the same on
// every row, so they come through as ffmpeg decodes them.
class AviTakeReadAhead : public ReadAheadHost {
 protected:
  void InstallImporters() override {
    std::filesystem::copy_file(KELVRA_AVIREADER_PLUGIN, PluginPath("avireader.cvm"));
  }
  void SetUp() override {
    ReadAheadHost::SetUp();
    if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    reference_->Get<RPlaySetQualityFunc>("RPlaySetQuality")(quality_);
    take_ = kelvra::testkit::TempPath("readahead-take.avi");
    ASSERT_TRUE(kelvra::testkit::RunCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i \"nullsrc=size=720x576:rate=25:duration=1,"
        "geq=r='mod(2*X+8*N,256)':g='255-X/3':b='128+100*sin(X/20+N)'\" -vf setfield=bff "
        "-c:v dvvideo -pix_fmt yuv420p -an -f avi " +
        kelvra::testkit::Quote(take_)));
    const KWB::InterfaceRef<JQ::Deprecated::IMedia> media = playstage_test::OpenTakeMedia(take_);
    ASSERT_TRUE(media);
    QV::ClipVideoSegments::Create(segments_, JQ::MasterClipFactory::CreateMasterClip({media}, 101));
    ASSERT_TRUE(segments_);
    player_ = PlayerOf(segments_, false);
    ASSERT_TRUE(player_);
    ASSERT_TRUE(player_->Activate());
  }

  std::string take_;
};

// Through the importer's frames: held before frame 8, the frames read
// ahead are rendered while the player has asked for none of them; played
// on, every frame equals a render of it past the cache and is the take's
// own frame as ffmpeg decodes it (at least 40 dB, and 3 dB nearer it than
// its neighbours), a frame asked into square pixels renders, and nothing
// waits afterwards.
TEST_F(AviTakeReadAhead, EveryFrameReadAheadIsTheTakesOwn) {
  PlayUpToTheHold();
  ASSERT_TRUE(Within20s([&] {
    for (std::int64_t n = 8; n < 16; ++n)
      if (!RenderedFrameIsCached(n)) return false;
    return true;
  }));
  {
    std::lock_guard<std::mutex> hold(delivered_.mutex);
    for (const auto& [n, pixels] : delivered_.played) EXPECT_LT(n, 8);
  }
  Hold(-1);
  std::int32_t delivered = 0, missing = 0;
  ASSERT_EQ(reference_->Get<RPlayFramesWaitFunc>("RPlayFramesWait")(&delivered, &missing), 0);
  EXPECT_EQ(delivered, 25);
  EXPECT_EQ(missing, 0);

  const std::string decoded = take_ + ".bgra";
  ASSERT_TRUE(kelvra::testkit::RunCommand("ffmpeg -nostdin -v error -y -i " + kelvra::testkit::Quote(take_) +
                                          " -f rawvideo -pix_fmt bgra " + kelvra::testkit::Quote(decoded)));
  const std::vector<std::uint8_t> pictures = kelvra::testkit::ReadBytes(decoded);
  const std::size_t size = std::size_t{720} * 576 * 4;
  ASSERT_EQ(pictures.size(), 25 * size);
  std::lock_guard<std::mutex> hold(delivered_.mutex);
  ASSERT_EQ(delivered_.played.size(), 25u);
  for (const auto& [n, pixels] : delivered_.played) {
    SCOPED_TRACE(n);
    ASSERT_EQ(pixels.size(), size);
    const YW::VideoFrameRef fresh = RenderedFrame(n, true);
    ASSERT_TRUE(fresh);
    CPixHand pix = PQ::NewCPixFromVideoFrame(fresh);
    EXPECT_TRUE(playstage_test::Pixels(pix) == pixels);
    cpixDispose(pix);
    const double own = kelvra::testkit::Psnr(pixels.data(), pictures.data() + n * size, size);
    EXPECT_GE(own, 40.0);
    const std::int32_t neighbour = n == 24 ? 23 : n + 1;
    EXPECT_LT(kelvra::testkit::Psnr(pixels.data(), pictures.data() + neighbour * size, size), own - 3.0);
  }
  // Asked into square pixels of the same size, the take renders too.
  const YW::VideoFrameRef square = RenderedFrame(12, true, true);
  ASSERT_TRUE(square);
  EXPECT_EQ(square->GetWidth(), 720);
  EXPECT_EQ(square->GetPixelAspectRatio(), yulmediatypes::PixelAspectRatio(1, 1));
  EXPECT_TRUE(Within20s(NothingPending));
}

std::string RoadName(const ::testing::TestParamInfo<std::tuple<bool, bool>>& info) {
  return std::string(std::get<0>(info.param) ? "Sequence" : "ClipTimeline") +
         (std::get<1>(info.param) ? "Seek" : "Stop");
}

INSTANTIATE_TEST_SUITE_P(Players, ClipReadAhead,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(false)),
                         [](const ::testing::TestParamInfo<std::tuple<bool, bool>>& info) {
                           return std::string(std::get<0>(info.param) ? "Sequence" : "ClipTimeline");
                         });
INSTANTIATE_TEST_SUITE_P(Players, ClipReadAheadEnds, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         RoadName);

}  // namespace
