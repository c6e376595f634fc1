// A 1920 x 1080 frame of a three-track sequence through a render object
// whose invoker is the processor's renderer module (the accelerated road:
// plug-in, video segment suites, queue), beside the same frame through a
// render object alone (the software road). Both wait for the frame, so the
// ratio is of wall time, the two taken in turn within each iteration.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "Hookwell/PluginImpl.h"
#include "Pictline/CPix.h"
#include "Sprigwell/SprigwellSupport.h"
#include "framesmith/Inc/AcceleratedRendererModule.h"
#include "framesmith/Inc/AcceleratedSequenceRenderer.h"
#include "framesmith/Inc/Framesmith.h"
#include "framesmith/Inc/RenderFrame.h"
#include "framesmith/Inc/RenderableNodeCommonImpl.h"
#include "framesmith/Inc/SegmentRendering.h"
#include "framesmith/bench/Ratios.h"
#include "framesmith/tests/PatternTracks.h"
#include "framesmith/tests/SuiteTimeline.h"
#include "framesmith/tests/TestNodes.h"
#include "hostsuites/HostSuiteTables.h"

namespace {

using namespace yulmediatypes;

constexpr char kCpuRendererID[] = "0C9E5A1B-7D24-4F63-A8B0-3E6F1D2C4B59";
constexpr std::int32_t kWidth = 1920, kHeight = 1080;

std::int32_t DisposePix(CvCPixHandle pix) {
  cpixDispose(reinterpret_cast<CPix**>(pix));
  return 0;
}
// Only the dispose entry is filled, so whatever uses this suite during the run may call nothing
// else in it.
const CvCPixSuite kPixSuite{DisposePix, nullptr, nullptr, nullptr, nullptr, nullptr};

// Times both roads on the same frame in each iteration and reports the median of their ratios. If
// the module does not load, the run is skipped before the render objects are made.
void BM_AcceleratedBesideSoftware(benchmark::State& state) {
  QV::SprigwellSupport::Initialize();
  QV::framesmith::Initialize();
  QV::SprigwellSupport::RegisterSuite(kCvCPixSuite, kCvCPixSuiteVersion, &kPixSuite);
  {
    // This inner scope makes the timeline, module, invoker and render objects go away before the
    // shutdown calls at the end, which would otherwise run while they still held references.
    framesmith_test::SuiteTimeline timeline;
    KWB::InterfaceRef<QV::RenderableNodeCompositorImpl> composite;
    QV::RenderableNodeCompositorImpl::Create(composite);
    for (std::uint32_t track = 0; track < 3; ++track)
      composite->AddTrackInput(0, YW::RenderableNodeRef(new framesmith_test::PatternTrack(track)), track);
    composite->Finalize();
    // One entry spans 1000 pattern frames from time 0. The loop asks for frames 1 to 60, so each
    // request falls inside it.
    const YW::RenderableCutlistRef cutlist = framesmith_test::MakeCutlist(
        {{0, 1000 * framesmith_test::kPatternFrame, 0, YW::RenderableNodeRef(composite.Get())}});
    // Every list gets the same cutlist, so the content does not depend on which of them a render
    // picks.
    for (auto& list : timeline.sequence->video->lists) list = cutlist;

    auto& factory =
        *static_cast<QV::IPluginModuleFactory*>(QV::accelerated_renderer_testing::ModuleFactory());
    KWB::InterfaceRef<QV::IPluginModule> module;
    std::int32_t score = 0;
    factory.CreateModuleIfSupported(
        &module, QV::PluginImpl::Create(std::string(FRAMESMITH_HARNESS_DIR) + "/CpuSequenceRenderer.cvm"), 0,
        &score);
    if (!module || factory.ModuleReady(module) != 0) {
      state.SkipWithError("the processor's renderer module did not load");
    } else {
      const KWB::InterfaceRef<QV::IAcceleratedSequenceRenderer> invoker =
          QV::CreateAcceleratedSequenceRenderer(
              yulcore::utility::Guid(*com::GUID::FromString(kCpuRendererID)),
              KWB::InterfaceRef<JQ::ISequence>(static_cast<JQ::ISequence*>(timeline.sequence.Get())), true);
      QV::RenderFrame accelerated, software;
      // Both objects get identical output and quality settings, so that the invoker and the source
      // remain the only differences between them.
      for (QV::RenderFrame* object : {&accelerated, &software}) {
        object->SetOutputRect(KWB::ParamRect{0, 0, kWidth, kHeight}, {4, 3});
        object->SetRenderQuality(kRenderQuality_Full);
        object->SetCacheFlags(0);
      }
      accelerated.SetAcceleratedInvoker(KWB::InterfaceRef<KWB::KWBUnknown>(invoker.Get()));
      // The accelerated road gets a source with geometry but no producer, as its pictures come
      // through the invoker, which was built on the timeline's sequence. The software road needs a
      // producer, made from that same sequence's video segments, so both draw the same three
      // tracks.
      QV::RenderSource nothing, source;
      nothing.bounds = source.bounds = {0, 0, kWidth, kHeight};
      nothing.pixelAspectRatio = source.pixelAspectRatio = {4, 3};
      source.producer = QV::MakeSegmentsProducer(KWB::InterfaceRef<JQ::IVideoSegments>(
          static_cast<JQ::IVideoSegments*>(timeline.sequence->video.Get())));
      std::vector<double> ratios;
      std::int64_t frameNumber = 0;
      // The clock stops before the frame reference is let go, so releasing the frame is not
      // counted. An empty frame marks the benchmark as failed, though the time is still returned.
      auto timed = [&](QV::RenderFrame& object, const QV::RenderSource& from) {
        YW::VideoFrameRef frame;
        const auto t0 = std::chrono::steady_clock::now();
        object.RenderVideoFrame(frameNumber * framesmith_test::kPatternFrame, kFrameRate_VideoNTSC, from,
                                {kPixelFormat_BGRA_4444_8u}, true, 910, 0, frame, nullptr);
        const auto t1 = std::chrono::steady_clock::now();
        if (!frame) state.SkipWithError("no frame");
        return std::chrono::duration<double>(t1 - t0).count();
      };
      for (auto _ : state) {
        // A new frame each time, so no cache on either road answers.
        ++frameNumber;
        // Both calls read the same frameNumber, so it must not change between them. A ratio below
        // 1 means the accelerated road was faster: 5 ms against 10 ms gives 0.5.
        const double ours = timed(accelerated, nothing);
        const double peer = timed(software, source);
        ratios.push_back(ours / peer);
      }
      std::sort(ratios.begin(), ratios.end());
      if (!ratios.empty()) {
        // With 60 sorted ratios this takes index 30, the upper of the two middle values. A median
        // keeps a few slow iterations, such as a first one that sets things up, from shifting the
        // result.
        framesmith_bench::g_acceleratedRatio = ratios[ratios.size() / 2];
        state.counters["ratio"] = framesmith_bench::g_acceleratedRatio;
      }
    }
  }
  QV::framesmith::Shutdown();
  QV::accelerated_renderer_testing::ClearModules();
  QV::SprigwellSupport::Shutdown();
}
// The fixed count bounds the frame numbers; raising it to 1000 or more would run past the end of
// the cutlist entry.
BENCHMARK(BM_AcceleratedBesideSoftware)->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace
