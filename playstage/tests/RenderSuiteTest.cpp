/*
 * Tests the render suite that player plug-ins call to get frames from the host. One test has a C
 * plug-in call the suite's functions with good and bad arguments and compares the result codes;
 * the other has a reference player play a pattern sequence through the suite. In both, pixels that
 * came through the suite are compared with those of a RenderFrame object set up for the same
 * request. The fixture creates the players, whose callback instance id is what the suite calls
 * name them by, and keeps them alive until teardown.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "IPlayerFactory.h"
#include "KWBFoundation/RefCounted.h"
#include "PatternSegments.h"
#include "Pictline/CPix.h"
#include "Pictline/PixelFormatMaps.h"
#include "PlayModuleThreadQueue.h"
#include "PlayedFrames.h"
#include "PlayerHost.h"
#include "PlayerSDK.h"
#include "ReferencePlayer.h"
#include "RenderSuiteCalls.h"
#include "Sprigwell/SprigwellSupport.h"
#include "Stackroot/ProjectSettings.h"
#include "VideoPlayerProxy.h"
#include "base/UiQueue.h"
#include "framesmith/Inc/RenderFrame.h"
#include "framesmith/Inc/SegmentRendering.h"

namespace {

using playstage_test::InstalledPlayer;
using playstage_test::PlayerHost;
using namespace yulmediatypes;

const yulcore::utility::Guid kLoggingPlayerID(*com::GUID::FromString("6C0A3E5B-7A9D-4E1F-9C3B-2D8E4F6A1B70"));
constexpr std::int64_t kSecond = kTicksPerSecond;

// A 720 x 576 sequence without pictures: every frame is black.
class BlackSegments final : public KWB::RefCounted<JQ::IVideoSegments> {
 public:
  // Offers no further interface: it clears the out pointer and refuses, so the bounds are all a
  // caller learns from this sequence.
  std::int32_t QueryInterface(const com::GUID&, void** object) override {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  JQ::FrameRect GetBounds() override { return {0, 0, 720, 576}; }
};

// Starts the host with the logging plug-in in place and holds every player a test makes.
class RenderSuite : public PlayerHost {
 protected:
  void SetUp() override {
    PlayerHost::SetUp();
    // Installed before the start, since that is when the folder is scanned.
    plugin_ = std::make_unique<InstalledPlayer>(PluginPath("logging.cvm"));
    StartHost();
  }
  void TearDown() override {
    // The order matters: the players are released first, then the calls still waiting on the
    // module queue and the UI queue are run, and only then does the host stop.
    players_.clear();
    QV::PlayModuleThreadQueue::Instance()->Flush();
    base::UiQueue::Get().Drain();
    PlayerHost::TearDown();
  }
  // Makes a player for whatever `segments` holds at that moment, so a test that wants another
  // sequence must replace it first.
  std::int32_t Player(const yulcore::utility::Guid& module = kLoggingPlayerID,
                      const YW::Rect& frame = {0, 0, 720, 576}) {
    auto held = playstage_test::CreateSegmentsPlayer(module, segments, {}, frame);
    // Without this reference the player could go away on return, and the id would name nothing.
    players_.push_back(held);
    return held->Player().GetCallbackInstanceID();
  }

  std::unique_ptr<InstalledPlayer> plugin_;
  KWB::InterfaceRef<JQ::IVideoSegments> segments{new BlackSegments};
  std::vector<KWB::InterfaceRef<QV::VideoPlayerProxy>> players_;
};

// A C player plug-in calls every function of the three versions: the
// answers it gets, a queued render that reaches its callback with its
// context, and a frame equal to what a render object gives for the same
// request.
TEST_F(RenderSuite, APlugInInCCallsEveryFunction) {
  const std::int32_t id = Player();
  const PlayRect rect{0, 0, 360, 288};
  const std::uint32_t bgra = PQ::JQToSDKPixelFormat(kPixelFormat_BGRA_4444_8u);
  RenderSuiteRun run;
  ASSERT_EQ(RenderSuiteCallEverything(QV::SprigwellSupport::GetBasicSuite(), id, &rect, bgra, &run), 0);

  // The general refusal for bad arguments. The cast makes it negative, as the suite returns signed
  // results.
  constexpr std::int32_t kBad = static_cast<std::int32_t>(0x80000001u);
  // Keyed by the label the plug-in gives each call, so the order of calls is free. Some results
  // depend on state: queueing is refused until a callback is set, and cancelling a request that
  // was never issued still succeeds.
  const std::map<std::string, std::int32_t> expected = {
      {"render: null time", kBad},
      {"render: time -1", kBad},
      {"render: id names nothing", kBad},
      {"render: id 0", kBad},
      {"render: null formats", kBad},
      {"render: zero formats", kBad},
      {"render: unknown format", QV::kPlayRender_BadFormats},
      {"render: null rectangle", kBad},
      {"render: empty rectangle", kBad},
      {"render: aspect 0", kBad},
      {"render: quality 5", kBad},
      {"render: null frame out", kBad},
      {"render: frame 0", 0},
      {"queue: no callback yet", QV::kPlayRender_NoCallback},
      {"callback: id names nothing", kBad},
      {"callback", 0},
      {"queue: null time", kBad},
      {"queue: null request out", kBad},
      {"queue: frame 3, context 77", QV::kPlayRender_Queued},
      {"cancel one: id names nothing", kBad},
      {"cancel one: never issued", 0},
      {"cancel all: id names nothing", kBad},
      {"cache: null time", kBad},
      {"cache: frame 9", QV::kPlayRender_NotCached},
      {"prefetch: null time", kBad},
      {"prefetch: time -1", kBad},
      {"prefetch", 0},
      {"prefetch with parameters: null formats", kBad},
      {"prefetch with parameters: zero formats", kBad},
      {"prefetch with parameters: null rectangle", kBad},
      {"prefetch with parameters", 0},
      {"cancel prefetch: null rectangle", kBad},
      {"cancel prefetch", 0},
      {"segments prefetch", 0},
      {"ready: null time", kBad},
      {"ready: id names nothing", kBad},
      {"ready", 0},
      {"unsupported", PM_RENDER_NOT_SUPPORTED},
      {"unsupported v3", PM_RENDER_NOT_SUPPORTED},
      {"option flag", 0},
      {"option flag off", 0},
      {"refresh real-time status", 0},
      {"refresh: id names nothing", kBad},
      {"scope render", 0},
      {"scope render: no settings", 0},
  };
  // Equal counts show a listed call that was left out; the lookup below shows a call that isn't
  // listed.
  ASSERT_EQ(static_cast<std::size_t>(run.count), expected.size());
  for (std::int32_t i = 0; i < run.count; ++i) {
    const auto it = expected.find(run.calls[i].what);
    ASSERT_NE(it, expected.end()) << run.calls[i].what;
    EXPECT_EQ(run.calls[i].result, it->second) << run.calls[i].what;
  }
  EXPECT_EQ(run.ready, 1) << "segments without media read nothing ahead: ready";

  // The queued render reaches the plug-in's callback with its context.
  RenderSuiteDelivery delivered[4];
  std::int32_t count = 0;
  // The queued frame arrives from another thread, so this polls in steps of 1 ms, up to 5000 times
  // or roughly five seconds, and stops at the first delivery.
  for (int spin = 0; spin < 5000 && count == 0; ++spin) {
    count = RenderSuiteDeliveries(delivered, 4);
    if (count == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(count, 1);
  EXPECT_EQ(delivered[0].context, 77);
  EXPECT_EQ(delivered[0].zero, 0);
  ASSERT_NE(delivered[0].frame, nullptr);

  // Frame 0 as a render object renders the same request.
  ASSERT_NE(run.frame, nullptr);
  // Set up like the plug-in's request for frame 0: the 720 x 576 sequence drawn at half size, 360
  // x 288.
  QV::RenderFrame object;
  object.SetOutputRect({0, 0, 360, 288}, {1, 1});
  object.SetRenderQuality(kRenderQuality_FullLinear);
  // Rendered, not taken from the cache: a sequence without pictures has the
  // black frame's key, under which the cache holds the cleared (not yet
  // composited) black frame.
  object.SetCacheFlags(0);
  QV::RenderSource source;
  source.producer = QV::MakeSegmentsProducer(segments);
  source.bounds = {0, 0, 720, 576};
  YW::VideoFrameRef reference;
  ASSERT_EQ(object.RenderVideoFrame(0, FrameRate(25, 1), source, {kPixelFormat_BGRA_4444_8u}, true, 910, 0,
                                    reference, nullptr),
            QV::kRenderResult_Rendered);
  YW::Rect bounds;
  // The sizes are checked first because the loop below takes its height and row length from the
  // reference alone.
  cpixGetBounds(run.frame, &bounds);
  ASSERT_EQ(bounds.right - bounds.left, reference->GetWidth());
  ASSERT_EQ(bounds.bottom - bounds.top, reference->GetHeight());
  CPixHand fromReference = PQ::NewCPixFromVideoFrame(reference);
  // Compared row by row, since the two buffers may pad their rows differently. Only the visible
  // 360 * 4 = 1440 bytes of each row count.
  for (std::int32_t y = 0; y < reference->GetHeight(); ++y) {
    ASSERT_EQ(std::memcmp(cpixGetPixels(run.frame) + y * cpixGetRowbytes(run.frame),
                          cpixGetPixels(fromReference) + y * cpixGetRowbytes(fromReference),
                          static_cast<std::size_t>(reference->GetWidth()) * 4),
              0)
        << "row " << y;
  }
  // All three pictures belong to the test by now, the two from the plug-in as well.
  cpixDispose(fromReference);
  cpixDispose(run.frame);
  cpixDispose(delivered[0].frame);
}

}  // namespace

namespace {

using playstage_test::FrameBook;
using playstage_test::PatternPixel;
using playstage_test::PatternSegments;
using playstage_test::Pixels;

// The pattern's frame n as the judge draws it.
std::vector<std::uint8_t> Expected(std::int64_t n, std::int32_t width, std::int32_t height) {
  // Rows are packed without padding: at 320 x 180 that is 230400 bytes, and pixel (1, 1) starts at
  // (320 + 1) * 4 = 1284. Widening before the product keeps it out of 32-bit arithmetic.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 4);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x)
      PatternPixel(n, x, width, &bytes[(static_cast<std::size_t>(y) * width + x) * 4]);
  }
  return bytes;
}

// The reference player plays two seconds of a pattern sequence: every frame
// arrives through the render suite (queued, read ahead), each the picture
// of its frame number and equal to a render object's; a scrub's frame comes
// at once.
TEST_F(RenderSuite, TheReferencePlayerPlaysThePatternsFramesThroughTheSuite) {
  InstalledPlayer reference(PluginPath("reference.cvm"), "ReferencePlayer.cvm");
  // SetUp has already started the host without this plug-in. Stopping, dropping the cache and
  // starting again makes it scan the folder with both plug-ins in it.
  StopHost();
  registry::Store::DeleteKey(registry::Hive::kCurrentUser, QV::Hookwell::kPluginCacheKey);
  StartHost();
  FrameBook book;
  // Points the sink at this book before any frame can arrive. The book is local, so it is detached
  // again on the last line.
  FrameBook::Open(&book);
  reference.Get<RPlaySetFrameSinkFunc>("RPlaySetFrameSink")(FrameBook::Sink, 0);
  constexpr std::int32_t kWidth = 320, kHeight = 180;
  // Replaced before Player() reads it. Ten seconds leave plenty of sequence beyond the two that
  // are played.
  segments = KWB::InterfaceRef<JQ::IVideoSegments>(new PatternSegments(kWidth, kHeight, 10 * kSecond));
  const yulcore::utility::Guid referenceID(*com::GUID::FromString("8E2B6F1D-3C4A-4B7E-9D1F-5A6C7E8B9D01"));
  Player(referenceID, {0, 0, kWidth, kHeight});
  QV::IPlayer& player = *players_.back();
  ASSERT_TRUE(player.Activate());
  player.StartPlayback(0, 0, 2 * kSecond, 0, 2 * kSecond, false, 1.0f);
  // Starting is a deferred call, so it is flushed before the wait below asks about frames.
  player.FlushDeferredCalls();
  std::int32_t delivered = 0, missing = 0;
  ASSERT_EQ(reference.Get<RPlayFramesWaitFunc>("RPlayFramesWait")(&delivered, &missing), 0);
  // Two seconds at 25 frames a second.
  EXPECT_EQ(delivered, 50);
  EXPECT_EQ(missing, 0);
  player.Stop();
  player.FlushDeferredCalls();

  // The start of frame 37, at 1.48 s. Multiplying before dividing keeps the time from being
  // rounded early.
  player.SetPosition(37 * kSecond / 25);
  player.FlushDeferredCalls();
  QV::PlayModuleThreadQueue::Instance()->Flush();

  // The sink fills the book from outside this thread, so reading it needs the lock.
  std::lock_guard<std::mutex> hold(book.mutex);
  ASSERT_EQ(book.played.size(), 50u);
  QV::RenderFrame object;
  object.SetOutputRect({0, 0, kWidth, kHeight}, {1, 1});
  object.SetRenderQuality(kRenderQuality_FullLinear);
  object.SetCacheFlags(0);
  QV::RenderSource source;
  source.producer = QV::MakeSegmentsProducer(segments);
  source.bounds = {0, 0, kWidth, kHeight};
  for (const auto& [n, pixels] : book.played) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(pixels == Expected(n, kWidth, kHeight));
    // Each frame is checked against the drawn pattern, but only 3, 13, 23, 33 and 43 are rendered
    // a second time for comparison.
    if (n % 10 != 3) continue;
    YW::VideoFrameRef rendered;
    ASSERT_EQ(object.RenderVideoFrame(n * kSecond / 25, FrameRate(25, 1), source, {kPixelFormat_BGRA_4444_8u},
                                      true, 910, 0, rendered, nullptr),
              QV::kRenderResult_Rendered);
    CPixHand pix = PQ::NewCPixFromVideoFrame(rendered);
    EXPECT_TRUE(Pixels(pix) == pixels);
    cpixDispose(pix);
  }
  // Checked before the lookup below, because operator[] would quietly add an empty entry for a
  // missing frame.
  ASSERT_EQ(book.scrubbed.count(37), 1u);
  EXPECT_TRUE(book.scrubbed[37] == Expected(37, kWidth, kHeight));
  FrameBook::Open(nullptr);
}

}  // namespace
