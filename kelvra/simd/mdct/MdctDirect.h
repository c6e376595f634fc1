#pragma once

// The straight-line inverse MDCTs of 12 and 36 points, shared by every
// processor level so that all give the same bits. Every input is read before
// the first output is written.

namespace simd::mdct {

void Inverse12(const float* x, float* y);
void Inverse36(const float* x, float* y);

}  // namespace simd::mdct
