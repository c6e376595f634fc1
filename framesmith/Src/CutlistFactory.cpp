/*
 * Answers requests for cutlists of sequences, tracks, clips, media and previews, and holds the
 * time arithmetic that combines finished cutlists. The factory object narrows each input to the
 * interface its builder needs and passes it on. An update rebuilds only a widened time range and
 * splices it into the existing cutlist, while preview renders are laid over a cutlist by merging.
 * The combining functions read their inputs and write a new mutable cutlist, which must be
 * finalized before it is handed out. They expect segments in ascending time order.
 */
#include "framesmith/Inc/CutlistFactory.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include "Stackroot/PreviewMedia.h"
#include "Tapewell/Source.h"
#include "framesmith/Inc/ClipNodeAssembly.h"
#include "framesmith/Inc/MulticamCutlist.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Inc/RenderableNodeCommonImpl.h"
#include "framesmith/Inc/SegmentBuilder.h"
#include "framesmith/Inc/SingleSourceCutlists.h"
#include "ingesthub/API/QV/Inc/MediaDocuments.h"
#include "yulmediatypes/OpenTime.h"

namespace QV {
namespace {

using yulmediatypes::kTime_Max;
using yulmediatypes::kTime_Min;
using yulmediatypes::kTime_Zero;
using yulmediatypes::SaturatingAdd;
using yulmediatypes::SaturatingSubtract;
using yulmediatypes::TickTime;

// A stretch of a cutlist: `start` is inside it, `end` is not, and `sourceStart` is the node's time
// at `start`.
struct Segment {
  TickTime start = 0;
  TickTime end = 0;
  TickTime sourceStart = 0;
  com::GUID nodeID;
  bool Empty() const { return start >= end; }
  // Cuts the front up to `cur`, moving the node start along.
  void TrimTo(TickTime cur) {
    // Moving the front must move the node time equally, or the picture would slip. A segment
    // 10..20 from 100 trimmed to 14 becomes 14..20 from 104; trimmed to 25 it has start past end
    // and counts as empty.
    if (start < cur) {
      sourceStart = SaturatingAdd(sourceStart, SaturatingSubtract(cur, start));
      start = cur;
    }
  }
};

// A false result doubles as the end of the list for the loops that count upwards without asking
// for the segment count.
bool ReadSegment(const YW::RenderableCutlistRef& cutlist, std::uint32_t index, Segment& s) {
  return cutlist->GetSegment(index, s.start, s.end, s.sourceStart, s.nodeID) >= 0;
}

// The node of `s` from `cutlist`; empty when the cutlist has none (then
// AddSegment refuses it).
YW::RenderableNodeRef NodeOf(const YW::RenderableCutlistRef& cutlist, const Segment& s) {
  YW::RenderableNodeRef node;
  cutlist->GetNode(s.nodeID, node);
  return node;
}

// Drops empty and inverted ranges, so callers may clip with min and max and pass the result
// without testing it.
void AddPiece(const MutableCutlistRef& out, TickTime start, TickTime end, TickTime sourceStart,
              const YW::RenderableNodeRef& node) {
  if (start >= end) return;
  out->AddSegment(start, end, sourceStart, node);
}

YW::RenderableCutlistRef Finish(const MutableCutlistRef& cutlist) {
  cutlist->Finalize();
  return AsCutlist(cutlist);
}

// One cursor over a cutlist's segments.
struct SegmentCursor {
  // Held by reference: the caller's cutlist must outlive the cursor.
  const YW::RenderableCutlistRef& cutlist;
  std::uint32_t index = 0;
  Segment s;
  bool done = false;
  bool Next() {
    // After a failed read `s` holds nothing usable, so `done` has to be tested before `s` is
    // looked at.
    ++index;
    done = !ReadSegment(cutlist, index, s);
    return !done;
  }
  // Trims to `cur` and passes what is left empty.
  void SkipTo(TickTime cur) {
    // Loops because `cur` may lie beyond several segments; each one that is used up is passed
    // until one has something left.
    while (!done) {
      s.TrimTo(cur);
      if (!s.Empty()) return;
      Next();
    }
  }
  // Starts with `s` as it was trimmed, not as the cutlist stores it, so a part already covered is
  // not added again.
  void AddRest(const MutableCutlistRef& out) {
    for (; !done; Next()) AddPiece(out, s.start, s.end, s.sourceStart, NodeOf(cutlist, s));
  }
};

// The factory's inputs as the builders take them: empty when the object
// does not answer.
YW::UnknownRef As(const YW::UnknownRef& input, const com::GUID& iid) {
  return QueryAs<KWB::KWBUnknown>(input.Get(), iid);
}
YW::UnknownRef AsGroup(const YW::UnknownRef& input) { return As(input, JQ::kIID_ITrackGroup); }

// The result of asking for a sequence's cutlist while that sequence's
// cutlist is being built on this thread (a sequence nested in itself).
constexpr std::int32_t kResult_SequenceNestedInItself = static_cast<std::int32_t>(0xA00F0001u);

// The sequences whose cutlists this thread is building, outermost first. A
// clip that shows a sequence builds that sequence's cutlist from inside the
// outer build; a sequence that contains itself, directly or through others,
// would recurse until the stack ran out.
class GroupBuildGuard {
 public:
  // Sequences are told apart by address, so the same interface pointer has to be passed each time.
  // An empty group is refused too, which is why callers also test their input before reporting
  // nesting.
  explicit GroupBuildGuard(const YW::UnknownRef& group) : group_(group.Get()) {
    std::vector<const void*>& building = Building();
    if (group_ == nullptr || std::find(building.begin(), building.end(), group_) != building.end()) {
      refused_ = true;
      return;
    }
    building.push_back(group_);
  }
  // A refused guard pushed nothing. The others are destroyed in reverse order of creation, so the
  // last entry is this guard's own.
  ~GroupBuildGuard() {
    if (!refused_) Building().pop_back();
  }
  GroupBuildGuard(const GroupBuildGuard&) = delete;
  GroupBuildGuard& operator=(const GroupBuildGuard&) = delete;
  bool Refused() const { return refused_; }

