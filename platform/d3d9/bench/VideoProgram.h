/*
 * Builds a ps_2_0 token stream by hand and supplies the constants it reads. The stream samples one
 * texture, makes a striped copy of the texel with x scaled up and another with x scaled down, and
 * picks between these and the plain texel by the level in x. The result then goes through the
 * matrix in c0..c3 and leaves with a fixed alpha. Registers c0..c5 come from the array that
 * VideoConstants fills, while c11..c15 travel inside the stream as defs.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "d3d9/D3D9Types.h"
#include "d3d9/ShaderTokens.h"

// The monitor's picture program for the effect flags 1 | 2 | 4 | 32 (zebra
// stripes in both directions over the colour matrix, opaque), token by token
// as the video windows assemble it: 164 tokens before the end token.
namespace d3d9bench {

inline std::vector<std::uint32_t> VideoProgram1_2_4_32() {
  using namespace d3d9;
  using namespace d3d9::shader;
  std::vector<std::uint32_t> t{D3DPS_VERSION(2, 0)};
  auto def = [&](std::uint32_t reg, float x, float y, float z, float w) {
    const float f[4] = {x, y, z, w};
    std::uint32_t b[4];
    std::memcpy(b, f, sizeof b);
    const std::uint32_t d[6] = {Instruction(D3DSIO_DEF, 5), Dest(D3DSPR_CONST, reg), b[0], b[1], b[2], b[3]};
    // Each def lands ahead of the earlier ones, so the stream holds c15 first and c11 last, all
    // before the declarations.
    t.insert(t.begin() + 1, d, d + 6);  // right after the version token
  };
  def(11, 0, 0, 0, 1);
  def(12, 0.0625f, 0.5f, 0.5f, 1);
  def(13, 2.5f, 0.5f, 0, 0);
  def(14, 0.91796875f, 0.5f, 0.5f, 1);
  def(15, 0.0625f, 0.5f, 0.5f, 1);
  auto op = [&](std::uint32_t code, std::initializer_list<std::uint32_t> p) {
    t.push_back(Instruction(code, static_cast<std::uint32_t>(p.size())));
    t.insert(t.end(), p);
  };
  auto r = [](std::uint32_t n, std::uint32_t mask = 0xF) { return Dest(D3DSPR_TEMP, n, mask); };
  auto rs = [](std::uint32_t n, std::uint32_t swz = kNoSwizzle, bool neg = false) {
    return Src(D3DSPR_TEMP, n, swz, neg);
  };
  auto cs = [](std::uint32_t n, std::uint32_t swz = kNoSwizzle, bool neg = false) {
    return Src(D3DSPR_CONST, n, swz, neg);
  };
  const std::uint32_t X = Replicate(0), Y = Replicate(1), Z = Replicate(2), W = Replicate(3);
  op(D3DSIO_DCL, {0x80000000u, Dest(D3DSPR_TEXTURE, 0, 3)});
  op(D3DSIO_DCL, {0x80000000u | D3DSTT_2D, Dest(D3DSPR_SAMPLER, 0)});
  op(D3DSIO_TEXLD, {r(0), Src(D3DSPR_TEXTURE, 0), Src(D3DSPR_SAMPLER, 0)});
  op(D3DSIO_MUL, {r(3, 1), Src(D3DSPR_TEXTURE, 0, X), cs(4, Y)});
  op(D3DSIO_MUL, {r(3, 2), Src(D3DSPR_TEXTURE, 0, Y), cs(4, Y)});
  op(D3DSIO_ADD, {r(3, 1), rs(3, X), rs(3, Y)});
  op(D3DSIO_ADD, {r(3, 1), rs(3, X), cs(4, X)});
  op(D3DSIO_FRC, {r(3, 1), rs(3, X)});
  // The sign of r3.x now tells stripe from gap. With the constants below, coordinates (0, 0) give
  // frac(0.015) - 0.3 = -0.285, a stripe; a coordinate sum of 0.02 gives 0.655 - 0.3 = 0.355, a
  // gap.
  op(D3DSIO_ADD, {r(3, 1), rs(3, X), cs(4, Z, true)});
  op(D3DSIO_MOV, {r(9), rs(0)});
  op(D3DSIO_MOV, {r(10), rs(0)});
  op(D3DSIO_MUL, {r(9, 1), rs(9, X), cs(13, X)});
  op(D3DSIO_MUL, {r(10, 1), rs(10, X), cs(13, Y)});
  // cmp takes its second operand where the first is >= 0, so gaps keep the texel and stripes get
  // the scaled copy. Both results must be ready before r3 is reused below.
  op(D3DSIO_CMP, {r(7), rs(3, X), rs(0), rs(9)});
  op(D3DSIO_CMP, {r(6), rs(3, X), rs(0), rs(10)});
  // zebra 1
  op(D3DSIO_ADD, {r(1), cs(5, X), rs(0, X, true)});
  op(D3DSIO_MUL, {r(1), rs(1), cs(5, Z)});
  // The sign of c5.z picks the striped copy and also flips the comparison: with -1, r1.x is x -
  // 0.125, so texels below 0.125 get r7.
  op(D3DSIO_CMP, {r(8), cs(5, Z), rs(6), rs(7)});
  op(D3DSIO_CMP, {r(3), rs(1, X), rs(0), rs(8)});
  // zebra 2
  op(D3DSIO_ADD, {r(2), cs(5, Y), rs(0, X, true)});
  op(D3DSIO_MUL, {r(2), rs(2), cs(5, W)});
  // With c5.w = 1 the test is 0.8203125 - x, so texels above that level get r6 and the others keep
  // the first zebra's result.
  op(D3DSIO_CMP, {r(8), cs(5, W), rs(6), rs(7)});
  op(D3DSIO_CMP, {r(4), rs(2, X), rs(3), rs(8)});
  op(D3DSIO_MOV, {r(0), rs(4)});
  // conversion through the colour matrix c0..c3
  op(D3DSIO_ADD, {r(0, 1), rs(0, X), cs(12, X, true)});
  op(D3DSIO_ADD, {r(0, 2), rs(0, Y), cs(12, Y, true)});
  op(D3DSIO_ADD, {r(0, 4), rs(0, Z), cs(12, Z, true)});
  op(D3DSIO_MUL, {r(1), rs(0, X), cs(0)});
  op(D3DSIO_MAD, {r(1), rs(0, Y), cs(1), rs(1)});
  op(D3DSIO_MAD, {r(1), rs(0, Z), cs(2), rs(1)});
  op(D3DSIO_MAD, {r(0), rs(0, W), cs(3), rs(1)});
  op(D3DSIO_MOV, {r(0, 8), cs(12, W)});
  op(D3DSIO_MOV, {Dest(D3DSPR_COLOROUT, 0), rs(0)});
  t.push_back(D3DSIO_END);
  return t;
}

// Constants c0..c5 as a video window loads them: the Rec. 601 studio-range
// matrix, the zebra pattern (phase, frequency 32, duty 0.3) and levels.
inline void VideoConstants(float c[6][4]) {
  const float m[6][4] = {{1.164384f, 1.164384f, 1.164384f, 0},
                         {0, -0.391762f, 2.017232f, 0},
                         {1.596027f, -0.812968f, 0, 0},
                         {0, 0, 0, 1},
                         {0.015f, 32, 0.3f, 0},
                         {0.125f, 0.8203125f, -1, 1}};
  // The size comes from m because the parameter c is only a pointer here; the caller must provide
  // all 24 floats.
  std::memcpy(c, m, sizeof m);
}

}  // namespace d3d9bench
