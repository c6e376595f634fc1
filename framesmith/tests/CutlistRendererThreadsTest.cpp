/*
 * Runs the cutlist lookups from eight threads at once and counts the answers that differ from what
 * one thread would get. The first test uses a hand-made cutlist, StripedCutlist, whose shared node
 * makes producers, and takes frames through the shared frame cache. The second builds a real
 * cutlist from a sequence and compares frame hashes with a list computed before the threads start.
 * In both, the threads share the cutlist and an atomic counter, keep their requests and results to
 * themselves, and the counter is checked after they are joined.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "Pictline/SharedVideoFrameCache.h"
#include "Stackroot/testing/SequenceModel.h"
#include "Tapewell/CountedObject.h"
#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Inc/SegmentBuilder.h"
#include "framesmith/tests/TestFrames.h"
#include "yulmediatypes/OpenTime.h"

namespace {

using framesmith_test::MakeFrame;
using framesmith_test::Request;
using QV::RenderParams;

// A producer whose frame depends on the second of the request's instants.
class TimeProducer : public YW::CountedObject<QV::IRenderableNodeProducer, QV::kIID_IRenderableNodeProducer> {
 public:
  std::int32_t Render(const YW::TickTimeRange&, const RenderParams& params,
                      YW::VideoFrameRef& frame) override {
    frame = MakeFrame(yulmediatypes::kPixelFormat_BGRA_4444_8u, static_cast<std::int32_t>(params.width),
                      static_cast<std::int32_t>(params.height));
    return 0;
  }
  com::GUID GetFrameHash(const YW::TickTimeRange& times, const RenderParams&) override {
    com::GUID hash;
    hash.data1 = 0x7E57;
    // The remainder limits a producer to sixteen different hashes. Together with the black frame
    // that gives the bound of 17 cache entries checked at the end of the first test.
    hash.data2 = static_cast<std::uint16_t>(times.second % 16);
    return hash;
  }
};

// Every node makes producers and counts prefetches.
class SharedNode : public framesmith_test::TestNode {
 public:
  SharedNode() : TestNode(true, true) {}
  std::int32_t CreateProducer(QV::RenderableNodeProducerRef& producer, const YW::TickTimeRange&,
                              const RenderParams&) override {
    producer = QV::RenderableNodeProducerRef(new TimeProducer);
    return 0;
  }
  std::int32_t Prefetch(const YW::TickTimeRange&, const RenderParams&,
                        std::vector<KWB::InterfaceRef<KWB::KWBUnknown>>&) override {
    ++prefetches;
    return 0;
  }
  // Atomic, because the eight threads call Prefetch on the one shared node.
  std::atomic<int> prefetches{0};
};

// Segments of 100 ticks; even ones show the node, odd ones nothing.
class StripedCutlist : public framesmith_test::TestCutlist {
 public:
  explicit StripedCutlist(YW::IRenderableNode* node) : node_(node) {}
  std::int32_t GetNodeAtTime(const YW::TickTimeRange& times, YW::RenderableNodeRef& node,
                             YW::TickTimeRange& nodeTimes) const override {
    // The result is cleared first, so an odd segment leaves no node from an earlier lookup. Time
    // 150 gives 150 / 100 = 1, which is odd: no node, yet a return of 0. Time 250 gives 2 and
    // shows the node.
    node.Reset();
    // The two instants may come in either order, so the earlier one picks the segment.
    const yulmediatypes::TickTime t = std::min(times.first, times.second);
    if ((t / 100) % 2 != 0) return 0;
    nodeTimes = times;
    node = node_;
    return 0;
  }

 private:
  YW::RenderableNodeRef node_;
};

TEST(CutlistRendererThreads, EightReadersOfOneCutlist) {
  // Entries left over from earlier tests would count against the limit on the cache size below.
  PQ::SharedVideoFrameCache::PurgeUnused();
  auto* node = new SharedNode;
  // Holds the node for the whole test, as its prefetch count is read through the raw pointer after
  // the threads end.
  YW::RenderableNodeRef keep(node);
  const YW::RenderableCutlistRef cutlist(new StripedCutlist(node));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The thread number is captured by value, because the loop goes on changing t while the
    // threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        RenderParams p = Request();
        p.width = 32;
        p.height = 18;
        // Steps of 50 ticks visit each segment twice and alternate between the node and nothing.
        // The ranges overlap: thread 1 starts at 37 * 50 = 1850, which thread 0 reaches at i = 37,
        // so threads ask for the same frames.
        p.frameStart = p.frameEnd = (t * 37 + i) * 50;
        std::vector<KWB::InterfaceRef<KWB::KWBUnknown>> prefetchers;
        QV::PrefetchNodeAtTime(cutlist, p, prefetchers);
        const com::GUID hash = QV::NodeFrameHash(cutlist, p);
        QV::RenderableNodeProducerRef producer;
        YW::TickTimeRange times;
        QV::GetProducerForNode(cutlist, p, producer, times);
        // Where there is a producer the hash must be the producer's own; in an odd segment there
        // is none and the hash must be that of the black frame.
        if (producer ? hash.data1 != 0x7E57 : hash != QV::BlackFrameHash(p)) ++wrong;
        // Called with an empty producer as well, which must still give a frame. Frames from the
        // cache are shared, so they have to be read-only.
        YW::VideoFrameRef frame = QV::RenderProducerFrameCached(producer, p, times, {}, true);
        if (!frame || !frame->IsReadOnly() || frame->GetWidth() != 32) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(node->prefetches.load(), 0);
  // One black frame and one frame per producer hash.
  EXPECT_LE(PQ::SharedVideoFrameCache::GetEntryCount(), 17u);
}

}  // namespace

namespace {

// Eight threads read one finished sequence cutlist and its node trees at
// once: lookups, prefetch, ids, still ranges and frame hashes.
TEST(CutlistRendererThreads, EightReadersOfOneSequenceCutlist) {
  JQ::testing::SequenceRef sequence(new JQ::testing::Sequence);
  for (int track = 0; track < 3; ++track) {
    JQ::testing::TrackRef t = sequence->AddTrack();
    for (int i = 0; i < 20; ++i)
      t->AddClip(i * 100 + track * 10, i * 100 + 90, "t" + std::to_string(track) + "c" + std::to_string(i));
  }
  YW::RenderableCutlistRef cutlist;
  ASSERT_EQ(QV::BuildSequenceCutlist(sequence->AsUnknown(), yulmediatypes::kTime_Min,
                                     yulmediatypes::kTime_Max, cutlist),
            0);
  auto still =
      QV::QueryAs<YW::IRenderableExtendedStillInfo>(cutlist.Get(), YW::kIID_IRenderableExtendedStillInfo);
  // The frame hash of every time, read by one thread first.
  std::vector<com::GUID> hashes(2100);
  RenderParams first = framesmith_test::Request();
  for (yulmediatypes::TickTime at = 0; at < 2100; ++at) {
    first.frameStart = first.frameEnd = at;
    hashes[static_cast<std::size_t>(at)] = QV::NodeFrameHash(cutlist, first);
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      RenderParams params = framesmith_test::Request();
      for (int round = 0; round < 200; ++round) {
        const yulmediatypes::TickTime at = (round * 37 + t * 11) % 2100;
        YW::RenderableNodeRef node;
        YW::TickTimeRange times;
        if (cutlist->GetNodeAtTime({at, at}, node, times) < 0) ++wrong;
        if (node) {
          QV::PrefetcherList list;
          // The id is not compared; the call is there so that several threads ask the same node
          // for it at once.
          node->GetNodeID();
          auto prefetch = QV::QueryAs<QV::IRenderableNodePrefetchProvider>(
              node.Get(), QV::kIID_IRenderableNodePrefetchProvider);
          if (!prefetch || prefetch->Prefetch(times, params, list) < 0) ++wrong;
        }
        params.frameStart = params.frameEnd = at;
        // The hash must equal the one computed by a single thread, whatever the other threads are
        // doing to the cutlist at that moment.
        if (QV::NodeFrameHash(cutlist, params) != hashes[static_cast<std::size_t>(at)]) ++wrong;
        YW::TickTimeRange range;
        still->GetStillRangeAt(at, range);
        if (cutlist->GetHash() == com::GUID{}) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
