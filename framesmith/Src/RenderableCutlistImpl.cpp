/*
 * Holds a timeline of segments that refer to their nodes by ID, and answers lookups by index, by
 * time and by stillness. The cutlist has two phases: AddSegment fills it in whatever order suits
 * the caller, then Finalize sorts and trims the segments, hashes them and derives the still
 * ranges. That order matters because the last two steps read the normalized list. Segment, node
 * and hash lookups throw until Finalize has run. The StillRangeList functions at the end work on
 * lists of ranges sorted by start and also serve the clip nodes.
 */
#include <algorithm>
#include <atomic>
#include <map>

#include "KWBFoundation/HashValue.h"
#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/Inc/MutableCutlist.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Inc/RenderableNodeProducer.h"
#include "yulcore/Contract.h"
#include "yulmediatypes/OpenTime.h"

namespace QV {
namespace {

using yulmediatypes::TickTime;
constexpr const char* kSource = "RenderableCutlistImpl";

struct CutlistSegment {
  TickTime start = 0;
  TickTime end = 0;
  TickTime sourceStart = 0;
  com::GUID nodeID;
};

// Feeds the time low byte first by shifting, so the hash doesn't depend on the byte order of the
// machine. The time 0x0102 gives 02 01 and six zero bytes. The unsigned cast gives negative times
// a fixed byte pattern too.
void MixTime(KWB::HashValue& hash, TickTime time) {
  std::uint8_t bytes[8];
  for (int i = 0; i < 8; ++i)
    bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(time) >> (8 * i));
  MixHashBytes(hash, bytes, 8);
}

// The reference count starts at zero, so a new object has no owner until something calls AddRef.
class MutableCutlist final : public YW::IRenderableExtendedStillInfo, public IMutableCutlist {
 public:
  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override {
    // The count is kept in a local because the member is gone once the object has deleted itself.
    const std::int32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    void* answer = nullptr;
    // The mutable interface is handed out only before Finalize; later the same query fails with
    // NoInterface. The cast through IMutableCutlist picks one base, so identity queries get the
    // same pointer each time.
    if (iid == YW::kIID_IRenderableCutlist || iid == KWB::kIID_KWBUnknown ||
        (iid == kIID_IMutableCutlist && mMutable)) {
      answer = static_cast<IMutableCutlist*>(this);
    } else if (iid == YW::kIID_IRenderableExtendedStillInfo) {
      answer = static_cast<YW::IRenderableExtendedStillInfo*>(this);
    }
    *object = answer;
    if (answer == nullptr) return KWB::kResult_NoInterface;
    AddRef();
    return 0;
  }

  std::uint32_t GetSegmentCount() const override { return static_cast<std::uint32_t>(mSegments.size()); }

  com::GUID GetHash() const override {
    RequireFinal(__LINE__);
    return mHash;
  }

  std::int32_t GetSegment(std::uint32_t index, TickTime& start, TickTime& end, TickTime& sourceStart,
                          com::GUID& nodeID) const override {
    RequireFinal(__LINE__);
    if (index >= mSegments.size()) return kResult_NotFound;
    const CutlistSegment& s = mSegments[index];
    start = s.start;
    end = s.end;
    sourceStart = s.sourceStart;
    nodeID = s.nodeID;
    return 0;
  }

  std::int32_t GetNode(const com::GUID& nodeID, YW::RenderableNodeRef& node) const override {
    RequireFinal(__LINE__);
    const auto found = mNodes.find(nodeID);
    if (found == mNodes.end()) return kResult_NotFound;
    node = found->second;
    return 0;
  }

  std::int32_t GetNodeAtTime(const YW::TickTimeRange& fieldTimes, YW::RenderableNodeRef& node,
                             YW::TickTimeRange& nodeTimes) const override {
    RequireFinal(__LINE__);
    node.Reset();
    // Field times may run in either direction, so the earlier one picks the segment. The other is
    // mapped through that same segment even when it lies beyond its end.
    const CutlistSegment* s = Find(std::min(fieldTimes.first, fieldTimes.second));
    // A gap counts as success with an empty node and leaves nodeTimes untouched, whereas
    // GetSegmentAtTime reports NotFound for the same time.
    if (s == nullptr) return 0;
    nodeTimes.first = ToNodeTime(*s, fieldTimes.first);
    nodeTimes.second = ToNodeTime(*s, fieldTimes.second);
    return GetNode(s->nodeID, node);
  }

  std::int32_t GetSegmentAtTime(TickTime time, std::uint32_t& index, TickTime& start, TickTime& end,
                                TickTime& sourceStart, com::GUID& nodeID) const override {
    RequireFinal(__LINE__);
    const CutlistSegment* s = Find(time);
    if (s == nullptr) return kResult_NotFound;
    // Find returns a pointer into mSegments, so its distance from the start of the array is the
    // index.
    index = static_cast<std::uint32_t>(s - mSegments.data());
    start = s->start;
    end = s->end;
    sourceStart = s->sourceStart;
    nodeID = s->nodeID;
    return 0;
  }

