// The processor's renderer module: a three-track 1080i sequence rendered
// through the accelerated render invocation suite, and through a render
// object with the module's renderer as its invoker, equals, byte for byte,
// the same frames rendered by a render object in software.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Pictline/CPix.h"
#include "Pictline/PixelFormatMaps.h"
#include "Pictline/SharedVideoFrameCache.h"
#include "Sprigwell/SprigwellSupport.h"
#include "framesmith/Inc/AcceleratedRenderInvocationSuite.h"
#include "framesmith/Inc/AcceleratedSequenceRenderer.h"
#include "framesmith/Inc/Framesmith.h"
#include "framesmith/Inc/IntrinsicParameterProvider.h"
#include "framesmith/Inc/PluginFramesmith.h"
#include "framesmith/Inc/RenderFrame.h"
#include "framesmith/Inc/RenderableNodeCommonImpl.h"
#include "framesmith/Inc/SegmentRendering.h"
#include "framesmith/testing/CpuSequenceRenderer.h"
#include "framesmith/tests/PatternTracks.h"
#include "framesmith/tests/ScriptedModule.h"
#include "framesmith/tests/SuiteTimeline.h"
#include "framesmith/tests/TestFrames.h"
#include "framesmith/tests/TestNodes.h"
#include "hostsuites/HostSuiteTables.h"

namespace {

using framesmith_test::Packed;
using framesmith_test::PatternTrack;
using framesmith_test::Row;
using namespace yulmediatypes;

constexpr char kCpuRendererID[] = "0C9E5A1B-7D24-4F63-A8B0-3E6F1D2C4B59";
constexpr std::int32_t kWidth = 1920, kHeight = 1080;
const TickTime kFrame = kFrameRate_VideoNTSC.GetTicksPerFrame();

// Frames as the plug-in's callback hands them over, by request id.
struct Delivered {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::int32_t, std::string>> frames;
  std::vector<std::int32_t> statuses;
  static std::int32_t Callback(void* context, std::int32_t id, CPix** pix, std::int32_t status) {
    auto* self = static_cast<Delivered*>(context);
    std::string bytes;
    if (const YW::VideoFrameRef frame =
            pix != nullptr ? PQ::GetVideoFrameFromCPix(pix) : YW::VideoFrameRef()) {
      for (std::int32_t y = 0; y < frame->GetHeight(); ++y)
        bytes.append(reinterpret_cast<const char*>(Row(frame, y)),
                     static_cast<std::size_t>(frame->GetWidth()) * 4);
    }
    std::lock_guard lock(self->mutex);
    self->frames.emplace_back(id, std::move(bytes));
    self->statuses.push_back(status);
    self->changed.notify_all();
    return 0;
  }
  bool WaitFor(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return frames.size() >= count; });
  }
};

std::int32_t DisposePix(CvCPixHandle pix) {
  cpixDispose(reinterpret_cast<CPix**>(pix));
  return 0;
}
// The host's CPix suite as far as the module uses it.
const CvCPixSuite kPixSuite{DisposePix, nullptr, nullptr, nullptr, nullptr, nullptr};

// Two segments of one three-track composite each, in every list of the
// timeline's sequence.
void ShowThreeTracks(framesmith_test::SuiteTimeline& timeline) {
  std::vector<framesmith_test::Seg> segments;
  for (int s = 0; s < 2; ++s) {
    KWB::InterfaceRef<QV::RenderableNodeCompositorImpl> composite;
    QV::RenderableNodeCompositorImpl::Create(composite);
    for (std::uint32_t track = 0; track < 3; ++track)
      composite->AddTrackInput(0, YW::RenderableNodeRef(new PatternTrack(track + 3 * s)), track);
    composite->Finalize();
    segments.push_back({s * 10 * kFrame, (s + 1) * 10 * kFrame, 0, YW::RenderableNodeRef(composite.Get())});
  }
  const YW::RenderableCutlistRef cutlist = framesmith_test::MakeCutlist(segments);
  for (auto& list : timeline.sequence->video->lists) list = cutlist;
}

