#include "Stillmill/ColourRows.h"

#include <cmath>

namespace stillmill {

namespace {

constexpr int kShift = 16;
constexpr int kHalf = 1 << (kShift - 1);

int Fixed(double v) { return static_cast<int>(std::lround(v * (1 << kShift))); }

// Factors from YUV (offsets removed) to RGB, and from RGB to YUV.
struct Factors {
  int y, rv, gu, gv, bu;       // to RGB
  int yr, yg, yb;              // to Y
  int ur, ug, ub, vr, vg, vb;  // to U and V
};

Factors Make(double kr, double kb) {
  const double kg = 1.0 - kr - kb;
  const double c = 255.0 / 224.0;
  Factors f{};
  f.y = Fixed(255.0 / 219.0);
  f.rv = Fixed(c * 2 * (1 - kr));
  f.bu = Fixed(c * 2 * (1 - kb));
  f.gu = Fixed(c * 2 * (1 - kb) * kb / kg);
  f.gv = Fixed(c * 2 * (1 - kr) * kr / kg);
  const double ys = 219.0 / 255.0, cs = 224.0 / 255.0;
  f.yr = Fixed(ys * kr), f.yg = Fixed(ys * kg), f.yb = Fixed(ys * kb);
  // U = (B - Y) / (2 (1 - kb)), V = (R - Y) / (2 (1 - kr)), Y = kr R + kg G + kb B.
  const double u = cs / (2 * (1 - kb)), v = cs / (2 * (1 - kr));
  f.ur = Fixed(-kr * u), f.ug = Fixed(-kg * u), f.ub = Fixed((1 - kb) * u);
  f.vr = Fixed((1 - kr) * v), f.vg = Fixed(-kg * v), f.vb = Fixed(-kb * v);
  return f;
}

const Factors& Get(Matrix m) {
  static const Factors k601 = Make(0.299, 0.114), k709 = Make(0.2126, 0.0722);
  return m == Matrix::kRec709 ? k709 : k601;
}

inline std::uint8_t Clamp(int v) {
  v = (v + kHalf) >> kShift;
  return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

inline void ToBgra(const Factors& f, int y, int u, int v, std::uint8_t* out) {
  const int ys = f.y * (y - 16);
  u -= 128;
  v -= 128;
  out[0] = Clamp(ys + f.bu * u);
  out[1] = Clamp(ys - f.gu * u - f.gv * v);
  out[2] = Clamp(ys + f.rv * v);
}

}  // namespace

void Packed422ToBgra(const std::uint8_t* __restrict from, bool uFirst, std::uint8_t* __restrict to,
                     std::int32_t width, Matrix m, std::uint8_t alpha) {
  const Factors f = Get(m);
  const int y0 = uFirst ? 1 : 0, u0 = uFirst ? 0 : 1, y1 = uFirst ? 3 : 2, v0 = uFirst ? 2 : 3;
  const std::int32_t pairs = width / 2;
  for (std::int32_t i = 0; i < pairs; ++i) {
    const std::uint8_t* p = from + 4 * i;
    std::uint8_t* q = to + 8 * i;
    ToBgra(f, p[y0], p[u0], p[v0], q);
    ToBgra(f, p[y1], p[u0], p[v0], q + 4);
    q[3] = alpha;
    q[7] = alpha;
  }
  if (width % 2 != 0) {
    const std::uint8_t* p = from + 4 * pairs;
    ToBgra(f, p[y0], p[u0], p[v0], to + 8 * pairs);
    to[8 * pairs + 3] = alpha;
  }
}

void YuvaToBgra(const YuvaRow& from, std::uint8_t* to, std::int32_t width, Matrix m, bool opaque) {
  const Factors& f = Get(m);
  for (std::int32_t x = 0; x < width; ++x) {
    ToBgra(f, from.y[x], from.u[x], from.v[x], to + 4 * x);
    to[4 * x + 3] = opaque || from.a == nullptr ? 255 : from.a[x];
  }
}

void BgraToYuva(const std::uint8_t* from, const YuvaRow& to, std::int32_t width, Matrix m) {
  const Factors& f = Get(m);
  for (std::int32_t x = 0; x < width; ++x) {
    const int b = from[4 * x], g = from[4 * x + 1], r = from[4 * x + 2];
    to.y[x] = Clamp((16 << kShift) + f.yr * r + f.yg * g + f.yb * b);
    to.u[x] = Clamp((128 << kShift) + f.ur * r + f.ug * g + f.ub * b);
    to.v[x] = Clamp((128 << kShift) + f.vr * r + f.vg * g + f.vb * b);
    if (to.a != nullptr) to.a[x] = from[4 * x + 3];
  }
}

}  // namespace stillmill
