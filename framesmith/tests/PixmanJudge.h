#pragma once

#include <pixman.h>

#include <cmath>
#include <cstdint>
#include <vector>

// pixman's bilinear composite of an opaque BGRA picture through a motion
// (the inverse of anchor to position, scale and a clockwise turn in square
// units) over a destination picture, both `width` x `height`, rows packed.
namespace framesmith_test {

inline void PixmanMotionOver(std::vector<std::uint32_t>& source, std::vector<std::uint32_t>& destination,
                             int width, int height, double anchorX, double anchorY, double positionX,
                             double positionY, double scaleX, double scaleY, double degrees, double aspect) {
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, source.data(), width * 4);
  pixman_image_t* dst =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, destination.data(), width * 4);
  const double t = degrees * M_PI / 180.0, c = std::cos(t), s = std::sin(t);
  const double ax = anchorX * width, ay = anchorY * height, px = positionX * width, py = positionY * height;
  const double a = c / scaleX, b = s / (scaleX * aspect), d = -s * aspect / scaleY, e = c / scaleY;
  pixman_transform_t m;
  pixman_transform_init_identity(&m);
  m.matrix[0][0] = pixman_double_to_fixed(a);
  m.matrix[0][1] = pixman_double_to_fixed(b);
  m.matrix[0][2] = pixman_double_to_fixed(ax - a * px - b * py);
  m.matrix[1][0] = pixman_double_to_fixed(d);
  m.matrix[1][1] = pixman_double_to_fixed(e);
  m.matrix[1][2] = pixman_double_to_fixed(ay - d * px - e * py);
  pixman_image_set_transform(src, &m);
  pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  pixman_image_set_repeat(src, PIXMAN_REPEAT_NONE);
  pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, width, height);
  pixman_image_unref(src);
  pixman_image_unref(dst);
}

}  // namespace framesmith_test
