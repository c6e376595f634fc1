#pragma once

#include <cstdint>

// The row-wise vector engine that shades pixels. A span of up to kLaneWidth
// pixels of one row is shaded at a time: every value of a program (an
// interpolated input, a register component, a texture sample) is a "lane", an
// array of kLaneWidth floats, one per pixel. A compiled program is a list of
// lane operations, each running over the whole span with vector instructions
// (SSE2 or AVX2, picked at run time). Values that are the same for every pixel
// of a draw (constants and what is computed from them alone) are "uniform":
// they are computed once per draw and enter the operations as scalars.
namespace d3d9::raster {

inline constexpr int kLaneWidth = 256;
// Lanes lie a little more than their width apart, so that the lanes an
// operation reads and writes do not share cache sets (4 KiB aliasing).
inline constexpr int kLaneStride = kLaneWidth + 16;

// A texture as the sampler reads it: four bytes a texel (blue, green, red,
// alpha or pad) or one (alpha only).
struct SamplerView {
  const std::uint8_t* texels = nullptr;
  std::int32_t pitch = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  // 0 = no texture (samples are 0, 0, 0, 1), 1 = A8R8G8B8, 2 = X8R8G8B8, 3 = A8.
  std::uint32_t kind = 0;
};

struct LaneFrame {
  float* lanes = nullptr;  // lane k starts at lanes + k * kLaneStride (64-byte aligned)
  const SamplerView* samplers = nullptr;
  // Where a run that stores the colour itself writes the span's pixels.
  std::uint8_t* pixels = nullptr;
  // The pixels may be written past the caches (LaneOp::streamCode); they lie
  // 32-byte aligned then.
  bool stream = false;
  float* Lane(std::uint32_t k) const { return lanes + static_cast<std::size_t>(k) * kLaneStride; }
};

struct LaneOp;
// Runs an operation over `count` pixels, rounded up to the vector width (the
// lanes have room for kLaneWidth).
using LaneFn = void (*)(const LaneOp& op, const LaneFrame& frame, int count);

// Operation codes of the lane engine (the shader instructions, plus a fill of
// a lane with a uniform).
enum class LaneCode : std::uint8_t { Mov, Add, Mul, Mad, Frc, Cmp, Max, Rcp, Tex, Fill, Run, Count };

struct LaneOp {
  LaneFn fn = nullptr;
  LaneCode code = LaneCode::Mov;
  std::uint8_t sampler = 0;
  // Operand i is a lane when bit i of `laneMask` is set, else uniform[i].
  std::uint8_t laneMask = 0;
  // Bit i: negate lane operand i (uniform operands are negated already).
  std::uint8_t negMask = 0;
  std::uint16_t dst[4] = {};  // Tex writes four lanes, the rest one
  std::uint16_t src[3] = {};
  float uniform[3] = {};
  // A run of operations compiled to machine code (LaneCode::Run): the code
  // and the constants it reads.
  const void* machineCode = nullptr;
  // The same code storing the colour past the caches, for a span whose
  // pixels lie 32-byte aligned and are not read again soon; null if none.
  const void* streamCode = nullptr;
  const float* table = nullptr;
  // Groups of eight pixels the code works on at once (1 or 2).
  std::uint8_t groups = 1;
};

// Blend factors of the output stage.
enum class BlendFactor : std::uint8_t { Zero, One, SrcAlpha, InvSrcAlpha };

struct OutputMode {
  bool blend = false;
  BlendFactor src = BlendFactor::One;
  BlendFactor dst = BlendFactor::Zero;
  bool padOpaque = true;  // X8R8G8B8 target: the pad byte is 255
};

// The processor-specific routines.
struct KernelTable {
  // Indexed by LaneCode and the operand form: the lane mask, plus the
  // negation mask shifted left by three.
  LaneFn ops[static_cast<int>(LaneCode::Count)][64];
  // lane[i] = start + step * (x0 + i) for i < count (rounded up).
  void (*interpolate)(float* lane, float start, float step, std::int32_t x0, int count);
  // Clamps, blends and stores `count` pixels into a row of four-byte pixels.
  void (*store)(const float* r, const float* g, const float* b, const float* a, std::uint8_t* row, int count,
                const OutputMode& mode);
  const char* name;
};

const KernelTable& Sse2Kernels();
const KernelTable& Avx2Kernels();
// The fastest table the processor runs; tests may force one.
const KernelTable& ActiveKernels();
void ForceKernels(const KernelTable* table);

// Per-pixel reference versions of the numeric rules, shared with tests: the
// bilinear sample of one texel and the byte a channel value stores as.
void SampleOne(const SamplerView& view, float u, float v, float out[4]);
std::uint8_t ToByte(float value);

}  // namespace d3d9::raster
