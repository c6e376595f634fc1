/*
 * Renders one tree of nodes from several threads through the shared frame cache, and checks that
 * node ids and frame keys are the same in another process. MakeTree builds the graph from test
 * media whose pixels follow from time and seed; RenderAt finds the producer for a time, works out
 * the frame's key and renders through the cache. A single-threaded pass gives the reference
 * pictures, and the threaded results are compared with those and with what the cache holds under
 * each key.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "Pictline/SharedVideoFrameCache.h"
#include "Stackroot/testing/TestEffects.h"
#include "TestFrames.h"
#include "TestNodes.h"
#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Inc/RenderableNodeCommonImpl.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulmediatypes/OpenTime.h"

namespace {

using framesmith_test::MakeFrame;
using framesmith_test::Request;
using framesmith_test::Row;
using JQ::testing::TestEffect;
using QV::RenderParams;
using yulmediatypes::TickTime;
using YW::TickTimeRange;

// Media whose picture is a function of its time and name: every render of
// one time gives the same picture.
class TimedProducer
    : public YW::CountedObject<QV::IRenderableNodeProducer, QV::kIID_IRenderableNodeProducer> {
 public:
  explicit TimedProducer(std::uint8_t seed) : seed_(seed) {}
  std::int32_t Render(const TickTimeRange& times, const RenderParams& params,
                      YW::VideoFrameRef& frame) override {
    frame = MakeFrame(params.pixelFormat, static_cast<std::int32_t>(params.width),
                      static_cast<std::int32_t>(params.height));
    // x counts bytes, four to a pixel: the fourth byte is a constant 200 and the others wrap
    // modulo 256. At x 0, y 1, time 10 and seed 2 the byte is 0 + 3 + 70 + 2 = 75.
    for (std::int32_t y = 0; y < frame->GetHeight(); ++y)
      for (std::int32_t x = 0; x < frame->GetWidth() * 4; ++x)
        Row(frame, y)[x] =
            static_cast<std::uint8_t>(x % 4 == 3 ? 200 : (x + y * 3 + times.first * 7 + seed_));
    return 0;
  }
  // The hash has to separate frames that look different, because the cache keeps one frame per
  // key. Seed, time and width are enough here, as Params varies nothing but the time.
  com::GUID GetFrameHash(const TickTimeRange& times, const RenderParams& params) override {
    com::GUID hash;
    hash.data1 = 0x71E0u + seed_;
    hash.data2 = static_cast<std::uint16_t>(times.first);
    hash.data3 = static_cast<std::uint16_t>(params.width);
    return hash;
  }

 private:
  std::uint8_t seed_;
};

class TimedMedia : public QV::RenderableNodeMediaImpl {
 public:
  explicit TimedMedia(std::uint8_t seed) : RenderableNodeMediaImpl(false, false), seed_(seed) {
    SetParameter(KWB::ImmutableString("Name"), std::to_string(seed), true);
  }
  std::int32_t CreateProducer(QV::RenderableNodeProducerRef& producer, const TickTimeRange&,
                              const RenderParams&) override {
    producer = QV::RenderableNodeProducerRef(new TimedProducer(seed_));
    return 0;
  }

 private:
  std::uint8_t seed_;
};

struct Tree {
  std::vector<KWB::InterfaceRef<TestEffect>> effects;
  YW::RenderableCutlistRef cutlist;
  YW::RenderableNodeRef root;
};

// Two clips (one under a gain effect, one moved by its offset) stacked by a
// compositor, and a multicam node over both, in one cutlist.
Tree MakeTree() {
  Tree tree;
  tree.effects.push_back(KWB::InterfaceRef<TestEffect>(new TestEffect("Test.Gain", TestEffect::kGain, 1.5)));
  tree.effects[0]->dependsOnTime = true;
  // Built from the leaves up: the media is finalized before the clip takes it as input, and the
  // clip after its effect is added. Clips 1 and 4 use the same gain effect object.
  auto clip = [&](std::uint8_t seed, bool withEffect) {
    auto media = QV::MakeNode<TimedMedia>(seed);
    media->Finalize();
    auto c = QV::MakeNode<QV::RenderableNodeClipImpl>(YW::TimeTransformRef(), false, 0xFFFFFFFFu);
    c->AddInput(seed, YW::RenderableNodeRef(media.Get()));
    if (withEffect) {
      YW::RenderableNodeRef effect;
      QV::CreateEffectNode(effect, JQ::VideoEffectInstanceRef(tree.effects[0].Get()),
                           {JQ::EffectParameterRef(new JQ::testing::TestParameter("1.5"))},
                           yulmediatypes::kFrameRate_VideoPAL, 0, 1000, {}, 0);
      c->AddOperator(effect);
    }
    c->Finalize();
    return YW::RenderableNodeRef(static_cast<YW::IRenderableNode*>(c.Get()));
  };
  KWB::InterfaceRef<QV::RenderableNodeCompositorImpl> compositor;
  QV::RenderableNodeCompositorImpl::Create(compositor);
  compositor->AddTrackInput(0, clip(1, true), 0);
  compositor->AddTrackInput(3, clip(2, false), 1);
  compositor->Finalize();
  KWB::InterfaceRef<QV::RenderableNodeMulticamImpl> multicam;
  QV::CreateMulticamNode(multicam, 1, false, true, false);
  multicam->AddInput(0, clip(3, false));
  multicam->AddInput(5, clip(4, true));
  multicam->Finalize();
  tree.root = YW::RenderableNodeRef(compositor.Get());
  // Times below 40 come from the compositor and times from 40 on from the multicam node, so a run
  // over 0 to 79 goes through both.
  tree.cutlist = framesmith_test::MakeCutlist(
      {{0, 40, 0, tree.root}, {40, 80, 0, YW::RenderableNodeRef(multicam.Get())}});
  return tree;
}

RenderParams Params(TickTime at) {
  RenderParams p = Request();
  p.width = p.sequenceWidth = 48;
  p.height = p.sequenceHeight = 28;
  p.serviceValue1 = p.serviceValue2 = 1.0;
  p.frameStart = p.frameEnd = at;
  return p;
}

// A missing frame becomes a text that does not match a rendered picture, so it shows up as a
// mismatch instead of a null access.
std::string Picture(const YW::VideoFrameRef& frame) {
  return frame ? framesmith_test::Packed(frame) : "<none>";
}

struct Rendered {
  com::GUID key;
  YW::VideoFrameRef frame;
};
// The key is worked out apart from the render so that the test can look the frame up in the cache
// later. Without a producer it is the black frame's key.
Rendered RenderAt(const Tree& tree, TickTime at) {
  const RenderParams p = Params(at);
  QV::RenderableNodeProducerRef producer;
  TickTimeRange nodeTimes{};
  QV::GetProducerForNode(tree.cutlist, p, producer, nodeTimes);
  Rendered r;
  r.key = producer ? producer->GetFrameHash(nodeTimes, p) : QV::BlackFrameHash(p);
  r.frame = QV::RenderProducerFrameCached(producer, p, nodeTimes, {}, true);
  return r;
}

// Eight threads render one tree through the shared frame cache: each frame
// is the one a single thread renders, and the cache holds one frame per key.
TEST(RenderGraphThreads, EightThreadsRenderOneTreeThroughTheCache) {
  const Tree tree = MakeTree();
  constexpr TickTime kTimes = 80;
  std::vector<std::string> reference(kTimes);
  PQ::SharedVideoFrameCache::PurgeUnused();
  for (TickTime at = 0; at < kTimes; ++at)
    reference[static_cast<std::size_t>(at)] = Picture(RenderAt(tree, at).frame);
  // The reference pictures are kept as text, not as frames, so this purge can drop their frames
  // and the threads have to render anew. Entries that remain are counted in before and taken off
  // at the end.
  PQ::SharedVideoFrameCache::PurgeUnused();
  const std::size_t before = PQ::SharedVideoFrameCache::GetEntryCount();

  std::mutex lock;
  std::map<com::GUID, std::set<const void*>, YW::GuidLess> objects;
  std::vector<Rendered> kept;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        for (TickTime i = 0; i < kTimes; ++i) {
          // 7 shares no factor with 80, so each round visits each time once, and 13 per thread
          // makes the threads start at different times: thread 1 goes 13, 20, 27 and wraps from 76
          // to 3.
          const TickTime at = (i * 7 + t * 13) % kTimes;
          Rendered r = RenderAt(tree, at);
          if (Picture(r.frame) != reference[static_cast<std::size_t>(at)]) ++wrong;
          std::lock_guard<std::mutex> hold(lock);
          // Holding the frames keeps them in use until the cache is searched after the joins.
          // Rendering and comparing happen before the lock is taken, so the lock does not stop the
          // renders from overlapping.
          kept.push_back(std::move(r));
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  std::set<com::GUID, YW::GuidLess> keys;
  for (const Rendered& r : kept) {
    keys.insert(r.key);
    const YW::VideoFrameRef cached = PQ::SharedVideoFrameCache::RetrieveFromCache(r.key);
    ASSERT_TRUE(cached);
    objects[r.key].insert(cached.Get());
  }
  for (const auto& [key, frames] : objects) EXPECT_EQ(frames.size(), 1u) << key.ToString();
  EXPECT_EQ(PQ::SharedVideoFrameCache::GetEntryCount() - before, keys.size());
}

// What the tree's ids and keys are, as text.
std::string IdsAndKeys() {
  const Tree tree = MakeTree();
  std::ostringstream out;
  out << tree.cutlist->GetHash().ToString() << '\n' << tree.root->GetNodeID().ToString() << '\n';
  for (TickTime at : {0, 17, 39, 40, 63}) {
    const RenderParams p = Params(at);
    out << QV::NodeFrameHash(tree.cutlist, p).ToString() << '\n';
  }
  return out.str();
}

// Node ids, cutlist hashes and frame keys depend on nothing of one run: a
// second process computes the same.
TEST(RenderGraphThreads, IdsAndKeysEqualInTwoProcesses) {
  // The test plays both parts. The child process finds the variable set, writes its report and
  // returns before it could start a further process.
  const char* report = std::getenv("FRAMESMITH_IDS_REPORT");
  if (report != nullptr) {
    kelvra::testkit::WriteFile(report, IdsAndKeys());
    return;
  }
  const std::string path = kelvra::testkit::TempPath("ids.txt");
  int status = -1;
  // The path uses this process's number because /proc/self would name whichever process opens it.
  // The filter limits the child to this one test.
  kelvra::testkit::RunTool("FRAMESMITH_IDS_REPORT=" + kelvra::testkit::Quote(path) + " /proc/" +
                               std::to_string(getpid()) +
                               "/exe --gtest_filter=RenderGraphThreads.IdsAndKeysEqualInTwoProcesses",
                           &status);
  ASSERT_EQ(status, 0);
  const std::string theirs = kelvra::testkit::ReadFile(path);
  EXPECT_FALSE(theirs.empty());
  EXPECT_EQ(theirs, IdsAndKeys());
}

}  // namespace
