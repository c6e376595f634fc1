#pragma once

#include <functional>
#include <vector>

#include "yului/ui/UI_Node.h"
#include "yulworkspace/workspace/Frame.h"

namespace yulworkspace::workspace {

// The grid of frames as nested splitters, and its description as one
// rectangle per frame in fractions of the whole (0 to 1). Going from the
// rectangles to splitters and back gives the same rectangles: a splitter's
// split value is the share of its rectangle that its first pane takes.
class WorkspaceLayout {
 public:
  struct Rect {
    double left = 0, top = 0, width = 1, height = 1;
  };
  static constexpr float kBarSize = 4;

  // The splitter tree over `frames` (in the same order as `rects`). Frames
  // that no straight cut separates are split off one by one, so any set of
  // rectangles gives a usable grid.
  static yului::ui::UI_NodeP BuildGrid(const std::vector<FrameP>& frames, const std::vector<Rect>& rects);

  // Each frame of `grid` with its rectangle, in tree order (first panes
  // first). `substitute` maps a node standing in for a frame to that frame.
  using Substitute = std::function<Frame*(const yului::ui::UI_Node*)>;
  static void CollectFrames(const yului::ui::UI_Node* grid, std::vector<std::pair<Frame*, Rect>>& out,
                            const Substitute& substitute = {});
};

}  // namespace yulworkspace::workspace