  // The node must not be null, as its ID is read here. Adding a node with a known ID replaces the
  // stored reference, and the segments share it.
  void AddSegment(TickTime start, TickTime end, TickTime sourceStart,
                  const YW::RenderableNodeRef& node) override {
    const com::GUID id = node->GetNodeID();
    mNodes[id] = node;
    mSegments.push_back({start, end, sourceStart, id});
  }

  // Works once; a second call throws because the flag is already down.
  void Finalize() override {
    if (!mMutable) yulcore::debug::ThrowInputContractViolation("mMutable", kSource, 197);
    mMutable = false;
    Normalize();
    HashSegments();
    BuildStillRanges();
  }

  std::int32_t GetStillRangeAt(TickTime time, YW::TickTimeRange& range) const override {
    range = StillRangeList::FindContaining(mStillRanges, time);
    return 0;
  }
  void GetStillRanges(TickTime start, TickTime end, std::vector<YW::TickTimeRange>& ranges) const override {
    StillRangeList::CollectOverlaps(mStillRanges, start, end, ranges);
  }
  void GetCutlist(YW::RenderableCutlistRef& cutlist) override {
    cutlist = YW::RenderableCutlistRef(static_cast<IMutableCutlist*>(this));
  }

 private:
  void RequireFinal(int line) const {
    if (mMutable) yulcore::debug::ThrowInputContractViolation("!mMutable", kSource, line);
  }

  // Maps cutlist time to the node's own time. With start 100 and sourceStart 30, time 120 becomes
  // 50.
  static TickTime ToNodeTime(const CutlistSegment& s, TickTime t) {
    return yulmediatypes::SaturatingAdd(s.sourceStart, yulmediatypes::SaturatingSubtract(t, s.start));
  }

  // The segment holding `t`: the last one starting at or before it, when it
  // also ends after it.
  const CutlistSegment* Find(TickTime t) const {
    // The search yields the first segment starting after t, so the one before it is the sole
    // candidate; that holds because Normalize removes overlaps. With [0,10) and [20,30), time 15
    // picks the first, which has ended, and gives null.
    auto after = std::upper_bound(mSegments.begin(), mSegments.end(), t,
                                  [](TickTime time, const CutlistSegment& s) { return time < s.start; });
    if (after == mSegments.begin()) return nullptr;
    const CutlistSegment& s = *(after - 1);
    return (t >= s.start && t < s.end) ? &s : nullptr;
  }

  // Where segments overlap, the earlier start wins and the later one loses its head. [0,10)
  // followed by [5,20) with source 0 leaves the second as [10,20) with source 5.
  void Normalize() {
    std::sort(mSegments.begin(), mSegments.end(),
              [](const CutlistSegment& a, const CutlistSegment& b) { return a.start < b.start; });
    // An empty segment anywhere shows nothing; the builders add none, and
    // one that slipped through would hide the lookups of its neighbours.
    std::erase_if(mSegments, [](const CutlistSegment& s) { return s.start >= s.end; });
    std::vector<CutlistSegment> kept;
    kept.reserve(mSegments.size());
    for (CutlistSegment n : mSegments) {
      if (!kept.empty()) {
        CutlistSegment& c = kept.back();
        if (n.start < c.end) {
          // The source must move before n.start is overwritten, since the shift is measured from
          // the old start.
          n.sourceStart =
              yulmediatypes::SaturatingAdd(n.sourceStart, yulmediatypes::SaturatingSubtract(c.end, n.start));
          n.start = c.end;
        }
        // A segment covered completely by the one before has nothing left: [2,8) under [0,10) now
        // starts at 10 and ends at 8.
        if (n.start >= n.end) continue;
        // Touching pieces of one node are joined when the source runs on without a jump. [0,10)
        // from source 100 and [10,20) from 110 become [0,20); from 115 they stay apart. A cut that
        // changes nothing therefore doesn't change the hash.
        if (n.nodeID == c.nodeID && n.start == c.end &&
            n.sourceStart == yulmediatypes::SaturatingAdd(
                                 c.sourceStart, yulmediatypes::SaturatingSubtract(c.end, c.start))) {
          c.end = n.end;
          continue;
        }
      }
      kept.push_back(n);
    }
    mSegments = std::move(kept);
  }

  // Runs after Normalize, so the hash describes the resulting timeline and not the order of the
  // AddSegment calls. Segments enter as fixed 40-byte records, which need no separators.
  void HashSegments() {
    KWB::HashValue hash = SeedHash("Hash value for QV::RenderableCutlistImpl");
    for (const CutlistSegment& s : mSegments) {
      MixTime(hash, s.start);
      MixTime(hash, s.end);
      MixTime(hash, s.sourceStart);
      const std::array<std::uint8_t, 16> id = s.nodeID.ToBytes();
      MixHashBytes(hash, id.data(), 16);
    }
    mHash = hash.AsGuid();
  }

