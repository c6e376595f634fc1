#pragma once

#include <cstdint>

#include "picture/Bitmap.h"

namespace qd::ctrl {

using qd::bitmap::bitmap_t;

// Draws an anti-aliased line from (x0, y0) to (x1, y1) into the first byte of
// each pixel, kept one pixel inside the picture's border. The intensity is
// `edge` at both ends and dips linearly to `middle` halfway along.
void DrawTrace(const bitmap_t& picture, float x0, float y0, float x1, float y1, int edge, int middle);

// Traces `count` samples (one every `byteStep` bytes) as levels, sample k at
// column xOf(k), each clamped to 1..254, joined to the pen's previous point
// with edge 255 and middle 95. The pen carries on where the trace ends.
struct TracePen {
  float x;
  int level;

  template <class XOf>
  void Trace(const bitmap_t& picture, const std::uint8_t* samples, std::uint32_t count,
             std::uint32_t byteStep, XOf xOf) {
    for (std::uint32_t k = 0; k < count; ++k) {
      const float nx = static_cast<float>(xOf(k));
      int v = samples[k * byteStep];
      v = v < 1 ? 1 : (v > 254 ? 254 : v);
      DrawTrace(picture, x, static_cast<float>(255 - level), nx, static_cast<float>(255 - v), 255, 95);
      x = nx;
      level = v;
    }
  }
};

}  // namespace qd::ctrl
