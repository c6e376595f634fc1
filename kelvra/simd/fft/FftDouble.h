#pragma once

// Complex values in double precision for the codelets and the level-0
// passes, which keep their intermediates wider than the single-precision
// data they read and store.

namespace simd::fft {

struct C {
  double re, im;
};
inline C operator+(C a, C b) { return {a.re + b.re, a.im + b.im}; }
inline C operator-(C a, C b) { return {a.re - b.re, a.im - b.im}; }
inline C operator*(C a, double s) { return {a.re * s, a.im * s}; }
// a times w: real part a.re w.re - a.im w.im, imaginary part a.re w.im + a.im w.re.
inline C Mul(C a, C w) { return {a.re * w.re - a.im * w.im, a.re * w.im + a.im * w.re}; }
inline C MinusI(C a) { return {a.im, -a.re}; }  // -i a
inline C PlusI(C a) { return {-a.im, a.re}; }   // +i a

}  // namespace simd::fft
