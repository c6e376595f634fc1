/*
 * Converts between a flat list of frame rectangles and a binary tree of splitters. Going one way,
 * BuildGrid numbers the frames and Build recursively looks for a straight cut that divides the
 * current set; going the other, Collect walks the tree down and hands each leaf its rectangle.
 * Both use Cut to divide an area, so a pane gets its bounds by the same arithmetic in either
 * direction. The root area is a default Rect, the unit square.
 */
#include "yulworkspace/workspace/WorkspaceLayout.h"

#include <algorithm>
#include <cmath>

#include "yului/controls/UI_SplitterView.h"

namespace yulworkspace::workspace {

namespace {

// Edges closer than this count as touching, so rounding in the fractions doesn't make neighbours
// seem to overlap.
constexpr double kEpsilon = 1e-4;

using Rect = WorkspaceLayout::Rect;

double Start(const Rect& r, int direction) { return direction == 1 ? r.left : r.top; }
double End(const Rect& r, int direction) { return direction == 1 ? r.left + r.width : r.top + r.height; }

// The second part is the remainder, not a second multiplication, so the two parts fill `bounds`.
std::pair<Rect, Rect> Cut(const Rect& bounds, int direction, double split) {
  Rect a = bounds, b = bounds;
  if (direction == 1) {
    a.width = bounds.width * split;
    b.left = bounds.left + a.width;
    b.width = bounds.width - a.width;
  } else {
    a.height = bounds.height * split;
    b.top = bounds.top + a.height;
    b.height = bounds.height - a.height;
  }
  return {a, b};
}

// `which` holds indices into both vectors and must not be empty. The rectangles stay in fractions
// of the whole at every depth; only `bounds` shrinks.
yului::ui::UI_NodeP Build(const std::vector<FrameP>& frames, const std::vector<Rect>& rects,
                          const std::vector<std::size_t>& which, const Rect& bounds) {
  if (which.size() == 1) return frames[which[0]];
  // Direction 1 puts the panes side by side (a vertical cut), 0 one above the other.
  for (int direction : {1, 0}) {
    double lo = Start(bounds, direction), hi = End(bounds, direction);
    std::vector<double> cuts;
    // A cut can only fall where some frame ends. Three equal columns cut at 1/3 first; the rest
    // has bounds from 1/3 to 1, so its cut at 2/3 gives a split of 0.5.
    for (std::size_t i : which) cuts.push_back(End(rects[i], direction));
    std::sort(cuts.begin(), cuts.end());
    for (double cut : cuts) {
      // A cut on the border would leave one pane empty. This also keeps the divisor `hi - lo`
      // above zero.
      if (cut <= lo + kEpsilon || cut >= hi - kEpsilon) continue;
      std::vector<std::size_t> first, second;
      for (std::size_t i : which) {
        if (End(rects[i], direction) <= cut + kEpsilon)
          first.push_back(i);
        else if (Start(rects[i], direction) >= cut - kEpsilon)
          second.push_back(i);
      }
      // A frame that straddles the cut is in neither list, so the sizes don't add up and the cut
      // is rejected.
      if (first.empty() || second.empty() || first.size() + second.size() != which.size()) continue;
      double split = (cut - lo) / (hi - lo);
      auto [a, b] = Cut(bounds, direction, split);
      boost::intrusive_ptr<yului::controls::UI_SplitterView> splitter(
          new yului::controls::UI_SplitterView(direction, split, WorkspaceLayout::kBarSize));
      splitter->SetPanes(Build(frames, rects, first, a), Build(frames, rects, second, b));
      return splitter;
    }
  }
  // No straight cut separates them: the first frame takes an equal share
  // beside the others.
  std::vector<std::size_t> rest(which.begin() + 1, which.end());
  // The given rectangles don't decide this share: of three frames the first gets 1/3. `rest` is
  // one shorter, so the recursion ends.
  double split = 1.0 / static_cast<double>(which.size());
  auto [a, b] = Cut(bounds, 1, split);
  boost::intrusive_ptr<yului::controls::UI_SplitterView> splitter(
      new yului::controls::UI_SplitterView(1, split, WorkspaceLayout::kBarSize));
  splitter->SetPanes(frames[which[0]], Build(frames, rects, rest, b));
  return splitter;
}

void Collect(const yului::ui::UI_Node* node, const Rect& bounds, std::vector<std::pair<Frame*, Rect>>& out,
             const WorkspaceLayout::Substitute& substitute) {
  if (!node) return;
  // Asked before the type tests, so a substituted node is a leaf even if it is a splitter.
  if (substitute) {
    if (Frame* frame = substitute(node)) {
      out.emplace_back(frame, bounds);
      return;
    }
  }
  if (auto* frame = dynamic_cast<const Frame*>(node)) {
    out.emplace_back(const_cast<Frame*>(frame), bounds);
    return;
  }
  auto* splitter = dynamic_cast<const yului::controls::UI_SplitterView*>(node);
  if (!splitter) return;
  const auto& children = splitter->UI_GetChildren();
  auto [a, b] = Cut(bounds, splitter->GetDirection(), splitter->GetSplitValue());
  if (!children.empty()) Collect(children[0].get(), a, out, substitute);
  if (children.size() > 1) Collect(children[1].get(), b, out, substitute);
}

}  // namespace

yului::ui::UI_NodeP WorkspaceLayout::BuildGrid(const std::vector<FrameP>& frames,
                                               const std::vector<Rect>& rects) {
  if (frames.empty() || frames.size() != rects.size()) return nullptr;
  std::vector<std::size_t> all(frames.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  return Build(frames, rects, all, Rect{});
}

// Appends to `out` without clearing it; a null grid adds nothing.
void WorkspaceLayout::CollectFrames(const yului::ui::UI_Node* grid, std::vector<std::pair<Frame*, Rect>>& out,
                                    const Substitute& substitute) {
  Collect(grid, Rect{}, out, substitute);
}

}  // namespace yulworkspace::workspace
