// The 12- and 36-point inverse MDCTs: pre-sums of neighbouring inputs, a
// three- or nine-point kernel on the even and the odd sums, and output
// factors that fold in the window-free scale 2/N. Intermediates are doubles;
// each output is rounded to single precision once. The constants are single-
// precision values.

#include "simd/mdct/MdctDirect.h"

namespace simd::mdct {
namespace {

// Twelve points.
constexpr float kC = 0.8660254f;
constexpr float kD12[3] = {0.5176381f, 0.70710677f, 1.9318516f};
constexpr float kA12[3] = {0.638442f, 0.217761f, 0.13689f};
constexpr float kB12[3] = {0.084052f, 0.090199f, 0.105039f};

// Thirty-six points: Cm = 2 cos(10 m degrees), C3 = sqrt(3).
constexpr float kC1 = 1.9696155f, kC2 = 1.8793852f, kC3 = 1.7320508f, kC4 = 1.5320889f, kC5 = 1.2855753f,
                kC7 = 0.6840403f, kC8 = 0.34729636f;
constexpr float kD36[9] = {0.5019099f, 0.517638f,  0.55168897f, 0.61038727f, 0.70710677f,
                           0.8717234f, 1.1831008f, 1.9318516f,  5.7368565f};
constexpr float kA36[9] = {0.318411f, 0.106407f, 0.06417f,  0.046188f, 0.072587f,
                           0.030079f, 0.025849f, 0.022815f, 0.020558f};
constexpr float kB36[9] = {-0.013902f, -0.014009f, -0.014226f, -0.014563f, -0.030066f,
                           -0.015658f, -0.016468f, -0.017507f, -0.018838f};

// E_0 = x0, E_k = x(2k-1) + x(2k); O_0 = x0 + x1, O_k = x(2k-2) + ... + x(2k+1).
template <int kCount>
void PreSums(const float* x, double* e, double* o) {
  e[0] = x[0];
  o[0] = double{x[0]} + x[1];
  for (int k = 1; k < kCount; ++k) {
    e[k] = double{x[2 * k - 1]} + x[2 * k];
    o[k] = double{x[2 * k - 2]} + x[2 * k - 1] + x[2 * k] + x[2 * k + 1];
  }
}

void Kernel3(const double* v, double* k) {
  k[0] = v[0] + 0.5 * v[2] + double{kC} * v[1];
  k[1] = v[0] - v[2];
  k[2] = v[0] + 0.5 * v[2] - double{kC} * v[1];
}

void Kernel9(const double* v, double* k) {
  const double c1 = kC1, c2 = kC2, c3 = kC3, c4 = kC4, c5 = kC5, c7 = kC7, c8 = kC8;
  const double g[4] = {2 * v[0] + v[6] + c2 * v[2] + c4 * v[4] + c8 * v[8],
                       2 * v[0] + v[2] - v[4] - 2 * v[6] - v[8],
                       2 * v[0] + v[6] - c8 * v[2] - c2 * v[4] + c4 * v[8],
                       2 * v[0] + v[6] - c4 * v[2] + c8 * v[4] - c2 * v[8]};
  const double h[4] = {c1 * v[1] + c5 * v[5] + c7 * v[7] + c3 * v[3], c3 * (v[1] - v[5] - v[7]),
                       c5 * v[1] - c7 * v[5] + c1 * v[7] - c3 * v[3],
                       c7 * v[1] + c1 * v[5] - c5 * v[7] - c3 * v[3]};
  for (int j = 0; j < 4; ++j) {
    k[j] = g[j] + h[j];
    k[8 - j] = g[j] - h[j];
  }
  k[4] = v[0] - v[2] + v[4] - v[6] + v[8];
}

}  // namespace

void Inverse12(const float* x, float* y) {
  double e[3], o[3], ke[3], ko[3];
  PreSums<3>(x, e, o);
  Kernel3(e, ke);
  Kernel3(o, ko);
  for (int j = 0; j < 3; ++j) {
    const double oj = ko[j] * kD12[j];
    const auto first = static_cast<float>(kA12[j] * (ke[j] - oj));
    const auto second = static_cast<float>(-(kB12[j] * (ke[j] + oj)));
    y[2 - j] = first;
    y[3 + j] = -first;
    y[8 - j] = second;
    y[9 + j] = second;
  }
}

void Inverse36(const float* x, float* y) {
  double e[9], o[9], ke[9], ko[9];
  PreSums<9>(x, e, o);
  Kernel9(e, ke);
  Kernel9(o, ko);
  for (int j = 0; j < 9; ++j) {
    const double oj = ko[j] * kD36[j];
    const auto first = static_cast<float>(kA36[j] * (ke[j] - oj));
    const auto second = static_cast<float>(kB36[j] * (ke[j] + oj));
    y[8 - j] = first;
    y[9 + j] = -first;
    y[26 - j] = second;
    y[27 + j] = second;
  }
}

}  // namespace simd::mdct
