/*
 * Keeps an area as non-overlapping rectangles in one malloc block. SetRect stores a single
 * rectangle, and UnionRect either settles simple cases through it or rebuilds the whole list from
 * horizontal strips. The rebuild finishes in local vectors before it touches a member, so the
 * count, extents, kind and block change together. Copies take over the capacity of their source as
 * well as its rectangles.
 */
#include "analysis/geometry/Region.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace qd::ui {

namespace {

struct Span {
  float x1, x2;
  bool operator==(const Span&) const = default;
};

// The spans covering the horizontal strip [top, bottom) of a set of
// rectangles, sorted, with overlapping and touching spans merged.
std::vector<Span> SpansIn(const std::vector<RegionRect>& rects, float top, float bottom) {
  // UnionRect cuts strips at every top and bottom edge, so a rectangle either spans a whole strip
  // or has no part in it. The containment test below relies on that.
  std::vector<Span> spans;
  for (const RegionRect& r : rects)
    if (r.y1 <= top && r.y2 >= bottom) spans.push_back({r.x1, r.x2});
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.x1 < b.x1; });
  std::vector<Span> merged;
  for (const Span& s : spans) {
    // The <= also joins spans that only touch: {0, 10} and {10, 20} become {0, 20}. Sorting by x1
    // means that comparing with the last merged span is enough.
    if (!merged.empty() && s.x1 <= merged.back().x2) {
      // The maximum matters for a nested span: {2, 5} inside {0, 10} must not shorten it.
      merged.back().x2 = std::max(merged.back().x2, s.x2);
    } else {
      merged.push_back(s);
    }
  }
  return merged;
}

}  // namespace

// A capacity of 0 allocates nothing and leaves rects_ null until a rectangle arrives.
Region::Region(std::uint32_t capacity) {
  if (capacity != 0 && !Reserve(capacity)) throw std::bad_alloc();
}

Region::~Region() { std::free(rects_); }

Region::Region(const Region& other) : Region(other.capacity_) {
  count_ = other.count_;
  kind_ = other.kind_;
  extents_ = other.extents_;
  // With a count of 0 the source block may be null, so the copy is skipped.
  if (count_) std::memcpy(rects_, other.rects_, count_ * sizeof(RegionRect));
}

Region& Region::operator=(const Region& other) {
  if (this == &other) return *this;
  if (capacity_ != other.capacity_ && !Reserve(other.capacity_)) throw std::bad_alloc();
  count_ = other.count_;
  kind_ = other.kind_;
  extents_ = other.extents_;
  if (count_) std::memcpy(rects_, other.rects_, count_ * sizeof(RegionRect));
  return *this;
}

bool Region::Reserve(std::uint32_t capacity) {
  // realloc with a size of 0 may free the block and return null, so one rectangle is the least
  // asked for.
  if (capacity == 0) capacity = 1;
  void* grown = std::realloc(rects_, capacity * sizeof(RegionRect));
  // A failed realloc leaves the old block valid, so rects_ and capacity_ still belong together.
  if (grown == nullptr) return false;
  rects_ = static_cast<RegionRect*>(grown);
  capacity_ = capacity;
  return true;
}

void Region::SetRect(float x1, float y1, float x2, float y2) {
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  if (x1 == x2 || y1 == y2) {
    count_ = 0;
    extents_ = {0, 0, 0, 0};
    kind_ = kEmpty;
    return;
  }
  // A region made with no room gets room for its one rectangle here.
  if (capacity_ == 0 && !Reserve(2)) throw std::bad_alloc();
  rects_[0] = {x1, y1, x2, y2};
  extents_ = rects_[0];
  count_ = 1;
  kind_ = kSimple;
}

Region& Region::UnionRect(const RegionRect& in) {
  RegionRect r = in;
  if (r.x2 < r.x1) std::swap(r.x1, r.x2);
  if (r.y2 < r.y1) std::swap(r.y1, r.y2);
  if (r.x1 == r.x2 || r.y1 == r.y2) return *this;
  const RegionRect& e = extents_;
  if (count_ == 0) {
    SetRect(r.x1, r.y1, r.x2, r.y2);
    return *this;
  }
  // Only a lone rectangle fills its extents. With more, the extents may contain gaps that the new
  // rectangle would fill.
  if (count_ == 1 && r.x1 >= e.x1 && r.y1 >= e.y1 && r.x2 <= e.x2 && r.y2 <= e.y2) return *this;
  if (r.x1 <= e.x1 && r.y1 <= e.y1 && r.x2 >= e.x2 && r.y2 >= e.y2) {
    SetRect(r.x1, r.y1, r.x2, r.y2);
    return *this;
  }

  // Cut the area into strips at every top and bottom edge, take the spans
  // of each strip, and merge touching strips whose spans are the same.
  std::vector<RegionRect> all(rects_, rects_ + count_);
  all.push_back(r);
  std::vector<float> edges;
  for (const RegionRect& a : all) edges.push_back(a.y1), edges.push_back(a.y2);
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::vector<RegionRect> out;
  std::size_t lastBand = 0;
  std::vector<Span> lastSpans;
  for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
    const float top = edges[i], bottom = edges[i + 1];
    std::vector<Span> spans = SpansIn(all, top, bottom);
    // An uncovered strip is a gap, and forgetting the last spans keeps bands on either side of it
    // apart.
    if (spans.empty()) {
      lastSpans.clear();
      continue;
    }
    if (!lastSpans.empty() && spans == lastSpans && out[lastBand].y2 == top) {
      // Every rectangle from lastBand on belongs to the last band, so they all grow down together.
      for (std::size_t k = lastBand; k < out.size(); ++k) out[k].y2 = bottom;
      continue;
    }
    lastBand = out.size();
    for (const Span& s : spans) out.push_back({s.x1, top, s.x2, bottom});
    lastSpans = std::move(spans);
  }

  // Room as the band operation sizes it: twice the old count, doubled while
  // full, trimmed when less than half is used.
  const std::uint32_t count = static_cast<std::uint32_t>(out.size());
  // Going from 1 to 3 rectangles, the capacity runs 2, 4, 8; then 3 is less than half of 8 and it
  // is trimmed to 3.
  std::uint32_t capacity = 2 * std::max(count_, 1u);
  while (count >= capacity - 1) capacity *= 2;
  if (count >= 3 && count < capacity / 2) capacity = count;
  auto* rects = static_cast<RegionRect*>(std::malloc(capacity * sizeof(RegionRect)));
  if (rects == nullptr) throw std::bad_alloc();
  std::memcpy(rects, out.data(), count * sizeof(RegionRect));
  std::free(rects_);
  rects_ = rects;
  capacity_ = capacity;
  count_ = count;
  // Here e still refers to extents_, so all four values are worked out from the old box before the
  // assignment stores them.
  extents_ = {std::min(e.x1, r.x1), std::min(e.y1, r.y1), std::max(e.x2, r.x2), std::max(e.y2, r.y2)};
  kind_ = count > 1 ? kComplex : (count == 1 ? kSimple : kEmpty);
  return *this;
}

}  // namespace qd::ui
