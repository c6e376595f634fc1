// Motion compensation of VideoDecoder: forms the prediction of a macroblock
// from the reference frames, adds the residual and writes the macroblock,
// one primitive call per component and direction.
#include <emmintrin.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <type_traits>

#include "mediafiles/mpeg/PrefetchAhead.h"
#include "mediafiles/mpeg/VideoDecoder.h"
#include "simd/mc/McFixedVectorInline.h"

namespace qd::mpeg {

namespace {

// Copies a square block of 4, 8 or 16 samples a side within one plane: rows
// of fixed width moved one at a time, far cheaper for blocks this small than
// a general copy that first works out how to move each row.
template <int Size>
inline void CopySquare(const std::uint8_t* src, int stride, std::uint8_t* dst) {
  for (int y = 0; y < Size; ++y) std::memcpy(dst + y * stride, src + y * stride, Size);
}

inline void CopySquare(const std::uint8_t* src, int stride, std::uint8_t* dst, int size) {
  if (size == 16)
    CopySquare<16>(src, stride, dst);
  else if (size == 8)
    CopySquare<8>(src, stride, dst);
  else if (size == 4)
    CopySquare<4>(src, stride, dst);
  else
    simd::Copy2D(src, stride, dst, stride, size, size);
}

// The kernel code (0 whole sample, 1 vertical half, 2 horizontal half, 3
// both) of a half-sample mode. The 8x8 luma and 4x4 chroma blocks of the
// half-size decode call the fixed-width vector kernels directly with it
// (every processor level gives their bytes): the checks and table look-ups
// of the general entry points cost as much as the work for blocks this small.
inline int HalfPelCode(simd::HalfPelMode half) { return static_cast<int>((half >> 2) & 3u); }

}  // namespace

// Positions are in half samples of the component at the given reduction
// shift: the component's own shift gives the position in the plane being
// written; one less gives the position at full size, whose lowest bit is a
// quarter sample of the reduced plane.
inline int VideoDecoder::PositionX(int v, int shift) const {
  int p = v + 2 * mbX_;
  // Negative vectors round toward zero when the component is subsampled.
  if (v < 0) p += (1 << shift) - 1;
  p = p < 0 ? 0 : (p > maxX_ ? maxX_ : p);
  return p >> shift;
}

inline int VideoDecoder::PositionY(int v, bool field, int shift) const {
  int p = v + (field ? mbY_ : 2 * mbY_);
  if (v < 0) p += (1 << shift) - 1;
  const int max = field ? maxFieldY_ : maxY_;
  p = p < 0 ? 0 : (p > max ? max : p);
  return p >> shift;
}

inline bool VideoDecoder::PredictReducedOneWay(int c, const std::uint8_t* ref, int step, int vx, int vy,
                                               bool field, const std::int16_t* residual, int residualStep,
                                               std::uint8_t* dst, TwoRef twoRef) {
  // A reduced plane needs quarter-sample positions that the primitives do
  // not offer; averaging the two nearest half-sample predictions comes close
  // and keeps reference pictures from drifting.
  const int px = PositionX(vx, shiftH_[c] - 1);
  const int py = PositionY(vy, field, shiftV_[c] - 1);
  const int qx = px & 1, qy = py & 1;
  if (!qx && !qy) return false;
  const int ax = px >> 1, ay = py >> 1, bx = ax + qx, by = ay + qy;
  const std::uint8_t* srcA = ref + (ay >> 1) * step + (ax >> 1);
  const std::uint8_t* srcB = ref + (by >> 1) * step + (bx >> 1);
  const simd::HalfPelMode halfA = static_cast<simd::HalfPelMode>(((ax & 1) << 3) | ((ay & 1) << 2));
  const simd::HalfPelMode halfB = static_cast<simd::HalfPelMode>(((bx & 1) << 3) | ((by & 1) << 2));
  twoRef(srcA, step, halfA, srcB, step, halfB, residual, residualStep, dst, step, 0);
  return true;
}

bool VideoDecoder::PredictMacroblock(int type) {
  if (fieldPicture_)
    return halfSizeField_ ? PredictFieldPicture<true>(type) : PredictFieldPicture<false>(type);
  if (!CanPredict(type)) return false;
  if (fullHeight_) return PredictFullHeight(type);
  const int motion = (type >> kMotionTypeShift) & 3;
  if (!(type & (kForward | kBackward))) {
    // A P macroblock without motion: forward prediction with a zero vector.
    ResetMotionPredictors();
    std::memset(vector_, 0, sizeof vector_);
    PredictFrame(kForward);
    return true;
  }
  switch (motion) {
    case 1:
      PredictField(type);
      break;
    case 2:
      PredictFrame(type);
      break;
    case 3:
      // Dual prime predicts forward only; in any other macroblock it stands
      // for nothing, and nothing is written.
      if ((type & kForward) && !(type & kBackward)) PredictDualPrimeFrame();
      break;
    default:
      break;
  }
  return true;
}

void VideoDecoder::PredictFrame(int type) {
  const bool fw = (type & kForward) != 0;
  const bool bw = (type & kBackward) != 0;
  if (!reduced_[0] && !reduced_[1] && !reduced_[2]) {
    PredictFrameFullSize(fw, bw);
    return;
  }
  if (reduced_[0] && reduced_[1] && reduced_[2] && stride_[1] == stride_[2]) {
    PredictFrameHalfSize(fw, bw);
    return;
  }
  PredictFrameMixed(fw, bw);
}

// Frame prediction with some components reduced and others not, plane by
// plane. Apart from the two common cases above, so that they are reached
// without this loop's set-up.
void VideoDecoder::PredictFrameMixed(bool fw, bool bw) {
  for (int c = 0; c < 3; ++c) {
    const int stride = stride_[c];
    std::uint8_t* dst = current_[c] + (mbX_ >> shiftH_[c]);
    if (reduced_[c] && fw != bw) {
      const int s = fw ? 0 : 1;
      if (PredictReducedOneWay(c, fw ? forward_[c] : backward_[c], stride, vector_[0][s][0], vector_[0][s][1],
                               false, residual_[c], 32, dst, frameTwo_[c]))
        continue;
    }
    const std::uint8_t* src[2] = {};
    simd::HalfPelMode half[2] = {};
    int n = 0;
    for (int s = 0; s < 2; ++s) {
      if (!(s == 0 ? fw : bw)) continue;
      const int px = PositionX(vector_[0][s][0], shiftH_[c]);
      const int py = PositionY(vector_[0][s][1], false, shiftV_[c]);
      src[n] = (s == 0 ? forward_[c] : backward_[c]) + (py >> 1) * stride + (px >> 1);
      half[n] = static_cast<simd::HalfPelMode>(((px & 1) << 3) | ((py & 1) << 2));
      ++n;
    }
    if (n == 2)
      frameTwo_[c](src[0], stride, half[0], src[1], stride, half[1], residual_[c], 32, dst, stride, 0);
    else
      frameOne_[c](src[0], stride, residual_[c], 32, dst, stride, half[0], 0);
  }
}

// Frame prediction at full size, the common case, with each direction's
// positions worked out once: luma at the vector, both chroma planes at half
// of it (rounded toward zero). At full size the prediction is formed alone
// (DecodeMacroblock adds the coded blocks' transforms to it afterwards), so
// the whole-block kernels without residual are called directly: one choice
// of kernels for the macroblock's one direction, or one for its luma and one
// for both chroma planes with two, where the general entry points would each
// choose again.
void VideoDecoder::PredictFrameFullSize(bool fw, bool bw) {
  struct Source {
    const std::uint8_t* planes[3];
    int luma, chroma;  // half-sample codes
  };
  if (!fw && !bw) return;
  Source sources[2];
  const int x = 2 * mbX_, y = 2 * mbY_;
  const auto place = [&](Source& source, int s) {
    const int vx = vector_[0][s][0], vy = vector_[0][s][1];
    std::uint8_t* const* ref = s == 0 ? forward_ : backward_;
    const int px = std::clamp(vx + x, 0, maxX_), py = std::clamp(vy + y, 0, maxY_);
    const int cx = std::clamp(vx + x + (vx < 0 ? 1 : 0), 0, maxX_) >> 1;
    const int cy = std::clamp(vy + y + (vy < 0 ? 1 : 0), 0, maxY_) >> 1;
    source.planes[0] = ref[0] + (py >> 1) * stride_[0] + (px >> 1);
    source.planes[1] = ref[1] + (cy >> 1) * stride_[1] + (cx >> 1);
    source.planes[2] = ref[2] + (cy >> 1) * stride_[2] + (cx >> 1);
    source.luma = ((px & 1) << 1) | (py & 1);
    source.chroma = ((cx & 1) << 1) | (cy & 1);
  };
  // The first direction is chosen by a select, and the second follows the
  // one test of both: testing each direction in turn would add a second
  // branch as hard to foresee in B pictures.
  place(sources[0], fw ? 0 : 1);
  std::uint8_t* const dstY = current_[0] + mbX_;
  std::uint8_t* const dstCb = current_[1] + (mbX_ >> 1);
  std::uint8_t* const dstCr = current_[2] + (mbX_ >> 1);
  const int strideY = stride_[0], strideCb = stride_[1], strideCr = stride_[2];
  const Source& f = sources[0];
  PrefetchAhead<16, 8>(f.planes[0], strideY, f.planes[1], f.planes[2], strideCb, mbX_);
  if (fw && bw) {
    place(sources[1], 1);
    const Source& b = sources[1];
    PrefetchAhead<16, 8>(b.planes[0], strideY, b.planes[1], b.planes[2], strideCb, mbX_);
    simd::mc::fixed::WithSelectors(
        f.luma, b.luma, [&](auto kf, auto kb) __attribute__((always_inline)) {
          simd::mc::fixed::TwoRefPrediction<16, decltype(kf)::value, decltype(kb)::value>(
              f.planes[0], strideY, b.planes[0], strideY, dstY, strideY);
        });
    simd::mc::fixed::WithSelectors(
        f.chroma, b.chroma, [&](auto kf, auto kb) __attribute__((always_inline)) {
          constexpr int kF = decltype(kf)::value, kB = decltype(kb)::value;
          simd::mc::fixed::TwoRefPrediction<8, kF, kB>(f.planes[1], strideCb, b.planes[1], strideCb, dstCb,
                                                       strideCb);
          simd::mc::fixed::TwoRefPrediction<8, kF, kB>(f.planes[2], strideCr, b.planes[2], strideCr, dstCr,
                                                       strideCr);
        });
    return;
  }
  simd::mc::fixed::WithSelectors(
      f.luma, f.chroma, [&](auto kl, auto kc) __attribute__((always_inline)) {
        constexpr int kL = decltype(kl)::value, kC = decltype(kc)::value;
        simd::mc::fixed::Prediction<16, kL>(f.planes[0], strideY, dstY, strideY);
        simd::mc::fixed::Prediction<8, kC>(f.planes[1], strideCb, dstCb, strideCb);
        simd::mc::fixed::Prediction<8, kC>(f.planes[2], strideCr, dstCr, strideCr);
      });
}

// Frame prediction at half size with 4:2:0 output, the same predictions as
// the general path above with the work shared: positions are worked out once
// for the luma plane and once for both chroma planes (which have the same
// shifts and rows), and the whole-block kernels are called directly, one
// kernel choice for both chroma planes. Every block adds its residual, which
// reads as zeros where nothing was coded: leaving it out there would take a
// test as hard to foresee as the coded block pattern.
void VideoDecoder::PredictFrameHalfSize(bool fw, bool bw) {
  const int lumaX = mbX_ >> 1, chromaX = mbX_ >> 2;
  std::uint8_t* const dstY = current_[0] + lumaX;
  std::uint8_t* const dstCb = current_[1] + chromaX;
  std::uint8_t* const dstCr = current_[2] + chromaX;
  const int strideY = stride_[0], strideC = stride_[1];

  if (fw != bw) {
    const int s = fw ? 0 : 1;
    std::uint8_t* const* ref = fw ? forward_ : backward_;
    const int vx = vector_[0][s][0], vy = vector_[0][s][1];
    // Positions in quarter samples of the reduced planes: for luma the half
    // samples at full size, for chroma half those (rounded toward zero).
    const int x = vx + 2 * mbX_, y = vy + 2 * mbY_;
    int lumaPX = x, lumaPY = y;
    int chromaPX = (x + (vx < 0 ? 1 : 0)) >> 1, chromaPY = (y + (vy < 0 ? 1 : 0)) >> 1;
    // Inside the limits the luma position needs no clamp, and neither does
    // the chroma one: the limits are even, so one past them halves to the
    // same position as the limit itself.
    if (static_cast<unsigned>(x) > static_cast<unsigned>(maxX_) ||
        static_cast<unsigned>(y) > static_cast<unsigned>(maxY_)) {
      lumaPX = std::clamp(x, 0, maxX_);
      lumaPY = std::clamp(y, 0, maxY_);
      chromaPX = std::clamp(x + (vx < 0 ? 1 : 0), 0, maxX_) >> 1;
      chromaPY = std::clamp(y + (vy < 0 ? 1 : 0), 0, maxY_) >> 1;
    }
    // Without a quarter bit the position is the half-sample one of the
    // plane's own shift; halving the quarter position gives it as long as
    // the clamp limits are whole samples of the plane (always true
    // vertically; horizontally for even picture widths).
    if ((maxX_ & 3) != 0) {
      if (!((lumaPX | lumaPY) & 1)) lumaPX = PositionX(vx, 1) << 1;
      if (!((chromaPX | chromaPY) & 1)) chromaPX = PositionX(vx, 2) << 1;
    }
    simd::mc::fixed::QuarterBlockAny<8>(lumaPX & 3, lumaPY & 3,
                                        ref[0] + (lumaPY >> 2) * strideY + (lumaPX >> 2), strideY,
                                        residual_[0], 32, dstY, strideY);
    const int offset = (chromaPY >> 2) * strideC + (chromaPX >> 2);
    const std::int16_t* const residualCb = residual_[1];
    const std::int16_t* const residualCr = residual_[2];
    // Both chroma planes have the same position: one choice of kernel.
    simd::mc::fixed::WithSelectors(
        chromaPX & 3, chromaPY & 3, [&](auto fx, auto fy) __attribute__((always_inline)) {
          constexpr int kFx = decltype(fx)::value, kFy = decltype(fy)::value;
          simd::mc::fixed::QuarterBlock<4, kFx, kFy>(ref[1] + offset, strideC, residualCb, 32, dstCb,
                                                     strideC);
          simd::mc::fixed::QuarterBlock<4, kFx, kFy>(ref[2] + offset, strideC, residualCr, 32, dstCr,
                                                     strideC);
        });
    return;
  }
  if (!fw) return;
  // Both directions at half-sample positions of each plane's own grid.
  int offsetY[2], offsetC[2], codeY[2], codeC[2];
  for (int s = 0; s < 2; ++s) {
    const int vx = vector_[0][s][0], vy = vector_[0][s][1];
    const int lx = PositionX(vx, 1), ly = PositionY(vy, false, 1);
    const int cx = PositionX(vx, 2), cy = PositionY(vy, false, 2);
    offsetY[s] = (ly >> 1) * strideY + (lx >> 1);
    offsetC[s] = (cy >> 1) * strideC + (cx >> 1);
    codeY[s] = ((lx & 1) << 1) | (ly & 1);
    codeC[s] = ((cx & 1) << 1) | (cy & 1);
  }
  simd::mc::fixed::TwoRefBlockAny<8>(codeY[0], codeY[1], forward_[0] + offsetY[0], backward_[0] + offsetY[1],
                                     strideY, residual_[0], 32, dstY, strideY);
  const std::int16_t* const residualCb = residual_[1];
  const std::int16_t* const residualCr = residual_[2];
  simd::mc::fixed::WithSelectors(
      codeC[0], codeC[1], [&](auto f, auto b) __attribute__((always_inline)) {
        constexpr int kF = decltype(f)::value, kB = decltype(b)::value;
        simd::mc::fixed::TwoRefBlock<4, kF, kB>(forward_[1] + offsetC[0], backward_[1] + offsetC[1], strideC,
                                                residualCb, 32, dstCb, strideC);
        simd::mc::fixed::TwoRefBlock<4, kF, kB>(forward_[2] + offsetC[0], backward_[2] + offsetC[1], strideC,
                                                residualCr, 32, dstCr, strideC);
      });
}

void VideoDecoder::PredictField(int type) {
  const bool fw = (type & kForward) != 0;
  const bool bw = (type & kBackward) != 0;
  if (reduced_[0] && reduced_[1] && reduced_[2] && stride_[1] == stride_[2]) {
    PredictFieldHalfSize(fw, bw);
    return;
  }
  if (fullSizeFrame_) {
    PredictFieldFullSize(fw, bw);
    return;
  }
  for (int c = 0; c < 3; ++c) {
    const int stride = stride_[c];
    if (reduced_[c]) {
      // At reduced height a row stands for one line of each field, so the
      // rows of the reference serve as field lines: the macroblock is the
      // average of the two field predictions, each taken from the whole
      // reference at field-line positions (with both directions, the first
      // field's vector of each).
      const int s = fw ? 0 : 1;
      const std::uint8_t* src[2];
      simd::HalfPelMode half[2];
      for (int f = 0; f < 2; ++f) {
        const int rs = (fw && bw) ? f : s;
        const int rf = (fw && bw) ? 0 : f;
        const int px = PositionX(vector_[rf][rs][0], shiftH_[c]);
        const int py = PositionY(vector_[rf][rs][1], true, shiftV_[c] - 1);
        src[f] = (rs == 0 ? forward_[c] : backward_[c]) + (py >> 1) * stride + (px >> 1);
        half[f] = static_cast<simd::HalfPelMode>(((px & 1) << 3) | ((py & 1) << 2));
      }
      std::uint8_t* const dst = current_[c] + (mbX_ >> shiftH_[c]);
      const int size = 16 >> shiftH_[c];
      if (size == 8)
        simd::mc::fixed::TwoRef8WideAny(8, HalfPelCode(half[0]), HalfPelCode(half[1]), src[0], stride, src[1],
                                        stride, residual_[c], 32, dst, stride);
      else if (size == 4)
        simd::mc::fixed::TwoRef4Wide(4, HalfPelCode(half[0]), HalfPelCode(half[1]), src[0], stride, src[1],
                                     stride, residual_[c], 32, dst, stride);
      else
        frameTwo_[c](src[0], stride, half[0], src[1], stride, half[1], residual_[c], 32, dst, stride, 0);
      continue;
    }
    for (int f = 0; f < 2; ++f) {
      std::uint8_t* dst = current_[c] + f * stride + (mbX_ >> shiftH_[c]);
      const std::uint8_t* src[2] = {};
      simd::HalfPelMode half[2] = {};
      int n = 0;
      for (int s = 0; s < 2; ++s) {
        if (!(s == 0 ? fw : bw)) continue;
        const std::uint8_t* ref = (s == 0 ? forward_[c] : backward_[c]) + fieldSelect_[f][s] * stride;
        const int px = PositionX(vector_[f][s][0], shiftH_[c]);
        const int py = PositionY(vector_[f][s][1], true, shiftV_[c]);
        src[n] = ref + (py >> 1) * 2 * stride + (px >> 1);
        half[n] = static_cast<simd::HalfPelMode>(((px & 1) << 3) | ((py & 1) << 2));
        ++n;
      }
      const std::int16_t* residual = residual_[c] + f * 16;
      if (n == 2)
        fieldTwo_[c](src[0], 2 * stride, half[0], src[1], 2 * stride, half[1], residual, 64, dst, 2 * stride,
                     0);
      else
        fieldOne_[c](src[0], 2 * stride, residual, 64, dst, 2 * stride, half[0], 0);
    }
  }
}

// The full-size branch of PredictField, in the manner of PredictFrameFullSize:
// each field's positions worked out once for luma and once for both chroma
// planes, and the kernels without residual inlined (the residual reads as
// zeros at full size), one choice of kernels for a field's one direction, or
// one for its luma and one for both chroma planes with two, where the general
// loop calls a primitive for each plane and field.
void VideoDecoder::PredictFieldFullSize(bool fw, bool bw) {
  const int strideY = stride_[0], strideCb = stride_[1], strideCr = stride_[2];
  namespace fixed = simd::mc::fixed;
  for (int f = 0; f < 2; ++f) {
    const std::uint8_t* srcY[2];
    const std::uint8_t* srcCb[2];
    const std::uint8_t* srcCr[2];
    int codeY[2], codeC[2];
    int n = 0;
    for (int s = 0; s < 2; ++s) {
      if (!(s ? bw : fw)) continue;
      std::uint8_t* const* ref = s ? backward_ : forward_;
      const int select = fieldSelect_[f][s];
      const int vx = vector_[f][s][0], vy = vector_[f][s][1];
      const int px = PositionX(vx, 0), py = PositionY(vy, true, 0);
      const int cx = PositionX(vx, 1), cy = PositionY(vy, true, 1);
      srcY[n] = ref[0] + select * strideY + (py >> 1) * 2 * strideY + (px >> 1);
      srcCb[n] = ref[1] + select * strideCb + (cy >> 1) * 2 * strideCb + (cx >> 1);
      srcCr[n] = ref[2] + select * strideCr + (cy >> 1) * 2 * strideCr + (cx >> 1);
      codeY[n] = ((px & 1) << 1) | (py & 1);
      codeC[n] = ((cx & 1) << 1) | (cy & 1);
      PrefetchAhead<8, 4>(srcY[n], 2 * strideY, srcCb[n], srcCr[n], 2 * strideCb, mbX_);
      ++n;
    }
    std::uint8_t* const dstY = current_[0] + f * strideY + mbX_;
    std::uint8_t* const dstCb = current_[1] + f * strideCb + (mbX_ >> 1);
    std::uint8_t* const dstCr = current_[2] + f * strideCr + (mbX_ >> 1);
    if (n == 2) {
      fixed::WithSelectors(
          codeY[0], codeY[1], [&](auto a, auto b) __attribute__((always_inline)) {
            fixed::TwoRefPrediction<16, decltype(a)::value, decltype(b)::value, 8>(
                srcY[0], 2 * strideY, srcY[1], 2 * strideY, dstY, 2 * strideY);
          });
      fixed::WithSelectors(
          codeC[0], codeC[1], [&](auto a, auto b) __attribute__((always_inline)) {
            constexpr int kA = decltype(a)::value, kB = decltype(b)::value;
            fixed::TwoRefPrediction<8, kA, kB, 4>(srcCb[0], 2 * strideCb, srcCb[1], 2 * strideCb, dstCb,
                                                  2 * strideCb);
            fixed::TwoRefPrediction<8, kA, kB, 4>(srcCr[0], 2 * strideCr, srcCr[1], 2 * strideCr, dstCr,
                                                  2 * strideCr);
          });
      continue;
    }
    fixed::WithSelectors(
        codeY[0], codeC[0], [&](auto l, auto c) __attribute__((always_inline)) {
          constexpr int kL = decltype(l)::value, kC = decltype(c)::value;
          fixed::Prediction<16, kL, 8>(srcY[0], 2 * strideY, dstY, 2 * strideY);
          fixed::Prediction<8, kC, 4>(srcCb[0], 2 * strideCb, dstCb, 2 * strideCb);
          fixed::Prediction<8, kC, 4>(srcCr[0], 2 * strideCr, dstCr, 2 * strideCr);
        });
  }
}

// The reduced branch of PredictField for 4:2:0 output at half size: the two
// field predictions' positions worked out once for luma and once for both
// chroma planes, each pair of blocks formed by one kernel.
void VideoDecoder::PredictFieldHalfSize(bool fw, bool bw) {
  const int strideY = stride_[0], strideC = stride_[1];
  const std::uint8_t* srcY[2];
  int offsetC[2], codeY[2], codeC[2];
  const std::uint8_t* const* refC[2];
  const int s = fw ? 0 : 1;
  for (int f = 0; f < 2; ++f) {
    const int rs = (fw && bw) ? f : s;
    const int rf = (fw && bw) ? 0 : f;
    const int vx = vector_[rf][rs][0], vy = vector_[rf][rs][1];
    std::uint8_t* const* ref = rs == 0 ? forward_ : backward_;
    const int lx = PositionX(vx, 1), ly = PositionY(vy, true, 0);
    const int cx = PositionX(vx, 2), cy = PositionY(vy, true, 1);
    srcY[f] = ref[0] + (ly >> 1) * strideY + (lx >> 1);
    codeY[f] = ((lx & 1) << 1) | (ly & 1);
    refC[f] = ref;
    offsetC[f] = (cy >> 1) * strideC + (cx >> 1);
    codeC[f] = ((cx & 1) << 1) | (cy & 1);
  }
  std::uint8_t* const dstY = current_[0] + (mbX_ >> 1);
  std::uint8_t* const dstCb = current_[1] + (mbX_ >> 2);
  std::uint8_t* const dstCr = current_[2] + (mbX_ >> 2);
  simd::mc::fixed::TwoRefBlockAny<8>(codeY[0], codeY[1], srcY[0], srcY[1], strideY, residual_[0], 32, dstY,
                                     strideY);
  const std::int16_t* const residualCb = residual_[1];
  const std::int16_t* const residualCr = residual_[2];
  simd::mc::fixed::WithSelectors(
      codeC[0], codeC[1], [&](auto a, auto b) __attribute__((always_inline)) {
        constexpr int kA = decltype(a)::value, kB = decltype(b)::value;
        simd::mc::fixed::TwoRefBlock<4, kA, kB>(refC[0][1] + offsetC[0], refC[1][1] + offsetC[1], strideC,
                                                residualCb, 32, dstCb, strideC);
        simd::mc::fixed::TwoRefBlock<4, kA, kB>(refC[0][2] + offsetC[0], refC[1][2] + offsetC[1], strideC,
                                                residualCr, 32, dstCr, strideC);
      });
}

void VideoDecoder::CopySkippedMacroblock() {
  for (int c = 0; c < 3; ++c) {
    const int x = mbX_ >> shiftH_[c];
    const std::uint8_t* src = forward_[c] + (mbY_ >> shiftV_[c]) * stride_[c] + x;
    if (shiftH_[c] == shiftV_[c])
      CopySquare(src, stride_[c], current_[c] + x, 16 >> shiftH_[c]);
    else
      simd::Copy2D(src, stride_[c], current_[c] + x, stride_[c], 16 >> shiftH_[c], 16 >> shiftV_[c]);
  }
}

}  // namespace qd::mpeg