 private:
  // One list per thread: two threads may build the same sequence at once without either being
  // taken for nesting.
  static std::vector<const void*>& Building() {
    thread_local std::vector<const void*> building;
    return building;
  }
  const void* group_;
  bool refused_ = false;
};
YW::UnknownRef AsHolder(const YW::UnknownRef& input) { return As(input, JQ::kIID_ITrackItemHolder); }

// The methods keep no state between calls apart from the reference count, and an input that lacks
// the needed interface reaches its builder as an empty reference.
class CutlistFactory final : public YW::IRenderableCutlistFactory {
 public:
  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override {
    const std::int32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (iid == YW::kIID_IRenderableCutlistFactory || iid == KWB::kIID_KWBUnknown) {
      *object = static_cast<YW::IRenderableCutlistFactory*>(this);
      AddRef();
      return 0;
    }
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }

  std::int32_t CreateSequenceCutlist(YW::UnknownRef group, YW::RenderableCutlistRef& out) override {
    const YW::UnknownRef input = AsGroup(group);
    const GroupBuildGuard guard(input);
    // An empty input is refused by the guard as well, but goes on to the builder so that the
    // builder decides the result.
    if (guard.Refused() && input) return kResult_SequenceNestedInItself;
    return BuildSequenceCutlist(input, kTime_Min, kTime_Max, out);
  }
  std::int32_t UpdateSequenceCutlist(YW::UnknownRef group, TickTime start, TickTime end,
                                     YW::RenderableCutlistRef existing,
                                     YW::RenderableCutlistRef& out) override {
    const YW::UnknownRef input = AsGroup(group);
    const GroupBuildGuard guard(input);
    if (guard.Refused() && input) return kResult_SequenceNestedInItself;
    // The rebuild runs inside this call, so the guard still covers it and the captured `input` is
    // still alive.
    return UpdateCutlistRange(
        [&](TickTime t0, TickTime t1, YW::RenderableCutlistRef& built) {
          return BuildSequenceCutlist(input, t0, t1, built);
        },
        start, end, existing, out);
  }
  std::int32_t CreateTrackCutlist(YW::UnknownRef track, YW::RenderableCutlistRef& out) override {
    return BuildTrackCutlist(AsHolder(track), kTime_Min, kTime_Max, out);
  }
  std::int32_t UpdateTrackCutlist(YW::UnknownRef track, TickTime start, TickTime end,
                                  YW::RenderableCutlistRef existing, YW::RenderableCutlistRef& out) override {
    const YW::UnknownRef input = AsHolder(track);
    return UpdateCutlistRange(
        [&](TickTime t0, TickTime t1, YW::RenderableCutlistRef& built) {
          return BuildTrackCutlist(input, t0, t1, built);
        },
        start, end, existing, out);
  }
  std::int32_t CreateClipItemCutlist(YW::UnknownRef clipItem, YW::RenderableCutlistRef& out) override {
    return BuildClipItemCutlist(As(clipItem, JQ::kIID_IClipItemSource), out);
  }
  std::int32_t CreateMediaCutlist(YW::UnknownRef media, YW::RenderableCutlistRef& out) override {
    return BuildMediaCutlist(As(media, JQ::kIID_IMediaObject), out);
  }
  std::int32_t CreatePreviewSourceCutlist(YW::UnknownRef source, YW::RenderableCutlistRef& out) override {
    return BuildPreviewSourceCutlist(As(source, JQ::kIID_IPreviewSource), out);
  }
  std::int32_t CreatePreviewCutlist(YW::UnknownRef stream, YW::RenderableCutlistRef& out) override {
    return BuildPreviewCutlist(As(stream, JQ::kIID_IPreviewStream), out);
  }
  std::int32_t ApplyPreviewRenders(YW::RenderableCutlistRef cutlist, const YW::PreviewRenderMap& previews,
                                   YW::RenderableCutlistRef& out) override {
    QV::ApplyPreviewRenders(out, cutlist, previews);
    return 0;
  }
  std::int32_t CreateMulticamCutlist(YW::RenderableCutlistRef& base, YW::UnknownRef group,
                                     YW::UnknownRef track, const YW::KeyedValueMap& selection,
                                     bool showProgram, bool recording,
                                     YW::RenderableCutlistRef& out) override {
    return BuildMulticamCutlist(base, AsGroup(group), As(track, JQ::kIID_ITrackItems), selection, showProgram,
                                recording, out);
  }
  std::int32_t CreateMediaImporterCutlist(YW::UnknownRef source, YW::RenderableCutlistRef& out) override {
    return BuildMediaImporterCutlist(As(source, ingesthub::kIID_IMediaStream), out);
  }
  void GetSelfReference(YW::RenderableCutlistFactoryRef& self) override {
    self = YW::RenderableCutlistFactoryRef(this);
  }

