/*
 * Builds finished nodes and cutlists in one call and reads cutlists back in a form that tests can
 * compare and print. Nodes are named and finalized first, then placed in segments, and MakeCutlist
 * turns those into a finished cutlist. Segments goes the other way and returns what the cutlist
 * holds after its own processing, with node ids in place of node references.
 */
#pragma once

#include <string>
#include <vector>

#include "framesmith/Inc/MutableCutlist.h"
#include "framesmith/Inc/RenderableNodeCommonImpl.h"

namespace framesmith_test {

// A finished media node told apart by its hashed parameter "Name".
inline YW::RenderableNodeRef Leaf(const std::string& name, bool still = false, bool opaque = true) {
  auto node = QV::MakeNode<QV::RenderableNodeMediaImpl>(still, opaque);
  // Set before Finalize, so that the name is part of what the finished node is hashed from.
  node->SetParameter(KWB::ImmutableString("Name"), name, true);
  node->Finalize();
  return YW::RenderableNodeRef(node.Get());
}

// A node whose flags are `flags` (a finished effect-free compositor can't
// give every word, so a media node's rule is bypassed here).
class FlagNode : public QV::RenderableNodeCommonImpl {
 public:
  explicit FlagNode(std::uint32_t flags) : flags_(flags) {}
  KWB::ImmutableString GetNodeType() const override { return KWB::ImmutableString("FlagNode"); }
  // Returns the given word as it is, without looking at inputs or parameters.
  std::uint32_t ComputeNodeFlags() const override { return flags_; }

 private:
  std::uint32_t flags_;
};
inline YW::RenderableNodeRef Flagged(std::uint32_t flags, const std::string& name) {
  auto node = QV::MakeNode<FlagNode>(flags);
  node->SetParameter(KWB::ImmutableString("Name"), name, true);
  node->Finalize();
  return YW::RenderableNodeRef(node.Get());
}

// The node plays over [start, end), and sourceStart is its own time at start: in [100, 250) from
// 30, timeline tick 120 shows source tick 50.
struct Seg {
  yulmediatypes::TickTime start, end, sourceStart;
  YW::RenderableNodeRef node;
};
inline YW::RenderableCutlistRef MakeCutlist(const std::vector<Seg>& segments) {
  QV::MutableCutlistRef cutlist;
  QV::CreateMutableCutlist(cutlist);
  // Segments go in as given, unsorted and possibly overlapping. Finalize has to come after the
  // last of them and before the cutlist is handed out.
  for (const Seg& s : segments) cutlist->AddSegment(s.start, s.end, s.sourceStart, s.node);
  cutlist->Finalize();
  return QV::AsCutlist(cutlist);
}

struct ReadSeg {
  yulmediatypes::TickTime start, end, sourceStart;
  com::GUID id;
  friend bool operator==(const ReadSeg&, const ReadSeg&) = default;
};
inline std::vector<ReadSeg> Segments(const YW::RenderableCutlistRef& cutlist) {
  std::vector<ReadSeg> out;
  ReadSeg s{};
  // Reads until the first nonzero code instead of asking for the count, so an empty cutlist gives
  // an empty vector.
  for (std::uint32_t i = 0; cutlist->GetSegment(i, s.start, s.end, s.sourceStart, s.id) == 0; ++i)
    out.push_back(s);
  return out;
}
// Lets GoogleTest print segments readably when a comparison fails. The brackets show that the end
// is exclusive.
inline std::ostream& operator<<(std::ostream& os, const ReadSeg& s) {
  return os << "[" << s.start << ", " << s.end << ") from " << s.sourceStart << " " << s.id.ToString();
}

}  // namespace framesmith_test