namespace qd::mpeg {

namespace {

// The prediction of a width x rows block from one reference or the average
// of two, plus the residual (`residualStep` bytes a row), through the
// primitive of that shape.
void PredictBlock(int width, int rows, int count, const std::uint8_t* const* src,
                  const simd::HalfPelMode* half, int refStep, const std::int16_t* residual, int residualStep,
                  std::uint8_t* dst, int dstStep) {
  if (count == 1) {
    switch (width * 100 + rows) {
      case 1616:
        simd::MotionComp16x16(src[0], refStep, residual, residualStep, dst, dstStep, half[0], 0);
        break;
      case 1608:
        simd::MotionComp16x8(src[0], refStep, residual, residualStep, dst, dstStep, half[0], 0);
        break;
      case 816:
        simd::MotionComp8x16(src[0], refStep, residual, residualStep, dst, dstStep, half[0], 0);
        break;
      case 808:
        simd::MotionComp8x8(src[0], refStep, residual, residualStep, dst, dstStep, half[0], 0);
        break;
      case 804:
        simd::MotionComp8x4(src[0], refStep, residual, residualStep, dst, dstStep, half[0], 0);
        break;
      case 408:
        simd::MotionComp4x8(src[0], refStep, residual, residualStep, dst, dstStep, half[0], 0);
        break;
      case 404:
        simd::MotionComp4x4(src[0], refStep, residual, residualStep, dst, dstStep, half[0], 0);
        break;
      default:
        break;
    }
    return;
  }
  switch (width * 100 + rows) {
    case 1616:
      simd::MotionCompTwoRef16x16(src[0], refStep, half[0], src[1], refStep, half[1], residual, residualStep,
                                  dst, dstStep, 0);
      break;
    case 1608:
      simd::MotionCompTwoRef16x8(src[0], refStep, half[0], src[1], refStep, half[1], residual, residualStep,
                                 dst, dstStep, 0);
      break;
    case 816:
      simd::MotionCompTwoRef8x16(src[0], refStep, half[0], src[1], refStep, half[1], residual, residualStep,
                                 dst, dstStep, 0);
      break;
    case 808:
      simd::MotionCompTwoRef8x8(src[0], refStep, half[0], src[1], refStep, half[1], residual, residualStep,
                                dst, dstStep, 0);
      break;
    case 804:
      simd::MotionCompTwoRef8x4(src[0], refStep, half[0], src[1], refStep, half[1], residual, residualStep,
                                dst, dstStep, 0);
      break;
    case 408:
      simd::MotionCompTwoRef4x8(src[0], refStep, half[0], src[1], refStep, half[1], residual, residualStep,
                                dst, dstStep, 0);
      break;
    case 404:
      simd::MotionCompTwoRef4x4(src[0], refStep, half[0], src[1], refStep, half[1], residual, residualStep,
                                dst, dstStep, 0);
      break;
    default:
      break;
  }
}

}  // namespace

const VideoDecoder::FieldPlanes* VideoDecoder::FieldReference(int direction, int select) const {
  // The second field of a P frame takes the field of the other parity from
  // its own frame: the first field, decoded just before it.
  if (direction == 0 && pictureCodingType_ == 2 && secondField_ && select != parity_) return &fieldCurrent_;
  return direction == 0 ? &fieldForward_ : &fieldBackward_;
}

template <bool HalfSize>
bool VideoDecoder::PredictFieldPicture(int type) {
  const auto blocks = [this](const FieldSource* sources, int count, const BlockPlace& place) {
    return HalfSize ? PredictHalfSizeFieldBlocks(sources, count, place)
                    : PredictFullSizeFieldBlocks(sources, count, place);
  };
  const bool fw = (type & kForward) != 0;
  const bool bw = (type & kBackward) != 0;
  FieldSource sources[2];
  if (!fw && !bw) {
    // A P macroblock without motion, or a skipped one: zero vector from the
    // field of the same parity.
    ResetMotionPredictors();
    sources[0] = {FieldReference(0, parity_), parity_, 0, 0};
    return blocks(sources, 1, {mbY_, 16, 0, -1});
  }
  const int motion = (type >> kMotionTypeShift) & 3;
  if (motion == 3 && (bw || pictureCodingType_ != 2)) return true;  // not dual prime: nothing to form
  if (motion == 3) {
    // Dual prime: the field of the same parity at the vector, averaged with
    // the other one at the vector derived from it, half a line nearer.
    const int vx = vector_[0][0][0], vy = vector_[0][0][1];
    sources[0] = {FieldReference(0, parity_), parity_, vx, vy};
    sources[1] = {FieldReference(0, 1 - parity_), 1 - parity_, ((vx + (vx > 0 ? 1 : 0)) >> 1) + dmvector_[0],
                  ((vy + (vy > 0 ? 1 : 0)) >> 1) + dmvector_[1] + (parity_ ? 1 : -1)};
    return blocks(sources, 2, {mbY_, 16, 0, -1});
  }
  // Field prediction (one vector a direction), or 16x8 (one for each half).
  const int halves = motion == 2 ? 2 : 1;
  for (int h = 0; h < halves; ++h) {
    int n = 0;
    for (int s = 0; s < 2; ++s) {
      if (!(s ? bw : fw)) continue;
      const int select = fieldSelect_[h][s];
      sources[n++] = {FieldReference(s, select), select, vector_[h][s][0], vector_[h][s][1]};
    }
    if (!blocks(sources, n, {mbY_ + h * 8, 16 / halves, h * 8, -1})) return false;
  }
  return true;
}

template bool VideoDecoder::PredictFieldPicture<false>(int type);
template bool VideoDecoder::PredictFieldPicture<true>(int type);

namespace {

// One prediction of a reduced field block, `width` wide and `rows` high, at
// quarter-sample fraction `fx` across and `fy` down, without residual, into
// rows of 16 bytes.
[[gnu::noinline]] void FormQuarterAcross(int width, int rows, int fx, int fy, const std::uint8_t* at,
                                         int step, std::uint8_t* to) {
  for (int r = 0; r < rows; r += width) {
    if (width == 8)
      simd::mc::fixed::QuarterBlockAny<8>(fx, fy, at + r * step, step, nullptr, 32, to + r * 16, 16);
    else
      simd::mc::fixed::QuarterBlockAny<4>(fx, fy, at + r * step, step, nullptr, 32, to + r * 16, 16);
  }
}

}  // namespace

bool VideoDecoder::PredictFieldBlocks(const FieldSource* sources, int count, const BlockPlace& place) {
  for (int i = 0; i < count; ++i) {
    if (sources[i].frame->planes[0] == nullptr) {
      referenceMissing_ = true;
      return false;
    }
  }
  // Positions in half lines of the lines predicted in (a field picture's
  // macroblock rows are its field's; a frame picture's field has half its
  // frame's lines); the block stays inside them.
  const int y = place.y;
  const int lines = place.lines;
  alignas(16) std::uint8_t formed[2][16 * 16];
  const int maxY = 2 * (mbHeight_ * (place.field < 0 ? 16 : 8) - lines);
  // The lines of one field of a frame picture's macroblock take every other
  // row of it and of its residual.
  const int every = place.field < 0 ? 1 : 2;
  for (int c = 0; c < 3; ++c) {
    const int sh = shiftH_[c], sv = fieldShiftV_[c];
    const std::uint8_t* src[2];
    simd::HalfPelMode half[2];
    int step[2];
    for (int i = 0; i < count; ++i) {
      const FieldSource& f = sources[i];
      const int px = PositionX(f.vx, sh);
      int py = f.vy + 2 * y;
      if (f.vy < 0) py += (1 << sv) - 1;
      py = std::clamp(py, 0, maxY) >> sv;
      step[i] = f.frame->step[c];
      src[i] = f.frame->planes[c] + f.select * f.frame->offset[c] + (py >> 1) * step[i] + (px >> 1);
      half[i] = static_cast<simd::HalfPelMode>(((px & 1) << 3) | ((py & 1) << 2));
    }
    const int top = (place.top >> sv) + std::max(place.field, 0);
    const int width = 16 >> sh, rows = lines >> sv;
    const std::int16_t* residual = residual_[c] + top * 16;
    const int residualStep = 32 * every, dstStep = stride_[c] * every;
    std::uint8_t* dst = current_[c] + top * stride_[c] + (mbX_ >> sh);
    if (count == 1 && reduced_[c]) {
      // A reduced component is reduced in width only: one prediction is
      // placed to the quarter sample across (the half sample of the full-size
      // plane), in squares of its width.
      const FieldSource& f = sources[0];
      const int qx = PositionX(f.vx, sh - 1);
      const int fy = (static_cast<int>(half[0]) >> 1) & 2;
      const std::uint8_t* at = src[0] - (PositionX(f.vx, sh) >> 1) + (qx >> 2);
      // One choice of kernel for all the squares.
      const auto squares = [&](auto size) __attribute__((always_inline)) {
        constexpr int kWidth = decltype(size)::value;
        simd::mc::fixed::WithSelectors(
            qx & 3, fy, [&](auto x, auto y) __attribute__((always_inline)) {
              for (int r = 0; r < rows; r += kWidth)
                simd::mc::fixed::QuarterBlock<kWidth, decltype(x)::value, decltype(y)::value>(
                    at + r * step[0], step[0], residual + r * 16 * every, residualStep, dst + r * dstStep,
                    dstStep);
            });
      };
      if (width == 8)
        squares(std::integral_constant<int, 8>{});
      else
        squares(std::integral_constant<int, 4>{});
      continue;
    }
    if (count == 2 && (step[0] != step[1] || (fullHeight_ && reduced_[c]))) {
      // One field from a frame's field lines, the other from rows that stand
      // for both (a frame decoded as a frame picture), or a frame picture's
      // two predictions, which field pictures then predict from: each is
      // formed alone, as above, and the two are averaged with the residual
      // added.
      for (int i = 0; i < 2; ++i) {
        const int qx = PositionX(sources[i].vx, sh - 1);
        FormQuarterAcross(width, rows, qx & 3, (static_cast<int>(half[i]) >> 1) & 2,
                          src[i] - (PositionX(sources[i].vx, sh) >> 1) + (qx >> 2), step[i], formed[i]);
        src[i] = formed[i];
        half[i] = simd::HalfPelMode{};
      }
      step[0] = 16;
    }
    PredictBlock(width, rows, count, src, half, step[0], residual, residualStep, dst, dstStep);
  }
  return true;
}

// PredictFieldBlocks for a field picture at half size with 4:2:0 output,
// the same predictions with the work shared: each source's position is
// worked out once for luma and once for both chroma planes (which have the
// same shifts and rows), and the whole-block kernels are called directly,
// one choice of kernel for the luma block's squares and one for both chroma
// planes'. One reference is placed to the quarter sample across, as there;
// two are averaged at half-sample positions, as the two-reference
// primitives there average them. Two references of which one lies in a
// frame's field lines and the other in its rows take the general path.
bool VideoDecoder::PredictHalfSizeFieldBlocks(const FieldSource* sources, int count,
                                              const BlockPlace& place) {
  const FieldPlanes& first = *sources[0].frame;
  if (first.planes[0] == nullptr || (count == 2 && sources[1].frame->planes[0] == nullptr)) {
    referenceMissing_ = true;
    return false;
  }
  if (count == 2 && sources[1].frame->step[0] != first.step[0]) return PredictFieldBlocks(sources, 2, place);
  // Luma keeps its lines (no vertical shift), chroma has half of them.
  const int y = place.y, lines = place.lines;
  const int maxY = 2 * (mbHeight_ * 16 - lines);
  const int topC = place.top >> 1;
  const int strideY = stride_[0], strideC = stride_[1];
  std::uint8_t* const dstY = current_[0] + place.top * strideY + (mbX_ >> 1);
  std::uint8_t* const dstCb = current_[1] + topC * strideC + (mbX_ >> 2);
  std::uint8_t* const dstCr = current_[2] + topC * strideC + (mbX_ >> 2);
  const std::int16_t* const residualY = residual_[0] + place.top * 16;
  const std::int16_t* const residualCb = residual_[1] + topC * 16;
  const std::int16_t* const residualCr = residual_[2] + topC * 16;
  // The first line of the source's field at the vector, in half lines of
  // luma and of chroma.
  const auto lumaY = [&](const FieldSource& f) { return std::clamp(f.vy + 2 * y, 0, maxY); };
  const auto chromaY = [&](const FieldSource& f) {
    return std::clamp(f.vy + 2 * y + (f.vy < 0 ? 1 : 0), 0, maxY) >> 1;
  };
  if (count == 1) {
    const FieldSource& f = sources[0];
    const int stepY = first.step[0], stepC = first.step[1];
    const int qx = PositionX(f.vx, 0), py = lumaY(f);
    const std::uint8_t* const atY =
        first.planes[0] + f.select * first.offset[0] + (py >> 1) * stepY + (qx >> 2);
    simd::mc::fixed::WithSelectors(
        qx & 3, (py & 1) << 1, [&](auto fx, auto fy) __attribute__((always_inline)) {
          constexpr int kFx = decltype(fx)::value, kFy = decltype(fy)::value;
          simd::mc::fixed::QuarterBlock<8, kFx, kFy>(atY, stepY, residualY, 32, dstY, strideY);
          if (lines == 16)
            simd::mc::fixed::QuarterBlock<8, kFx, kFy>(atY + 8 * stepY, stepY, residualY + 128, 32,
                                                       dstY + 8 * strideY, strideY);
        });
    const int qxC = PositionX(f.vx, 1), pyC = chromaY(f);
    const int offsetC = f.select * first.offset[1] + (pyC >> 1) * stepC + (qxC >> 2);
    const std::uint8_t* const atCb = first.planes[1] + offsetC;
    const std::uint8_t* const atCr = first.planes[2] + offsetC;
    simd::mc::fixed::WithSelectors(
        qxC & 3, (pyC & 1) << 1, [&](auto fx, auto fy) __attribute__((always_inline)) {
          constexpr int kFx = decltype(fx)::value, kFy = decltype(fy)::value;
          for (int r = 0; r < lines / 2; r += 4) {
            simd::mc::fixed::QuarterBlock<4, kFx, kFy>(atCb + r * stepC, stepC, residualCb + 16 * r, 32,
                                                       dstCb + r * strideC, strideC);
            simd::mc::fixed::QuarterBlock<4, kFx, kFy>(atCr + r * stepC, stepC, residualCr + 16 * r, 32,
                                                       dstCr + r * strideC, strideC);
          }
        });
    return true;
  }
  // Two references at half-sample positions of each plane's own grid.
  const std::uint8_t* srcY[2];
  const std::uint8_t* srcCb[2];
  const std::uint8_t* srcCr[2];
  int codeY[2], codeC[2];
  for (int i = 0; i < 2; ++i) {
    const FieldSource& f = sources[i];
    const FieldPlanes& p = *f.frame;
    const int px = PositionX(f.vx, 1), py = lumaY(f);
    const int cx = PositionX(f.vx, 2), cy = chromaY(f);
    srcY[i] = p.planes[0] + f.select * p.offset[0] + (py >> 1) * p.step[0] + (px >> 1);
    const int offsetC = f.select * p.offset[1] + (cy >> 1) * p.step[1] + (cx >> 1);
    srcCb[i] = p.planes[1] + offsetC;
    srcCr[i] = p.planes[2] + offsetC;
    codeY[i] = ((px & 1) << 1) | (py & 1);
    codeC[i] = ((cx & 1) << 1) | (cy & 1);
  }
  const int stepY = first.step[0], stepC = first.step[1];
  simd::mc::fixed::WithSelectors(
      codeY[0], codeY[1], [&](auto a, auto b) __attribute__((always_inline)) {
        constexpr int kA = decltype(a)::value, kB = decltype(b)::value;
        simd::mc::fixed::TwoRefBlock<8, kA, kB>(srcY[0], srcY[1], stepY, residualY, 32, dstY, strideY);
        if (lines == 16)
          simd::mc::fixed::TwoRefBlock<8, kA, kB>(srcY[0] + 8 * stepY, srcY[1] + 8 * stepY, stepY,
                                                  residualY + 128, 32, dstY + 8 * strideY, strideY);
      });
  simd::mc::fixed::WithSelectors(
      codeC[0], codeC[1], [&](auto a, auto b) __attribute__((always_inline)) {
        constexpr int kA = decltype(a)::value, kB = decltype(b)::value;
        for (int r = 0; r < lines / 2; r += 4) {
          simd::mc::fixed::TwoRefBlock<4, kA, kB>(srcCb[0] + r * stepC, srcCb[1] + r * stepC, stepC,
                                                  residualCb + 16 * r, 32, dstCb + r * strideC, strideC);
          simd::mc::fixed::TwoRefBlock<4, kA, kB>(srcCr[0] + r * stepC, srcCr[1] + r * stepC, stepC,
                                                  residualCr + 16 * r, 32, dstCr + r * strideC, strideC);
        }
      });
  return true;
}

// PredictFieldBlocks for a field picture at full size, the same predictions
// with the work shared: each source's position is worked out once for luma
// and once for both chroma planes, and the 8-wide kernels with residual are
// inlined, one choice of kernel for luma (its two halves across) and one for
// both chroma planes, where the general path works out every plane's
// position apart and calls a primitive, which chooses again, for each.
bool VideoDecoder::PredictFullSizeFieldBlocks(const FieldSource* sources, int count,
                                              const BlockPlace& place) {
  // Any reduced component (output other than full-size 4:2:0 without the
  // half-size path) takes the general path.
  if (reduced_[0] | reduced_[1] | reduced_[2]) return PredictFieldBlocks(sources, count, place);
  const FieldPlanes& first = *sources[0].frame;
  if (first.planes[0] == nullptr || (count == 2 && sources[1].frame->planes[0] == nullptr)) {
    referenceMissing_ = true;
    return false;
  }
  for (int i = 0; i < count; ++i) {
    const FieldPlanes& p = *sources[i].frame;
    if (p.step[0] != first.step[0] || p.step[1] != first.step[1] || p.step[2] != first.step[1])
      return PredictFieldBlocks(sources, count, place);
  }
  const int y = place.y, lines = place.lines;
  const int maxY = 2 * (mbHeight_ * 16 - lines);
  const int topC = place.top >> 1;
  const int strideY = stride_[0], strideCb = stride_[1], strideCr = stride_[2];
  std::uint8_t* const dstY = current_[0] + place.top * strideY + mbX_;
  std::uint8_t* const dstCb = current_[1] + topC * strideCb + (mbX_ >> 1);
  std::uint8_t* const dstCr = current_[2] + topC * strideCr + (mbX_ >> 1);
  const std::int16_t* const residualY = residual_[0] + place.top * 16;
  const std::int16_t* const residualCb = residual_[1] + topC * 16;
  const std::int16_t* const residualCr = residual_[2] + topC * 16;
  const int stepY = first.step[0], stepC = first.step[1];
  const int rowsC = lines >> 1;
  // Each source's planes at its vector, and its half-sample codes.
  const std::uint8_t* srcY[2];
  const std::uint8_t* srcCb[2];
  const std::uint8_t* srcCr[2];
  int codeY[2], codeC[2];
  for (int i = 0; i < count; ++i) {
    const FieldSource& f = sources[i];
    const FieldPlanes& p = *f.frame;
    const int px = PositionX(f.vx, 0), py = std::clamp(f.vy + 2 * y, 0, maxY);
    const int cx = PositionX(f.vx, 1), cy = std::clamp(f.vy + 2 * y + (f.vy < 0 ? 1 : 0), 0, maxY) >> 1;
    srcY[i] = p.planes[0] + f.select * p.offset[0] + (py >> 1) * stepY + (px >> 1);
    srcCb[i] = p.planes[1] + f.select * p.offset[1] + (cy >> 1) * stepC + (cx >> 1);
    srcCr[i] = p.planes[2] + f.select * p.offset[2] + (cy >> 1) * stepC + (cx >> 1);
    codeY[i] = ((px & 1) << 1) | (py & 1);
    codeC[i] = ((cx & 1) << 1) | (cy & 1);
    PrefetchAhead<16, 8>(srcY[i], stepY, srcCb[i], srcCr[i], stepC, mbX_);
  }
  namespace fixed = simd::mc::fixed;
  if (count == 1) {
    fixed::WithSelectors(
        codeY[0], codeC[0], [&](auto l, auto c) __attribute__((always_inline)) {
          constexpr int kL = decltype(l)::value, kC = decltype(c)::value;
          fixed::OneRef8Wide<kL>(lines, srcY[0], stepY, residualY, 32, dstY, strideY);
          fixed::OneRef8Wide<kL>(lines, srcY[0] + 8, stepY, residualY + 8, 32, dstY + 8, strideY);
          fixed::OneRef8Wide<kC>(rowsC, srcCb[0], stepC, residualCb, 32, dstCb, strideCb);
          fixed::OneRef8Wide<kC>(rowsC, srcCr[0], stepC, residualCr, 32, dstCr, strideCr);
        });
    return true;
  }
  fixed::WithSelectors(
      codeY[0], codeY[1], [&](auto a, auto b) __attribute__((always_inline)) {
        constexpr int kA = decltype(a)::value, kB = decltype(b)::value;
        fixed::TwoRef8Wide<kA, kB>(lines, srcY[0], stepY, srcY[1], stepY, residualY, 32, dstY, strideY);
        fixed::TwoRef8Wide<kA, kB>(lines, srcY[0] + 8, stepY, srcY[1] + 8, stepY, residualY + 8, 32, dstY + 8,
                                   strideY);
      });
  fixed::WithSelectors(
      codeC[0], codeC[1], [&](auto a, auto b) __attribute__((always_inline)) {
        constexpr int kA = decltype(a)::value, kB = decltype(b)::value;
        fixed::TwoRef8Wide<kA, kB>(rowsC, srcCb[0], stepC, srcCb[1], stepC, residualCb, 32, dstCb, strideCb);
        fixed::TwoRef8Wide<kA, kB>(rowsC, srcCr[0], stepC, srcCr[1], stepC, residualCr, 32, dstCr, strideCr);
      });
  return true;
}

bool VideoDecoder::PredictFullHeight(int type) {
  const bool fw = (type & kForward) != 0;
  const bool bw = (type & kBackward) != 0;
  const FieldPlanes* frames[2] = {&frameForward_, &frameBackward_};
  const FieldPlanes* fields[2] = {&fieldForward_, &fieldBackward_};
  const int motion = (type >> kMotionTypeShift) & 3;
  FieldSource sources[2];
  if (!fw && !bw) {
    // A P macroblock without motion: the same place of the reference.
    ResetMotionPredictors();
    sources[0] = {frames[0], 0, 0, 0};
    return PredictFieldBlocks(sources, 1, {mbY_, 16, 0, -1});
  }
  if (motion == 2) {
    int n = 0;
    for (int s = 0; s < 2; ++s)
      if (s ? bw : fw) sources[n++] = {frames[s], 0, vector_[0][s][0], vector_[0][s][1]};
    return PredictFieldBlocks(sources, n, {mbY_, 16, 0, -1});
  }
  // The macroblock's fields, each 8 lines of its field from the field it
  // selects (dual prime: both of the forward reference's, as in
  // PredictDualPrimeFrame).
  if (motion == 3 && (bw || !fw)) return true;
  const int vx = vector_[0][0][0], vy = vector_[0][0][1];
  for (int f = 0; f < 2; ++f) {
    int n = 0;
    if (motion == 3) {
      const int m = (f == 0) == (topFieldFirst_ != 0) ? 1 : 3;
      sources[n++] = {fields[0], f, vx, vy};
      sources[n++] = {fields[0], 1 - f, ((vx * m + (vx * m > 0 ? 1 : 0)) >> 1) + dmvector_[0],
                      ((vy * m + (vy * m > 0 ? 1 : 0)) >> 1) + (f == 0 ? -1 : 1) + dmvector_[1]};
    } else {
      for (int s = 0; s < 2; ++s)
        if (s ? bw : fw) sources[n++] = {fields[s], fieldSelect_[f][s], vector_[f][s][0], vector_[f][s][1]};
    }
    if (!PredictFieldBlocks(sources, n, {mbY_ / 2, 8, 0, f})) return false;
  }
  return true;
}

void VideoDecoder::ResolveFieldRows() {
  const int to = std::min(blendTo_, mbWidth_ * 16);
  if (to <= blendFrom_ || fieldFrame_ == nullptr) return;
  // Without the other field's lines (its picture was lost) the field's own
  // lines stand alone, as for a first field.
  // A frame picture has both.
  const bool average =
      fullHeight_ || (secondField_ && (fieldFrame_->fieldLinesHeld & (1 << (1 - parity_))) != 0);
  // The rows of the planes the macroblock row covers: one per line of a
  // field's macroblock row, one per line pair of a frame's.
  const int y = fieldPicture_ ? mbY_ : mbY_ / 2;
  const int rows = fieldPicture_ ? 16 : 8;
  for (int c = 0; c < 3; ++c) {
    if (!reduced_[c]) continue;
    const int sh = shiftH_[c], sv = fieldShiftV_[c];
    const int x0 = blendFrom_ >> sh, x1 = to >> sh;
    const int rowBytes = fieldFrame_->bitmap.rowBytes[c];
    std::uint8_t* row = fieldFrame_->bitmap.planes[c] + (y >> sv) * rowBytes;
    const std::uint8_t* top = fieldFrame_->fieldLines[c].data() + (y >> sv) * 2 * rowBytes;
    for (int r = 0; r < (rows >> sv); ++r, row += rowBytes, top += 2 * rowBytes) {
      const std::uint8_t* bottom = top + rowBytes;
      if (!average) {
        std::memcpy(row + x0, (parity_ ? bottom : top) + x0, static_cast<std::size_t>(x1 - x0));
        continue;
      }
      int x = x0;
      for (; x + 16 <= x1; x += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_avg_epu8(a, b));
      }
      for (; x < x1; ++x) row[x] = static_cast<std::uint8_t>((top[x] + bottom[x] + 1) >> 1);
    }
  }
  blendFrom_ = INT_MAX;
  blendTo_ = 0;
}