// The render library with the host's CPix suite, the three-track sequence
// on a timeline and the processor's module, ready.
class CpuSequenceRenderer : public ::testing::Test {
 protected:
  void SetUp() override {
    QV::SprigwellSupport::Initialize();
    ASSERT_EQ(QV::framesmith::Initialize(), 1);
    QV::SprigwellSupport::RegisterSuite(kCvCPixSuite, kCvCPixSuiteVersion, &kPixSuite);
    ShowThreeTracks(timeline);
    plugin = std::make_unique<framesmith_test::ScriptedModule>("cpu", "CpuSequenceRenderer");
    std::int32_t score = 0;
    auto offered = framesmith_test::Offer(plugin->Path(), &score);
    ASSERT_TRUE(offered);
    ASSERT_EQ(framesmith_test::Factory().ModuleReady(offered), 0);
  }
  void TearDown() override {
    QV::SetCurrentAcceleratedSequenceRendererID(yulcore::utility::Guid());
    EXPECT_EQ(QV::framesmith::Shutdown(), 0);
    QV::accelerated_renderer_testing::ClearModules();
    QV::SprigwellSupport::Shutdown();
  }
  framesmith_test::SuiteTimeline timeline;
  std::unique_ptr<framesmith_test::ScriptedModule> plugin;
};

TEST_F(CpuSequenceRenderer, AThreeTrackInterlacedSequenceEqualsTheSoftwarePath) {
  const CvAcceleratedRenderInvocationSuite& suite = *QV::GetAcceleratedRenderInvocationSuite();
  std::int32_t handle = 0;
  ASSERT_EQ(suite.CreateAcceleratedRenderer(kCpuRendererID, timeline.id, 1, &handle), 0);
  Delivered delivered;
  const std::vector<TickTime> times = {0, 3 * kFrame, 12 * kFrame};
  std::vector<std::int32_t> ids;
  for (const TickTime time : times) {
    RendererFrameRequest request{};
    request.ticks = time;
    request.width = kWidth;
    request.height = kHeight;
    request.pixelAspectNumerator = 4;
    request.pixelAspectDenominator = 3;
    request.pixelFormat = PQ::JQToSDKPixelFormat(kPixelFormat_BGRA_4444_8u);
    request.renderQuality = 3;
    request.callback = &Delivered::Callback;
    request.context = &delivered;
    ASSERT_EQ(suite.RenderFrameAccelerated(handle, &request), 0);
    ids.push_back(request.requestID);
  }
  // Past the sequence's segments the module renders nothing.
  RendererFrameRequest outside{};
  outside.ticks = 25 * kFrame;
  outside.width = kWidth;
  outside.height = kHeight;
  outside.pixelAspectNumerator = outside.pixelAspectDenominator = 1;
  outside.pixelFormat = PQ::JQToSDKPixelFormat(kPixelFormat_BGRA_4444_8u);
  outside.callback = &Delivered::Callback;
  outside.context = &delivered;
  EXPECT_EQ(suite.RenderFrameAccelerated(handle, &outside), static_cast<std::int32_t>(0x80000000u));
  ASSERT_TRUE(delivered.WaitFor(times.size()));

  // A render object whose invoker is the same module's renderer: with no
  // producer of its own, only the module can give it the sequence's frames;
  // past the segments the queue renders the frame itself (black).
  const KWB::InterfaceRef<QV::IAcceleratedSequenceRenderer> invoker = QV::CreateAcceleratedSequenceRenderer(
      yulcore::utility::Guid(*com::GUID::FromString(kCpuRendererID)),
      KWB::InterfaceRef<JQ::ISequence>(static_cast<JQ::ISequence*>(timeline.sequence.Get())), true);
  ASSERT_TRUE(invoker);
  QV::RenderFrame invoking;
  invoking.SetOutputRect(KWB::ParamRect{0, 0, kWidth, kHeight}, {4, 3});
  invoking.SetRenderQuality(kRenderQuality_Full);
  invoking.SetCacheFlags(0);
  invoking.SetAcceleratedInvoker(KWB::InterfaceRef<KWB::KWBUnknown>(invoker.Get()));
  QV::RenderSource nothing;
  nothing.bounds = {0, 0, kWidth, kHeight};
  nothing.pixelAspectRatio = {4, 3};
  YW::VideoFrameRef beyond;
  ASSERT_GE(invoking.RenderVideoFrame(25 * kFrame, kFrameRate_VideoNTSC, nothing, {kPixelFormat_BGRA_4444_8u},
                                      true, 910, 0, beyond, nullptr),
            0);
  ASSERT_TRUE(beyond);
  EXPECT_EQ(Packed(beyond).find_first_not_of(std::string("\0\0\0\xff", 4)), std::string::npos);

  for (std::size_t i = 0; i < times.size(); ++i) {
    SCOPED_TRACE(std::to_string(times[i] / kFrame));
    QV::RenderFrame object;
    object.SetOutputRect(KWB::ParamRect{0, 0, kWidth, kHeight}, {4, 3});
    object.SetRenderQuality(kRenderQuality_Full);
    object.SetCacheFlags(0);
    QV::RenderSource source;
    source.producer = QV::MakeSegmentsProducer(KWB::InterfaceRef<JQ::IVideoSegments>(
        static_cast<JQ::IVideoSegments*>(timeline.sequence->video.Get())));
    source.bounds = {0, 0, kWidth, kHeight};
    source.pixelAspectRatio = {4, 3};
    YW::VideoFrameRef software;
    ASSERT_GE(object.RenderVideoFrame(times[i], kFrameRate_VideoNTSC, source, {kPixelFormat_BGRA_4444_8u},
                                      true, 910, 0, software, nullptr),
              0);
    ASSERT_TRUE(software);
    const std::string expected = Packed(software);
    std::string got;
    std::int32_t status = -9;
    {
      std::lock_guard lock(delivered.mutex);
      for (std::size_t k = 0; k < delivered.frames.size(); ++k)
        if (delivered.frames[k].first == ids[i]) {
          got = delivered.frames[k].second;
          status = delivered.statuses[k];
        }
    }
    EXPECT_EQ(status, 0);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "the accelerated frame differs from the software one";
    YW::VideoFrameRef viaInvoker;
    ASSERT_GE(invoking.RenderVideoFrame(times[i], kFrameRate_VideoNTSC, nothing, {kPixelFormat_BGRA_4444_8u},
                                        true, 910, 0, viaInvoker, nullptr),
              0);
    ASSERT_TRUE(viaInvoker);
    EXPECT_TRUE(Packed(viaInvoker) == expected) << "the render object's accelerated frame differs";
  }
  // The render object's read-ahead of a frame is the module's to render
  // too, never left to the software road.
  const auto taken = plugin->Fn<CpuSequenceRendererFramesTakenFunc>("CpuSequenceRendererFramesTaken");
  ASSERT_NE(taken, nullptr);
  const std::int32_t before = taken();
  QV::RenderSource segments;
  segments.segments =
      KWB::InterfaceRef<JQ::IVideoSegments>(static_cast<JQ::IVideoSegments*>(timeline.sequence->video.Get()));
  segments.bounds = {0, 0, kWidth, kHeight};
  segments.pixelAspectRatio = {4, 3};
  invoking.PrefetchMediaWithRenderParameters(5 * kFrame, kFrameRate_VideoNTSC, segments,
                                             {kPixelFormat_BGRA_4444_8u});
  EXPECT_EQ(taken(), before + 1);
  EXPECT_EQ(suite.DisposeAcceleratedRenderer(handle), 0);
}

