#pragma once

#include <cstddef>

#include "d3d9/Rasterizer.h"

namespace d3d9::raster {

// The monitor's guides are batches of rectangles in one colour each (masks,
// lines), blended over the picture. When every pair of triangles of a draw
// is such a rectangle and the plan reads nothing but the diffuse colour, the
// colour a pixel gets depends only on what the pixel held, channel by
// channel: the draw is done through a table of the 256 answers per channel,
// taken from the rasteriser itself on a probe row, so the bytes are exactly
// those `DrawTriangles` writes. Answers false, drawing nothing, when the draw
// is not of that kind (the caller then draws it as triangles).
bool DrawFlatRectangles(const DrawCall& call, const RasterVertex* vertices, std::size_t triangleCount);

}  // namespace d3d9::raster