void VideoDecoder::PredictDualPrimeFrame() {
  // Each field of the macroblock is the average of the reference field of
  // its own parity at the vector and of the other parity at the vector
  // derived from it, scaled by the distance between the fields (1 or 3
  // field periods' worth, by the field order) and moved half a line.
  const int vx = vector_[0][0][0], vy = vector_[0][0][1];
  for (int f = 0; f < 2; ++f) {
    const int m = (f == 0) == (topFieldFirst_ != 0) ? 1 : 3;
    vector_[f][0][0] = vx;
    vector_[f][0][1] = vy;
    fieldSelect_[f][0] = f;
    vector_[f][1][0] = ((vx * m + (vx * m > 0 ? 1 : 0)) >> 1) + dmvector_[0];
    vector_[f][1][1] = ((vy * m + (vy * m > 0 ? 1 : 0)) >> 1) + (f == 0 ? -1 : 1) + dmvector_[1];
    fieldSelect_[f][1] = 1 - f;
  }
  // Both predictions come from the forward reference: the two-reference
  // field prediction averages them.
  std::uint8_t* backward[3];
  std::memcpy(backward, backward_, sizeof backward);
  std::memcpy(backward_, forward_, sizeof backward_);
  PredictField(kForward | kBackward);
  std::memcpy(backward_, backward, sizeof backward_);
}

}  // namespace qd::mpeg
