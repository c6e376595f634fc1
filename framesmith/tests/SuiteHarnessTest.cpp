// The render library's plug-in suites as a plug-in written in C11 meets
// them: every function of the seven suites and the four timeline entries
// called with tables of nulls, zeros, too many formats, forged ids, handles
// and pixel buffers, and indices out of range (testing/SuiteHarness.c).
// Each must answer its documented code and nothing may crash; the sanitizer
// build runs the same tables under ASan and UBSan.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Hookwell/CallbackInstanceID.h"
#include "Hookwell/PluginSuites.h"
#include "Pictline/CPix.h"
#include "Pictline/PixelFormatMaps.h"
#include "Sprigwell/SprigwellSupport.h"
#include "Stackroot/testing/KeyframeTracks.h"
#include "framesmith/Inc/Framesmith.h"
#include "framesmith/Inc/RenderableNodeCommonImpl.h"
#include "framesmith/testing/SuiteHarness.h"
#include "framesmith/tests/ClipSuiteFakes.h"
#include "framesmith/tests/PatternTracks.h"
#include "framesmith/tests/ScriptedModule.h"
#include "framesmith/tests/SuiteTimeline.h"
#include "framesmith/tests/TestFrames.h"
#include "framesmith/tests/TestNodes.h"
#include "framesmith/tests/TestSegments.h"
#include "hostsuites/HostSuiteTables.h"
#include "yulmediatypes/OpenTime.h"

namespace {

using namespace yulmediatypes;

std::int32_t DisposePix(CvCPixHandle pix) {
  cpixDispose(reinterpret_cast<CPix**>(pix));
  return 0;
}
// The host's CPix suite as far as the harness gives frames back.
const CvCPixSuite kPixSuite{DisposePix, nullptr, nullptr, nullptr, nullptr, nullptr};

// A clip id whose stream shows a nested sequence.
struct NestedClip {
  framesmith_test::TestStream* stream = new framesmith_test::TestStream;
  KWB::InterfaceRef<JQ::IVideoStreamFormat> keep{stream};
  KWB::InterfaceRef<QV::VideoStreamWithSequenceFieldTypeSuiteObject> object;
  std::int32_t id = 0;
  explicit NestedClip(const KWB::InterfaceRef<JQ::IVideoSegments>& segments) {
    stream->segments = segments;
    QV::VideoStreamWithSequenceFieldTypeSuiteObject::Create(object);
    object->mStream = KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<JQ::IVideoStreamFormat*>(stream));
    id = QV::CreateUniqueCallbackInstanceID(
        KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<KWB::IWeakReferenceCapable*>(object.Get())));
  }
  ~NestedClip() { QV::RemoveIDFromInstanceIDMap(id); }
};

TEST(SuiteHarness, EveryFunctionAnswersItsDocumentedCodeToArgumentsAPluginCouldPass) {
  QV::SprigwellSupport::Initialize();
  ASSERT_EQ(QV::framesmith::Initialize(), 1);
  QV::SprigwellSupport::RegisterSuite(kCvCPixSuite, kCvCPixSuiteVersion, &kPixSuite);

  // A sequence of one segment: a clip (one keyframed parameter, a track
  // property) over a track's moving pattern, in all three cutlists.
  framesmith_test::SuiteTimeline timeline;
  auto clipNode =
      QV::MakeNode<QV::RenderableNodeClipImpl>(YW::CreateTimeTransform(0, 1.0, 0, kTime_Max), false, 0xFFu);
  clipNode->AddInput(0, YW::RenderableNodeRef(new framesmith_test::PatternTrack(0)));
  clipNode->SetParameter(KWB::ImmutableString("ClipNode::TrackID"), "1", true);
  clipNode->AddKeyframedParameter(JQ::testing::OneKeyTrack<double>(0.5));
  clipNode->Finalize();
  const YW::RenderableCutlistRef cutlist = framesmith_test::MakeCutlist(std::vector<framesmith_test::Seg>{
      {0, 100 * framesmith_test::kPatternFrame, 0, YW::RenderableNodeRef(clipNode.Get())}});
  for (auto& list : timeline.sequence->video->lists) list = cutlist;
  const KWB::InterfaceRef<QV::TimelineSuiteObject> bare = QV::TimelineSuiteObject::Create();
  const std::int32_t bareID =
      QV::CreateUniqueCallbackInstanceID(KWB::InterfaceRef<KWB::KWBUnknown>(bare.Get()));
  framesmith_test::SuiteTimeline noSequence;
  noSequence.timeline->SetCallingContext(4);
  // An id that names no timeline renders the active sequence.
  QV::SetActiveSequenceHook([&](KWB::InterfaceRef<KWB::KWBUnknown>* sequence, std::int64_t* time) {
    *sequence = KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<JQ::ISequence*>(timeline.sequence.Get()));
    *time = 0;
  });

  framesmith_test::SuiteClip clip;
  NestedClip nested(KWB::InterfaceRef<JQ::IVideoSegments>(timeline.sequence->video.Get()));
  nested.stream->mediaRate = kFrameRate_VideoNTSC;
  const YW::VideoFrameRef target = framesmith_test::MakeFrame(kPixelFormat_BGRA_4444_8u, 48, 20);
  CPixHand live = PQ::NewCPixFromVideoFrame(target);
  CPixHand disposed = PQ::NewCPixFromVideoFrame(framesmith_test::MakeFrame(kPixelFormat_BGRA_4444_8u, 8, 8));
  cpixDispose(disposed);

  SuiteHarnessWorld world{};
  world.suites = reinterpret_cast<const struct CvPluginSuites*>(QV::GetPluginSuitePtr());
  world.bgra = PQ::JQToSDKPixelFormat(kPixelFormat_BGRA_4444_8u);
  world.vuya = PQ::JQToSDKPixelFormat(kPixelFormat_VUYA_4444_8u);
  world.clipID = clip.id;
  world.nestedClipID = nested.id;
  world.timelineID = timeline.id;
  world.bareTimelineID = bareID;
  world.noSequenceID = noSequence.id;
  world.livePix = live;
  world.disposedPix = disposed;

  framesmith_test::ScriptedModule harness("tables", "SuiteHarness");
  const auto run = harness.Fn<SuiteHarnessRunFunc>(SUITE_HARNESS_RUN_NAME);
  ASSERT_NE(run, nullptr);
  SuiteHarnessRun result{};
  const std::int32_t misses = run(&world, &result);
  EXPECT_EQ(result.tablesAcquired, 11);
  EXPECT_GT(result.cases, 400);
  for (std::int32_t i = 0; i < std::min(result.missCount, SUITE_HARNESS_MISSES); ++i) {
    const SuiteHarnessMiss& miss = result.misses[i];
    ADD_FAILURE() << "SuiteHarness.c:" << miss.line << " " << miss.call << ": expected 0x" << std::hex
                  << static_cast<std::uint32_t>(miss.expected) << ", got 0x"
                  << static_cast<std::uint32_t>(miss.got);
  }
  EXPECT_EQ(misses, 0);

  cpixDispose(live);
  QV::SetActiveSequenceHook(nullptr);
  QV::RemoveIDFromInstanceIDMap(bareID);
  QV::framesmith::Shutdown();
  QV::SprigwellSupport::Shutdown();
}

}  // namespace