 private:
  // Starts at zero: the first counted reference taken to a new factory brings it to one.
  std::atomic<std::int32_t> references_{0};
};

}  // namespace

void CreateCutlistFactory(YW::RenderableCutlistFactoryRef& out) {
  out = YW::RenderableCutlistFactoryRef(new CutlistFactory());
}

void InstallCutlistFactory() {
  YW::RenderableCutlistFactoryRef factory;
  CreateCutlistFactory(factory);
  YW::SetCutlistFactory(
      QueryAs<YW::IRenderableCutlistFactory>(factory.Get(), YW::kIID_IRenderableCutlistFactory));
}

void RemoveCutlistFactory() { YW::SetCutlistFactory({}); }

// Lays `top` over `bottom`, which shows only where `top` has a gap. With top 10..20 and bottom
// 0..30 the result is bottom 0..10, top 10..20, then bottom 20..30 with its node time moved on by
// 20. If either cutlist has no segments, the other is returned itself, not a copy.
void MergeCutlists(YW::RenderableCutlistRef& out, const YW::RenderableCutlistRef& top,
                   const YW::RenderableCutlistRef& bottom) {
  Segment first;
  if (!top || !ReadSegment(top, 0, first)) {
    out = bottom;
    return;
  }
  if (!bottom || !ReadSegment(bottom, 0, first)) {
    out = top;
    return;
  }
  MutableCutlistRef merged;
  CreateMutableCutlist(merged);
  SegmentCursor a{top, 0, {}, false};
  SegmentCursor b{bottom, 0, {}, false};
  ReadSegment(top, 0, a.s);
  ReadSegment(bottom, 0, b.s);
  // Trims nothing at the earliest time; it only passes empty segments at the front, so the loop
  // starts on real ones.
  b.SkipTo(kTime_Min);
  a.SkipTo(kTime_Min);
  while (!a.done && !b.done) {
    TickTime cur = 0;
    if (b.s.start < a.s.start) {
      // The bottom piece stops at the next top segment or at its own end, whichever comes first.
      cur = std::min(a.s.start, b.s.end);
      AddPiece(merged, b.s.start, cur, b.s.sourceStart, NodeOf(bottom, b.s));
    } else {
      // Reached on a tie as well, so top wins when both start together. Its segment goes in whole,
      // and the skip below then cuts whatever bottom had underneath.
      AddPiece(merged, a.s.start, a.s.end, a.s.sourceStart, NodeOf(top, a.s));
      cur = a.s.end;
      a.Next();
    }
    b.SkipTo(cur);
    a.SkipTo(cur);
  }
  // At least one cursor is done here, so only one of these calls can add anything and their order
  // does not matter.
  b.AddRest(merged);
  a.AddRest(merged);
  out = Finish(merged);
}

// Appends the part of `source` inside t0..t1, trimming segments that cross either edge. A segment
// without a node is left out, which leaves a gap.
void CopySegmentsInRange(const YW::RenderableCutlistRef& source, TickTime t0, TickTime t1,
                         const MutableCutlistRef& destination) {
  const std::uint32_t count = source->GetSegmentCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    Segment s;
    if (!ReadSegment(source, i, s)) break;
    // A segment ending exactly at t0 gets past this test, but trimming empties it and it is
    // dropped below.
    if (s.end < t0) continue;
    // Stopping here relies on the segments being in time order.
    if (s.start >= t1) break;
    s.TrimTo(t0);
    s.end = std::min(s.end, t1);
    if (s.Empty()) continue;
    YW::RenderableNodeRef node;
    if (source->GetNode(s.nodeID, node) < 0) continue;
    destination->AddSegment(s.start, s.end, s.sourceStart, node);
  }
}