// A plug-in frame renderer of a sequence hands its renders to the current
// module's renderer of it, made at its first render after a module is
// chosen and again after a change of render mode; the frames equal the
// software ones. Without a chosen module, or for segments given without a
// sequence, the frames are rendered in software.
TEST_F(CpuSequenceRenderer, APluginFrameRendererOfASequenceRendersThroughTheChosenModule) {
  const auto takenInAll = plugin->Fn<CpuSequenceRendererFramesTakenFunc>("CpuSequenceRendererFramesTaken");
  ASSERT_NE(takenInAll, nullptr);
  // The module's count since this case began (a repeated run finds the
  // module loaded still).
  const std::int32_t before = takenInAll();
  const auto taken = [&] { return takenInAll() - before; };

  constexpr std::int32_t kSmallWidth = 480, kSmallHeight = 270;
  const std::vector<PixelFormat> bgra = {kPixelFormat_BGRA_4444_8u};
  const auto render = [&](QV::PluginFramesmith& renderer, TickTime time) {
    YW::VideoFrameRef frame;
    std::int32_t hold = 0;
    EXPECT_EQ(
        renderer.RenderVideoFrameSync(time, &bgra, kSmallWidth, kSmallHeight, {4, 3}, kRenderQuality_Full,
                                      kFieldType_Progressive, false, -1, false, 0, false, &frame, &hold, 0),
        0);
    return frame ? Packed(frame) : std::string();
  };
  const auto renderer = QV::PluginFramesmith::Create();
  renderer->SetSequence(
      KWB::InterfaceRef<JQ::ISequence>(static_cast<JQ::ISequence*>(timeline.sequence.Get())),
      kFrameRate_VideoNTSC, {});
  const std::vector<TickTime> times = {2 * kFrame, 14 * kFrame};
  std::vector<std::string> software;
  for (const TickTime time : times) software.push_back(render(*renderer, time));
  ASSERT_FALSE(software.front().empty());
  EXPECT_FALSE(renderer->GetAcceleratedRenderer()) << "no module is chosen";
  EXPECT_EQ(taken(), 0);

  QV::SetCurrentAcceleratedSequenceRendererID(yulcore::utility::Guid(*com::GUID::FromString(kCpuRendererID)));
  for (std::size_t i = 0; i < times.size(); ++i) EXPECT_TRUE(render(*renderer, times[i]) == software[i]) << i;
  EXPECT_EQ(taken(), 2);
  const auto first = renderer->GetAcceleratedRenderer();
  ASSERT_TRUE(first);

  // Mode 2 again keeps the renderer; mode 1 lets it go, and the next render
  // makes one for the sequence's second list.
  renderer->SetRenderMode(false);
  EXPECT_EQ(renderer->GetAcceleratedRenderer().Get(), first.Get());
  renderer->SetRenderMode(true);
  EXPECT_FALSE(renderer->GetAcceleratedRenderer());
  // The module's own renders of the nodes left their frames in the cache,
  // which would answer this one.
  PQ::SharedVideoFrameCache::PurgeUnused();
  EXPECT_TRUE(render(*renderer, times[0]) == software[0]);
  EXPECT_EQ(taken(), 3);
  ASSERT_TRUE(renderer->GetAcceleratedRenderer());
  EXPECT_NE(renderer->GetAcceleratedRenderer().Get(), first.Get());

  // The same segments without their sequence: software.
  renderer->SetVideoSegments(
      KWB::InterfaceRef<JQ::IVideoSegments>(static_cast<JQ::IVideoSegments*>(timeline.sequence->video.Get())),
      kFrameRate_VideoNTSC, {});
  EXPECT_FALSE(renderer->GetAcceleratedRenderer());
  PQ::SharedVideoFrameCache::PurgeUnused();
  EXPECT_TRUE(render(*renderer, times[1]) == software[1]);
  EXPECT_EQ(taken(), 3);
  EXPECT_FALSE(renderer->GetAcceleratedRenderer());
}