  // Gaps between segments count as still, as does the time after the last one. A lone segment
  // [10,20) whose node offers no ranges gives {0,10} and {20,kTime_Max}.
  void BuildStillRanges() {
    TickTime cursor = 0;
    for (const CutlistSegment& s : mSegments) {
      if (s.start > cursor) mStillRanges.push_back({cursor, s.start});
      cursor = s.end;
      const auto found = mNodes.find(s.nodeID);
      if (found == mNodes.end()) throw KWB::NullInterfaceException();
      const YW::RenderableNodeRef& node = found->second;
      const std::uint32_t flags = node->GetNodeFlags();
      // Both bits must be set for the whole segment to count as one still range.
      if ((flags & 0x0C) == 0x0C) {
        mStillRanges.push_back({s.start, s.end});
        continue;
      }
      void* face = nullptr;
      if (node->QueryInterface(kIID_IRenderableNodeProducerProvider, &face) < 0 || face == nullptr) continue;
      auto provider = KWB::InterfaceRef<IRenderableNodeProducerProvider>::Adopt(
          static_cast<IRenderableNodeProducerProvider*>(face));
      std::vector<YW::TickTimeRange> ranges;
      // The provider answers in node time, so its ranges are moved back afterwards. For a segment
      // 100 to 150 with source 30 it is asked about 30 to 80, and its range 40 to 50 becomes 110
      // to 120.
      provider->GetUniformRanges(s.sourceStart, ToNodeTime(s, s.end), ranges);
      StillRangeList::Shift(ranges, yulmediatypes::SaturatingSubtract(s.start, s.sourceStart));
      mStillRanges.insert(mStillRanges.end(), ranges.begin(), ranges.end());
    }
    if (cursor < yulmediatypes::kTime_Max) mStillRanges.push_back({cursor, yulmediatypes::kTime_Max});
  }

  std::atomic<std::int32_t> references_{0};
  bool mMutable = true;
  std::vector<CutlistSegment> mSegments;
  // Keeps the nodes alive and stores a node shared by several segments once.
  std::map<com::GUID, YW::RenderableNodeRef, YW::GuidLess> mNodes;
  com::GUID mHash;
  // The StillRangeList searches are binary, so these must stay sorted by start.
  std::vector<YW::TickTimeRange> mStillRanges;
};

// A search key with second 0 sorts before a range that has the same start and a positive end, so
// lower_bound lands on that range.
bool RangeLess(const YW::TickTimeRange& a, const YW::TickTimeRange& b) {
  return a.first != b.first ? a.first < b.first : a.second < b.second;
}

}  // namespace

void CreateMutableCutlist(MutableCutlistRef& out) { out = MutableCutlistRef(new MutableCutlist()); }

YW::RenderableCutlistRef AsCutlist(const MutableCutlistRef& cutlist) {
  return YW::RenderableCutlistRef(cutlist.Get());
}

namespace StillRangeList {

// Saturation keeps an end at kTime_Max in place under a positive offset, where plain addition
// would overflow.
void Shift(std::vector<YW::TickTimeRange>& ranges, TickTime offset) {
  if (offset == 0) return;
  for (YW::TickTimeRange& r : ranges) {
    r.first = yulmediatypes::SaturatingAdd(r.first, offset);
    r.second = yulmediatypes::SaturatingAdd(r.second, offset);
  }
}

// Returns the empty range {time, time} when nothing contains the time. With [0,10) and [20,30),
// time 15 lands on the second, steps back to the first, and finds that it ended at 10.
YW::TickTimeRange FindContaining(const std::vector<YW::TickTimeRange>& ranges, TickTime time) {
  YW::TickTimeRange out{time, time};
  auto it = std::lower_bound(ranges.begin(), ranges.end(), YW::TickTimeRange{time, 0}, RangeLess);
  if (it != ranges.end()) {
    if (it->first > time && it != ranges.begin()) --it;
  } else if (!ranges.empty()) {
    --it;
  }
  if (it != ranges.end() && it->first <= time && it->second > time) out = *it;
  return out;
}

// Appends the overlaps clipped to the request: [0,10) and [20,30) asked for 5 to 25 give {5,10}
// and {20,25}. The start steps back one range because that one may reach past start. The upper
// bound may take in a range too many, which the lo < hi test drops.
void CollectOverlaps(const std::vector<YW::TickTimeRange>& ranges, TickTime start, TickTime end,
                     std::vector<YW::TickTimeRange>& out) {
  auto first = std::lower_bound(ranges.begin(), ranges.end(), YW::TickTimeRange{start, 0}, RangeLess);
  if (first != ranges.begin()) --first;
  const auto last = std::upper_bound(first, ranges.end(),
                                     YW::TickTimeRange{yulmediatypes::SaturatingAdd(end, 1), 0}, RangeLess);
  for (auto r = first; r != last; ++r) {
    const TickTime lo = std::max(start, r->first);
    const TickTime hi = std::min(end, r->second);
    if (lo < hi) out.push_back({lo, hi});
  }
}

}  // namespace StillRangeList
}  // namespace QV
