#pragma once

#include <cstddef>
#include <cstdint>

#include "d3d9/Lanes.h"
#include "d3d9/ShadePlan.h"

namespace d3d9::raster {

// A vertex in screen space: pixel centres lie on whole coordinates.
struct RasterVertex {
  float x = 0, y = 0, z = 0;
  std::uint32_t diffuse = 0xFFFFFFFF;  // 0xAARRGGBB
  float tex[8][2] = {};
};

struct RasterTarget {
  std::uint8_t* pixels = nullptr;  // four bytes a pixel
  std::int32_t pitch = 0;
  std::int32_t width = 0, height = 0;
};

struct DepthTarget {
  float* depth = nullptr;
  std::int32_t pitch = 0;  // in floats
  std::int32_t width = 0, height = 0;
};

struct DrawCall {
  RasterTarget target;
  const DepthTarget* depth = nullptr;  // null: no depth test
  std::uint32_t depthFunc = 4;         // D3DCMP_LESSEQUAL
  bool depthWrite = true;
  std::int32_t clip[4] = {};  // left, top, right, bottom (exclusive) in target pixels
  const ShadePlan* plan = nullptr;
  const SamplerView* samplers = nullptr;
  OutputMode output;
  // Two triangles that split an axis-aligned rectangle with attributes that
  // vary linearly across it are filled as one rectangle.
  bool mergeRectangles = true;
  // Triangles dropped by their winding on the screen: 0 none, 1 clockwise,
  // 2 counter-clockwise.
  int cull = 0;
};

// Draws `triangleCount` triangles (three vertices each), in order. Large
// draws are split into row stripes over the stripe threads; the result does
// not depend on their number.
void DrawTriangles(const DrawCall& call, const RasterVertex* vertices, std::size_t triangleCount);

// Draws that write at least this many pixels without reading them write them
// past the caches: a picture larger than the processor's own cache leaves it
// on the way out anyway, and fetching each line before overwriting it would
// cost as much memory traffic as writing it, traffic that the threads of a
// striped draw share.
inline constexpr std::int64_t kStreamPixels = std::int64_t{1} << 18;

// Positions are snapped to 1/256 pixel; coordinates beyond this many pixels
// from the origin drop the triangle.
inline constexpr double kMaxCoordinate = 1048576.0;

}  // namespace d3d9::raster