// Renders on three threads while a fourth flips the render mode, letting
// the renderer go each time: every frame equals the software one, and the
// module renders some of them.
TEST_F(CpuSequenceRenderer, RendersOnThreeThreadsWhileTheModeFlipsAllEqualTheSoftwareFrames) {
  const auto taken = plugin->Fn<CpuSequenceRendererFramesTakenFunc>("CpuSequenceRendererFramesTaken");
  ASSERT_NE(taken, nullptr);
  const std::int32_t before = taken();
  constexpr std::int32_t kSmallWidth = 240, kSmallHeight = 136;
  const std::vector<PixelFormat> bgra = {kPixelFormat_BGRA_4444_8u};
  const auto renderer = QV::PluginFramesmith::Create();
  renderer->SetSequence(
      KWB::InterfaceRef<JQ::ISequence>(static_cast<JQ::ISequence*>(timeline.sequence.Get())),
      kFrameRate_VideoNTSC, {});
  const auto render = [&](TickTime time) {
    YW::VideoFrameRef frame;
    std::int32_t hold = 0;
    if (renderer->RenderVideoFrameSync(time, &bgra, kSmallWidth, kSmallHeight, {4, 3}, kRenderQuality_Full,
                                       kFieldType_Progressive, false, -1, false, 0, false, &frame, &hold,
                                       0) != 0 ||
        !frame)
      return std::string();
    return Packed(frame);
  };
  std::vector<std::string> software;
  for (int n = 0; n < 20; ++n) software.push_back(render(n * kFrame));
  PQ::SharedVideoFrameCache::PurgeUnused();
  QV::SetCurrentAcceleratedSequenceRendererID(yulcore::utility::Guid(*com::GUID::FromString(kCpuRendererID)));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        const int n = (i * 7 + t * 3) % 20;
        if (render(n * kFrame) != software[n]) ++wrong;
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < 40; ++i) {
      renderer->SetRenderMode(i % 2 == 0);
      std::this_thread::yield();
    }
  });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(taken(), before);
}

}  // namespace
