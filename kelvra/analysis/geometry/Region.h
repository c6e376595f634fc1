#pragma once

#include <cstdint>

namespace qd::ui {

struct RegionRect {
  float x1, y1, x2, y2;
  bool operator==(const RegionRect&) const = default;
};

// An area made of non-overlapping rectangles in band form: sorted top to
// bottom, left to right inside a band, touching spans merged, equal touching
// bands merged. Union is its only combining operation.
class Region {
 public:
  enum Kind : std::int32_t { kEmpty = 0, kSimple = 1, kComplex = 2 };

  explicit Region(std::uint32_t capacity = 2);
  ~Region();
  Region(const Region& other);
  Region& operator=(const Region& other);

  // The region becomes the one rectangle (corners normalised), or empty when
  // it has no width or height.
  void SetRect(float x1, float y1, float x2, float y2);
  // Adds the rectangle to the area; an empty rectangle changes nothing. When
  // memory runs out the region is left as it was and std::bad_alloc thrown.
  Region& UnionRect(const RegionRect& r);

  std::uint32_t Capacity() const { return capacity_; }
  std::uint32_t Count() const { return count_; }
  const RegionRect& Extents() const { return extents_; }
  const RegionRect* Rects() const { return rects_; }
  Kind GetKind() const { return kind_; }

 private:
  bool Reserve(std::uint32_t capacity);

  std::uint32_t capacity_ = 0;
  std::uint32_t count_ = 0;
  RegionRect extents_{0, 0, 0, 0};
  RegionRect* rects_ = nullptr;
  Kind kind_ = kEmpty;
};

}  // namespace qd::ui