// The three copies run in ascending time, so the result stays ordered. An outer segment across the
// whole range is split: 0..30 with a range of 10..20 leaves 0..10 and 20..30, the second with its
// node time moved on by 20.
void SpliceCutlists(YW::RenderableCutlistRef& out, const YW::RenderableCutlistRef& inner,
                    const YW::RenderableCutlistRef& outer, TickTime t0, TickTime t1) {
  MutableCutlistRef spliced;
  CreateMutableCutlist(spliced);
  CopySegmentsInRange(outer, kTime_Min, t0, spliced);
  CopySegmentsInRange(inner, t0, t1, spliced);
  CopySegmentsInRange(outer, t1, kTime_Max, spliced);
  out = Finish(spliced);
}

// Only ever grows the range, so that segments at its edges are rebuilt whole instead of being cut
// by the splice.
void WidenRangeToSegments(const YW::RenderableCutlistRef& existing, TickTime& t0, TickTime& t1) {
  if (!existing || t0 == t1) return;
  std::uint32_t index = 0;
  Segment s;
  if (existing->GetSegmentAtTime(t0, index, s.start, s.end, s.sourceStart, s.nodeID) >= 0)
    t0 = std::min(t0, s.start);
  // The end is exclusive, so the last tick inside is asked for: a range ending at 20 looks at 19
  // and does not draw in a segment that starts at 20.
  if (existing->GetSegmentAtTime(SaturatingSubtract(t1, 1), index, s.start, s.end, s.sourceStart, s.nodeID) >=
      0)
    t1 = std::max(t1, s.end);
  const std::uint32_t count = existing->GetSegmentCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!ReadSegment(existing, i, s)) continue;
    YW::RenderableNodeRef node;
    if (existing->GetNode(s.nodeID, node) < 0) continue;
    // A node without this flag may not be carried over, so the range stretches to it wherever it
    // lies: one at 100..120 turns 10..20 into 10..120, and everything between is rebuilt too.
    if ((node->GetNodeFlags() & YW::kNodeFlag_Reusable) != 0) continue;
    t0 = std::min(t0, s.start);
    t1 = std::max(t1, s.end);
  }
}

