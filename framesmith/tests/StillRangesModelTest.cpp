/*
 * Checks a cutlist's still ranges against a separate Python model over 1000 seeded random
 * timelines. A timeline is built as segments, made into a cutlist, queried through its still-info
 * interface and written out as four text lines: the segments (T), the full list of still ranges
 * (R), point lookups (A) and tail queries (C). The script takes the lines in groups of four, works
 * out its own answers from the T line and compares. Line order, field order and node kinds are
 * therefore a contract between the C++ and the script, and a change on one side needs the same
 * change on the other.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "TestFrames.h"
#include "TestNodes.h"
#include "framesmith/Inc/NodeParameters.h"
#include "yulmediatypes/OpenTime.h"

namespace {

using yulmediatypes::kTime_Max;
using yulmediatypes::TickTime;
using YW::TickTimeRange;

// A producing node still over the first 50 ticks of every 100 of its own
// time.
class StripedStillNode : public framesmith_test::TestNode {
 public:
  explicit StripedStillNode(std::uint32_t id) : TestNode(true, false), id_(id) {}
  // The id sits in data1 alone because that is the field the test prints for the model, which
  // joins neighbours when their printed ids match. Nodes 7 and 8 must therefore differ here.
  com::GUID GetNodeID() const override {
    com::GUID g;
    g.data1 = id_;
    return g;
  }
  void GetUniformRanges(TickTime start, TickTime end, std::vector<TickTimeRange>& ranges) const override {
    // Starting one stripe early costs nothing, as the lo < hi test drops what lies outside the
    // request. For start 130 and end 320, k = 0 gives [130, 50) and is dropped, then k = 1, 2 and
    // 3 give [130, 150), [200, 250) and [300, 320).
    for (TickTime k = start / 100 - 1; k * 100 <= end; ++k) {
      const TickTime lo = std::max(start, k * 100);
      const TickTime hi = std::min(end, k * 100 + 50);
      if (lo < hi) ranges.push_back({lo, hi});
    }
  }
  std::int32_t CreateProducer(QV::RenderableNodeProducerRef&, const TickTimeRange&,
                              const QV::RenderParams&) override {
    return 0;
  }
  std::int32_t Prefetch(const TickTimeRange&, const QV::RenderParams&,
                        std::vector<KWB::InterfaceRef<KWB::KWBUnknown>>&) override {
    return 0;
  }

 private:
  std::uint32_t id_;
};

// Random timelines of gaps, still, moving and partly still nodes (overlaps,
// neighbours that join), their still ranges and the lookups at every range
// start and end and at the open end, against a python3 model of the
// cutlist's rules.
TEST(StillRangesModel, RandomTimelinesMatchPythonModel) {
  // Node kinds: 0 still (flags 4 and 8), 1 moving, 2 partly still.
  std::vector<std::pair<YW::RenderableNodeRef, int>> pool = {
      {framesmith_test::Flagged(0x0C, "still"), 0},
      {framesmith_test::Flagged(0x04, "moving a"), 1},
      {framesmith_test::Flagged(0x08, "moving b"), 1},
      {YW::RenderableNodeRef(new StripedStillNode(7)), 2},
      {YW::RenderableNodeRef(new StripedStillNode(8)), 2},
  };
  // The fixed seed makes every run draw the same timelines, so a reported mismatch can be
  // reproduced.
  std::mt19937 random(202);
  std::ostringstream input;
  for (int timeline = 0; timeline < 1000; ++timeline) {
    // Zero to six segments. With none the T line has no fields, and the model expects a single
    // still range from 0 to the open end.
    const int count = static_cast<int>(random() % 7);
    std::vector<framesmith_test::Seg> segments;
    input << "T";
    for (int i = 0; i < count; ++i) {
      const TickTime start = static_cast<TickTime>(random() % 1000);
      // The added 1 keeps a segment at least one tick long. Lengths up to 300 on starts below 1000
      // make overlaps frequent.
      const TickTime end = start + 1 + static_cast<TickTime>(random() % 300);
      const TickTime sourceStart = static_cast<TickTime>(random() % 500);
      const std::size_t which = random() % pool.size();
      segments.push_back({start, end, sourceStart, pool[which].first});
      input << ' ' << start << ',' << end << ',' << sourceStart << ',' << pool[which].first->GetNodeID().data1
            << ',' << pool[which].second;
    }
    // A continuation of the first segment, to be joined.
    if (count > 0 && random() % 2 == 0) {
      // A copy, not a reference: the push_back below may move the vector's storage, and s is still
      // read after it.
      const framesmith_test::Seg s = segments[0];
      // The source time runs on as well, which the join rule requires. A first segment [100, 250)
      // from 30 is followed by [250, 290) from 180, and 30 + 150 = 180.
      segments.push_back({s.end, s.end + 40, s.sourceStart + (s.end - s.start), s.node});
      // The kind is worked back from the flags, since a segment doesn't carry its pool index: 0x0C
      // is still, 0 is the striped node (TestNode's default flags) and the rest is moving.
      input << ' ' << s.end << ',' << s.end + 40 << ',' << s.sourceStart + (s.end - s.start) << ','
            << s.node->GetNodeID().data1 << ','
            << (s.node->GetNodeFlags() == 0x0C ? 0
                : s.node->GetNodeFlags() == 0  ? 2
                                               : 1);
    }
    input << '\n';
    const YW::RenderableCutlistRef cutlist = framesmith_test::MakeCutlist(segments);
    auto info =
        QV::RequireAs<YW::IRenderableExtendedStillInfo>(cutlist.Get(), YW::kIID_IRenderableExtendedStillInfo);
    std::vector<TickTimeRange> all;
    // The request begins at kTime_Min, yet the model counts from 0, so a range that starts before
    // 0 would be a mismatch.
    info->GetStillRanges(yulmediatypes::kTime_Min, kTime_Max, all);
    input << "R";
    for (const TickTimeRange& r : all) input << ' ' << r.first << ',' << r.second;
    input << '\n';
    // Lookups at each start and end, at the open end, and the ranges from
    // each start to the open end.
    input << "A";
    for (const TickTimeRange& r : all) {
      // Ranges are half-open, so r.second belongs to the next range if one starts there. Otherwise
      // the model expects the empty range (t, t), as it does at kTime_Max.
      for (TickTime t : {r.first, r.second, TickTime{kTime_Max}}) {
        TickTimeRange at;
        info->GetStillRangeAt(t, at);
        input << ' ' << t << ':' << at.first << ',' << at.second;
      }
    }
    input << '\n' << "C";
    for (const TickTimeRange& r : all) {
      std::vector<TickTimeRange> tail;
      // Starting one tick in makes the request cut the range: [0, 40) must come back as [1, 40),
      // and a range one tick long must vanish.
      info->GetStillRanges(r.first + 1, kTime_Max, tail);
      input << ' ' << r.first + 1 << ':' << tail.size();
      for (const TickTimeRange& t : tail) input << ':' << t.first << ',' << t.second;
    }
    input << '\n';
  }
  // In normalize the segment that starts first wins an overlap, and the later one is trimmed with
  // its source moved along: after [0, 100), a segment [60, 150) from 10 becomes [100, 150) from
  // 50. One that is wholly covered is dropped. In stills, gaps count as still, touching ranges
  // stay separate, and a striped node's ranges are shifted from source to timeline time by s - ss.
  // When the range lists differ, that timeline's lookups are skipped.
  const char* const model = R"(
import sys, bisect
MAX = 2**63 - 1
def normalize(segs):
    segs = sorted([s for s in segs if s[0] < s[1]], key=lambda s: s[0])
    kept = []
    for n in segs:
        n = list(n)
        if kept:
            c = kept[-1]
            if n[0] < c[1]:
                n[2] += c[1] - n[0]
                n[0] = c[1]
            if n[0] >= n[1]:
                continue
            if n[3] == c[3] and n[0] == c[1] and n[2] == c[2] + (c[1] - c[0]):
                c[1] = n[1]
                continue
        kept.append(n)
    return kept
def uniform(start, end):
    out = []
    k = start // 100 - 1
    while k * 100 <= end:
        lo, hi = max(start, k * 100), min(end, k * 100 + 50)
        if lo < hi: out.append((lo, hi))
        k += 1
    return out
def stills(segs):
    out, cursor = [], 0
    for s, e, ss, node, kind in segs:
        if s > cursor: out.append((cursor, s))
        cursor = e
        if kind == 0: out.append((s, e))
        elif kind == 2: out += [(lo + s - ss, hi + s - ss) for lo, hi in uniform(ss, ss + (e - s))]
    if cursor < MAX: out.append((cursor, MAX))
    return out
def containing(ranges, t):
    for r in ranges:
        if r[0] <= t < r[1]: return r
    return (t, t)
def overlaps(ranges, start, end):
    return [(max(start, a), min(end, b)) for a, b in ranges if max(start, a) < min(end, b)]
lines = open(sys.argv[1]).read().split('\n')
bad = 0
for i in range(0, len(lines) - 1, 4):
    segs = [tuple(int(v) for v in x.split(',')) for x in lines[i].split()[1:]]
    want = stills(normalize(segs))
    got = [tuple(int(v) for v in x.split(',')) for x in lines[i + 1].split()[1:]]
    if got != want:
        bad += 1; print('ranges', lines[i], got, want); continue
    for x in lines[i + 2].split()[1:]:
        t, r = x.split(':')
        if tuple(int(v) for v in r.split(',')) != containing(want, int(t)):
            bad += 1; print('at', t, r, containing(want, int(t)))
    for x in lines[i + 3].split()[1:]:
        parts = x.split(':')
        got = [tuple(int(v) for v in p.split(',')) for p in parts[2:]]
        if got != overlaps(want, int(parts[0]), MAX):
            bad += 1; print('tail', parts[0], got, overlaps(want, int(parts[0]), MAX))
print('ok' if bad == 0 else 'bad %d' % bad)
)";
  // Starts as a failure value, so a status that is not filled in can't pass for success.
  int status = -1;
  const std::string verdict =
      framesmith_test::RunPythonJudge("still_ranges_model", model, input.str(), &status);
  // The exit status catches a script that breaks down. A mismatch still exits with 0, so the text
  // is compared too, and its printed details then show in the failure message.
  EXPECT_EQ(status, 0);
  EXPECT_EQ(verdict, "ok\n");
}

}  // namespace
