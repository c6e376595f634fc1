/*
 * Takes the cutlist from building through lookups, still ranges and hashing. Segments may be added
 * in any order, and Finalize turns them into a sorted list without overlaps; lookups by time and
 * GetHash throw before that step, and the mutable interface is no longer handed out after it. The
 * hash is judged by a Python script that reads the finished segments as text, so that test needs
 * Python with xxhash.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "framesmith/Inc/MutableCutlist.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/tests/TestFrames.h"
#include "framesmith/tests/TestNodes.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulcore/Contract.h"
#include "yulmediatypes/OpenTime.h"

namespace {

using framesmith_test::Flagged;
using framesmith_test::Leaf;
using framesmith_test::MakeCutlist;
using framesmith_test::ReadSeg;
using framesmith_test::Segments;
using yulmediatypes::kTime_Max;
using YW::RenderableNodeRef;
using YW::TickTimeRange;

TEST(MutableCutlist, FinalizeSortsCutsAndJoins) {
  const RenderableNodeRef a = Leaf("a");
  const RenderableNodeRef b = Leaf("b");
  const com::GUID A = a->GetNodeID();
  const com::GUID B = b->GetNodeID();
  // Rows give start, end, source start and node. Cutting a head moves the source start by the same
  // amount: {5, 20, 100, b} behind a segment ending at 10 loses 5 ticks and becomes {10, 20, 105,
  // B}. Neighbours of one node join when the source runs on: 50 + 10 = 60 joins, 61 does not. An
  // end at or before the start, as in {12, 11}, drops the segment.
  struct Case {
    const char* name;
    std::vector<framesmith_test::Seg> in;
    std::vector<ReadSeg> out;
  } const cases[] = {
      {"out of order", {{20, 30, 0, b}, {0, 10, 5, a}}, {{0, 10, 5, A}, {20, 30, 0, B}}},
      {"overlap: the later start loses its head",
       {{0, 10, 0, a}, {5, 20, 100, b}},
       {{0, 10, 0, A}, {10, 20, 105, B}}},
      {"covered entirely", {{0, 30, 0, a}, {10, 20, 0, b}}, {{0, 30, 0, A}}},
      {"continuous source time joins", {{0, 10, 50, a}, {10, 20, 60, a}}, {{0, 20, 50, A}}},
      {"a jump in source time stays two",
       {{0, 10, 50, a}, {10, 20, 61, a}},
       {{0, 10, 50, A}, {10, 20, 61, A}}},
      {"an empty segment is dropped", {{5, 5, 0, b}, {0, 10, 0, a}, {12, 11, 0, b}}, {{0, 10, 0, A}}},
      {"open ends stay put",
       {{yulmediatypes::kTime_Min, 0, 0, a}, {-5, kTime_Max, 0, b}},
       {{yulmediatypes::kTime_Min, 0, 0, A}, {0, kTime_Max, 5, B}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Segments(MakeCutlist(c.in)), c.out) << c.name;
}

TEST(MutableCutlist, LookupsAndTheirMisses) {
  const RenderableNodeRef a = Leaf("a");
  const RenderableNodeRef b = Leaf("b");
  const YW::RenderableCutlistRef cutlist =
      MakeCutlist({{100, 200, 1000, a}, {200, 300, 0, b}, {400, 500, 7, a}});
  RenderableNodeRef node = b;
  TickTimeRange times{-1, -1};
  // An interlaced pair straddling a boundary takes the earlier instant's
  // segment for both.
  EXPECT_EQ(cutlist->GetNodeAtTime({210, 190}, node, times), 0);
  EXPECT_EQ(node.Get(), a.Get());
  EXPECT_EQ(times, (TickTimeRange{1110, 1090}));
  // A gap is no error for this call: it returns 0 with an empty node and leaves times as the
  // lookup before set them.
  EXPECT_EQ(cutlist->GetNodeAtTime({300, 300}, node, times), 0);
  EXPECT_FALSE(node);
  EXPECT_EQ(times, (TickTimeRange{1110, 1090}));
  std::uint32_t index = 9;
  yulmediatypes::TickTime start = 0, end = 0, sourceStart = 0;
  com::GUID id;
  struct Case {
    yulmediatypes::TickTime t;
    std::int32_t result;
    std::uint32_t index;
  } const cases[] = {{99, -1, 9},  {100, 0, 0}, {199, 0, 0}, {200, 0, 1},
                     {350, -1, 1}, {499, 0, 2}, {500, -1, 2}};
  // The rows depend on their order, because a miss leaves index alone: 99 keeps the initial 9, 350
  // keeps the 1 set by 200, and 500 keeps 2. Ends are exclusive, so 199 is in segment 0 and 200 in
  // segment 1. The -1 in the table only stands for failure.
  for (const Case& c : cases) {
    const std::int32_t result = cutlist->GetSegmentAtTime(c.t, index, start, end, sourceStart, id);
    EXPECT_EQ(result == 0, c.result == 0) << c.t;
    if (c.result != 0) {
      EXPECT_EQ(result, static_cast<std::int32_t>(0xA00F0001u));
    }
    EXPECT_EQ(index, c.index) << c.t;
  }
  EXPECT_EQ(cutlist->GetSegment(3, start, end, sourceStart, id), static_cast<std::int32_t>(0xA00F0001u));
  node.Reset();
  EXPECT_EQ(cutlist->GetNode(com::GUID{}, node), static_cast<std::int32_t>(0xA00F0001u));
  EXPECT_FALSE(node);
}

TEST(MutableCutlist, PhasesAndFaces) {
  QV::MutableCutlistRef building;
  QV::CreateMutableCutlist(building);
  EXPECT_EQ(building->GetSegmentCount(), 0u);
  // The refused segment must leave nothing behind: after the valid one that follows, the count is
  // 1.
  EXPECT_THROW(building->AddSegment(0, 1, 0, {}), KWB::NullInterfaceException);
  building->AddSegment(0, 10, 0, Leaf("a"));
  EXPECT_EQ(building->GetSegmentCount(), 1u);
  RenderableNodeRef node;
  TickTimeRange times;
  EXPECT_THROW(building->GetNodeAtTime({0, 0}, node, times), yulcore::debug::ContractViolation);
  EXPECT_THROW(building->GetHash(), yulcore::debug::ContractViolation);
  void* face = nullptr;
  ASSERT_EQ(building->QueryInterface(QV::kIID_IMutableCutlist, &face), 0);
  static_cast<KWB::KWBUnknown*>(face)->Release();
  building->Finalize();
  // Any non-null value will do; it lets the check below prove that a failed query clears the
  // pointer.
  face = &face;
  EXPECT_EQ(building->QueryInterface(QV::kIID_IMutableCutlist, &face), KWB::kResult_NoInterface);
  EXPECT_EQ(face, nullptr);
  ASSERT_EQ(building->QueryInterface(YW::kIID_IRenderableExtendedStillInfo, &face), 0);
  // Adopt takes over the reference QueryInterface added, so no Release follows as it did above.
  auto still = KWB::InterfaceRef<YW::IRenderableExtendedStillInfo>::Adopt(
      static_cast<YW::IRenderableExtendedStillInfo*>(face));
  YW::RenderableCutlistRef back;
  still->GetCutlist(back);
  EXPECT_EQ(back.Get(), static_cast<YW::IRenderableCutlist*>(building.Get()));
  try {
    building->Finalize();
    ADD_FAILURE() << "finished twice";
  } catch (const yulcore::debug::ContractViolation& e) {
    // The expression, source name and line number carried by the exception are pinned, so a change
    // to any of them breaks this test.
    EXPECT_EQ(e.Expression(), "mMutable");
    EXPECT_EQ(e.Source(), "RenderableCutlistImpl");
    EXPECT_EQ(e.Line(), 197);
  }
}

// A producing node with a still stretch [10, 20) of its own time.
class UniformNode : public QV::ProducingNodeImpl {
 public:
  KWB::ImmutableString GetNodeType() const override { return KWB::ImmutableString("UniformNode"); }
  void GetUniformRanges(yulmediatypes::TickTime start, yulmediatypes::TickTime end,
                        std::vector<TickTimeRange>& ranges) const override {
    // Cuts the stretch to the window: 5 to 15 gives {10, 15}, while 30 to 40 gives lo 30 and hi 20
    // and adds nothing.
    const yulmediatypes::TickTime lo = std::max<yulmediatypes::TickTime>(start, 10);
    const yulmediatypes::TickTime hi = std::min<yulmediatypes::TickTime>(end, 20);
    if (lo < hi) ranges.push_back({lo, hi});
  }
};

TEST(MutableCutlist, StillRanges) {
  const RenderableNodeRef still = Flagged(0x0C, "still");
  auto uniform = QV::MakeNode<UniformNode>();
  uniform->Finalize();
  // The uniform node sits at 100 with source start 0, so its own [10, 20) becomes [110, 120) in
  // the cutlist. Ticks 200 to 250 are left as a gap.
  const YW::RenderableCutlistRef cutlist = MakeCutlist(
      {{100, 200, 0, RenderableNodeRef(uniform.Get())}, {250, 300, 0, still}, {300, 400, 0, Leaf("m")}});
  auto info =
      QV::QueryAs<YW::IRenderableExtendedStillInfo>(cutlist.Get(), YW::kIID_IRenderableExtendedStillInfo);
  ASSERT_TRUE(info);
  std::vector<TickTimeRange> all;
  info->GetStillRanges(yulmediatypes::kTime_Min, kTime_Max, all);
  // Gaps count as still. The first begins at 0 although the query starts at kTime_Min, the last
  // runs to kTime_Max, and the gap ending at 250 is not merged with the still segment that starts
  // there.
  EXPECT_EQ(all,
            (std::vector<TickTimeRange>{{0, 100}, {110, 120}, {200, 250}, {250, 300}, {400, kTime_Max}}));
  struct Case {
    yulmediatypes::TickTime t;
    TickTimeRange expected;
  } const cases[] = {{0, {0, 100}},     {100, {100, 100}}, {110, {110, 120}},       {120, {120, 120}},
                     {250, {250, 300}}, {300, {300, 300}}, {400, {400, kTime_Max}}, {-1, {-1, -1}}};
  // A time outside the still ranges gives an empty range at that time. That holds for 120, because
  // the end of [110, 120) is exclusive, and for -1, because the first gap starts at 0.
  for (const Case& c : cases) {
    TickTimeRange range;
    EXPECT_EQ(info->GetStillRangeAt(c.t, range), 0);
    EXPECT_EQ(range, c.expected) << c.t;
  }
  std::vector<TickTimeRange> cut;
  info->GetStillRanges(50, 115, cut);
  EXPECT_EQ(cut, (std::vector<TickTimeRange>{{50, 100}, {110, 115}}));
  const YW::RenderableCutlistRef empty = MakeCutlist({});
  auto emptyInfo =
      QV::QueryAs<YW::IRenderableExtendedStillInfo>(empty.Get(), YW::kIID_IRenderableExtendedStillInfo);
  std::vector<TickTimeRange> whole;
  emptyInfo->GetStillRanges(yulmediatypes::kTime_Min, kTime_Max, whole);
  EXPECT_EQ(whole, (std::vector<TickTimeRange>{{0, kTime_Max}}));
}

// python3-xxhash's reading of a cutlist hash: the seed text, then each
// segment's start, end and node start (8 bytes each) and node id (16).
const char* const kJudge = R"(import sys, os, struct
sys.path.insert(0, os.path.join(os.environ['KELVRA_SOURCE_DIR'], 'framesmith', 'tests'))
from hash_state import mix, guid, guid_bytes, guid_text
for line in open(sys.argv[1]):
    w = [0, 0, 0, 0]
    mix(w, b'Hash value for QV::RenderableCutlistImpl')
    for seg in line.split():
        s, e, n, node = seg.split(',')
        for v in (s, e, n): mix(w, struct.pack('<q', int(v)))
        mix(w, bytes.fromhex(node))
    print(guid(w))
)";

TEST(MutableCutlist, HashMatchesPythonXxhashAndIgnoresOrder) {
  std::mt19937 random(63);
  std::vector<RenderableNodeRef> nodes;
  for (int i = 0; i < 4; ++i) nodes.push_back(Leaf("n" + std::to_string(i)));
  std::string lines;
  std::vector<com::GUID> hashes;
  for (int list = 0; list < 40; ++list) {
    std::vector<framesmith_test::Seg> segments;
    yulmediatypes::TickTime t = static_cast<yulmediatypes::TickTime>(random() % 1000) - 500;
    // Zero to five segments. A list without segments becomes a blank line, for which the script
    // mixes in the seed text alone.
    const int count = static_cast<int>(random() % 6);
    for (int i = 0; i < count; ++i) {
      const yulmediatypes::TickTime length = 1 + random() % 100;
      segments.push_back(
          {t, t + length, static_cast<yulmediatypes::TickTime>(random() % 10000), nodes[random() % 4]});
      // Gaps of 0 to 2 ticks let segments touch but not overlap. No heads are cut, so the shuffled
      // list must end up the same.
      t += length + random() % 3;
    }
    const YW::RenderableCutlistRef inOrder = MakeCutlist(segments);
    std::shuffle(segments.begin(), segments.end(), random);
    const YW::RenderableCutlistRef shuffled = MakeCutlist(segments);
    EXPECT_EQ(inOrder->GetHash(), shuffled->GetHash());
    hashes.push_back(inOrder->GetHash());
    // The finished segments are written out, not the ones passed in, because Finalize may have
    // joined neighbours and the hash covers the result.
    for (const ReadSeg& s : Segments(inOrder)) {
      std::string hex;
      for (std::uint8_t byte : s.id.ToBytes()) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
      }
      lines += std::to_string(s.start) + "," + std::to_string(s.end) + "," + std::to_string(s.sourceStart) +
               "," + hex + " ";
    }
    lines += "\n";
  }
  int status = 0;
  std::istringstream out(framesmith_test::RunPythonJudge("cutlist", kJudge, lines, &status));
  ASSERT_EQ(status, 0);
  for (const com::GUID& hash : hashes) {
    std::string expected;
    // The script prints one hash per list in the order the lists were made; a missing line stops
    // the test here.
    ASSERT_TRUE(out >> expected);
    EXPECT_EQ(hash.ToString(), expected);
  }
}

}  // namespace