std::int32_t UpdateCutlistRange(const CutlistBuilder& rebuild, TickTime start, TickTime end,
                                const YW::RenderableCutlistRef& existing, YW::RenderableCutlistRef& out) {
  // With nothing to splice into, or a range open at either end, the whole cutlist is built anew.
  if (!existing || start == kTime_Min || end == kTime_Max) return rebuild(kTime_Min, kTime_Max, out);
  TickTime t0 = start;
  TickTime t1 = end;
  WidenRangeToSegments(existing, t0, t1);
  YW::RenderableCutlistRef fresh;
  // Built into a separate reference, so a failure leaves `out` as it was. The splice must use the
  // same widened bounds as the rebuild, or parts would be lost or stale.
  const std::int32_t result = rebuild(t0, t1, fresh);
  if (result < 0) return result;
  SpliceCutlists(out, fresh, existing, t0, t1);
  return 0;
}

void CreatePreviewNode(YW::RenderableNodeRef& out, const YW::UnknownRef& stream, std::int32_t value) {
  // A stream of a medium is shown through the medium's frames.
  if (const auto length = QueryAs<JQ::IPreviewStreamLength>(stream.Get(), JQ::kIID_IPreviewStreamLength)) {
    if (const KWB::InterfaceRef<JQ::Deprecated::IMedia> media = length->GetMedia()) {
      const auto face = QueryAs<JQ::IPreviewStream>(stream.Get(), JQ::kIID_IPreviewStream);
      CreatePreviewNodeForMedia(out, stream, media, length->GetPreviewStreamLength(),
                                face && face->GetRemovePulldown(), face && face->GetIgnoreAlpha(), value);
      return;
    }
  }
  KWB::InterfaceRef<RenderableNodePreviewImpl> node(new RenderableNodePreviewImpl(stream, value));
  // Two preview streams are two pictures: the stream's identity is part of
  // the node's.
  char identity[32];
  // Asking for KWBUnknown gives one address whichever face the caller holds. The buffer suffices
  // for 0x and 16 digits, a colon, an 11-character integer and the terminator, 31 in all.
  std::snprintf(identity, sizeof identity, "%p:%d",
                static_cast<void*>(QueryAs<KWB::KWBUnknown>(stream.Get(), KWB::kIID_KWBUnknown).Get()),
                static_cast<int>(value));
  // Must come before Finalize, so that the stream is part of the finished node.
  node->SetParameter(KWB::ImmutableString("PreviewNode::Stream"), identity, true);
  node->Finalize();
  out = YW::RenderableNodeRef(node.Get());
}

// Gives one node per media object for as long as the memo is used, keyed by the object's
// KWBUnknown address. The media must answer IPreviewMedia, which the caller checks first; media
// without a preview stream throws and leaves no entry in the memo.
void GetOrCreatePreviewNode(YW::RenderableNodeRef& out, PreviewNodeMemo& memo, const YW::UnknownRef& media) {
  const auto identity = QueryAs<KWB::KWBUnknown>(media.Get(), KWB::kIID_KWBUnknown);
  const auto found = memo.find(identity.Get());
  if (found != memo.end()) {
    out = found->second.second;
    return;
  }
  const auto previewMedia = QueryAs<JQ::IPreviewMedia>(media.Get(), JQ::kIID_IPreviewMedia);
  const YW::UnknownRef streamObject = previewMedia->GetStreamOfType(YW::kMediaType_Video);
  const auto stream = QueryAs<JQ::IPreviewStream>(streamObject.Get(), JQ::kIID_IPreviewStream);
  if (!stream) throw KWB::NullInterfaceException();
  YW::RenderableNodeRef node;
  CreatePreviewNode(node, YW::UnknownRef(stream.Get()), stream->GetPreviewNodeValue());
  memo[identity.Get()] = {identity, node};
  out = node;
}

