#pragma once

namespace qd::ui {

// A rectangle placed inside a parent size by per-edge rules, with an optional
// aspect ratio.
class LayoutItem {
 public:
  enum Rule : int {
    kNear = 0,      // offset from the near side
    kFar = 1,       // offset from the far side
    kFraction = 2,  // fraction of the parent size
    kLength = 3,    // length from the opposite edge
  };
  struct Edge {
    int mode = kNear;
    float value = 0;
  };

  // Alignment 0.5, no aspect; the rules give back `rect` in a parent of the
  // rectangle's own size.
  LayoutItem(void* target, int anchoring, const float rect[4]);
  virtual ~LayoutItem() = default;

  // Anchoring kinds 0..10 (edges kept near or far, fractions for kinds 9 and
  // 10); other kinds change nothing. `parentSize` is width, height.
  void SetAnchoring(int kind, const float rect[4], const float parentSize[2]);
  // The rectangle for a parent of that size; with an aspect, the surplus
  // width or height is taken away by the alignment.
  void ComputeRect(const float parentSize[2], float out[4]) const;

  void* target;
  Edge left, top, right, bottom;
  float aspect = 0;
  float alignment = 0.5f;
  float rect[4];
};

}  // namespace qd::ui