// Maps item times onto the cutlist so that `baseTime` falls on `rangeStart`, and clips them to the
// range. Flags with the endless bit take another path, where a single item is repeated to fill the
// range and `baseTime` plays no part.
void AddPreviewItemSegments(const MutableCutlistRef& cutlist, const std::vector<YW::PreviewItem>& items,
                            PreviewNodeMemo& memo, TickTime rangeStart, TickTime rangeEnd, TickTime baseTime,
                            std::uint32_t nodeFlags) {
  auto nodeOf = [&](const YW::PreviewItem& item) {
    YW::RenderableNodeRef node;
    if (QueryAs<JQ::IPreviewMedia>(item.media.Get(), JQ::kIID_IPreviewMedia))
      GetOrCreatePreviewNode(node, memo, item.media);
    return node;
  };
  if ((nodeFlags & YW::kNodeFlag_Endless) != 0) {
    const YW::PreviewItem* longest = nullptr;
    TickTime duration = 0;
    for (const YW::PreviewItem& item : items) {
      const TickTime d = SaturatingSubtract(item.end, item.start);
      // The strict comparison against an initial zero keeps empty items out and lets the first of
      // equally long ones win.
      if (d > duration) {
        duration = d;
        longest = &item;
      }
    }
    if (longest == nullptr) return;
    const YW::RenderableNodeRef node = nodeOf(*longest);
    if (!node) return;
    TickTime t = rangeStart;
    for (std::uint32_t repeat = 0; t < rangeEnd && repeat < kMaxPreviewRepeats; ++repeat) {
      // Each repeat plays the node from its zero: a duration of 10 seconds over a range of 25
      // gives 0..10, 10..20 and 20..25.
      AddPiece(cutlist, t, std::min(SaturatingAdd(t, duration), rangeEnd), kTime_Zero, node);
      // An item shorter than a second is laid down once and not repeated; the repeat limit bounds
      // the number of segments for longer ones.
      if (duration < yulmediatypes::kTicksPerSecond) break;
      t = SaturatingAdd(t, duration);
    }
    return;
  }
  for (const YW::PreviewItem& item : items) {
    const YW::RenderableNodeRef node = nodeOf(item);
    if (!node) continue;
    // For rangeStart 100, baseTime 40 and an item 30..60, this gives 90..120. The piece then
    // starts at 100, and its node time is 10, the part cut off in front.
    const TickTime s = SaturatingAdd(SaturatingSubtract(item.start, baseTime), rangeStart);
    const TickTime e = SaturatingAdd(SaturatingSubtract(item.end, baseTime), rangeStart);
    const TickTime start = std::max(s, rangeStart);
    AddPiece(cutlist, start, std::min(e, rangeEnd), SaturatingSubtract(start, s), node);
  }
}

// Looks previews up twice, by the hash of the whole cutlist and by each segment's node id. Both
// passes share the memo, so media used in both gets one node.
void ApplyPreviewRenders(YW::RenderableCutlistRef& out, const YW::RenderableCutlistRef& cutlist,
                         const YW::PreviewRenderMap& previews) {
  if (previews.empty()) {
    out = cutlist;
    return;
  }
  PreviewNodeMemo memo;
  YW::RenderableCutlistRef whole;
  if (const auto entry = previews.find(cutlist->GetHash()); entry != previews.end()) {
    MutableCutlistRef built;
    CreateMutableCutlist(built);
    // Items for the whole cutlist are already in its own time, so base and range both start at
    // zero; zero flags rule out repeating.
    AddPreviewItemSegments(built, entry->second, memo, kTime_Zero, kTime_Max, kTime_Zero, 0);
    whole = Finish(built);
  }
  MutableCutlistRef perNode;
  CreateMutableCutlist(perNode);
  Segment s;
  for (std::uint32_t i = 0; ReadSegment(cutlist, i, s); ++i) {
    YW::RenderableNodeRef node;
    if (cutlist->GetNode(s.nodeID, node) < 0 || !node) continue;
    const auto entry = previews.find(s.nodeID);
    if (entry == previews.end()) continue;
    // Items found by node id are in the node's time, so the segment's source start is the base
    // that places them.
    AddPreviewItemSegments(perNode, entry->second, memo, s.start, s.end, s.sourceStart, node->GetNodeFlags());
  }
  YW::RenderableCutlistRef previewsOnly;
  // Previews of single nodes lie over those of the whole cutlist, and both over the original. When
  // nothing matched, `previewsOnly` is empty and the second merge returns `cutlist` itself.
  MergeCutlists(previewsOnly, Finish(perNode), whole);
  MergeCutlists(out, previewsOnly, cutlist);
}

}  // namespace QV
