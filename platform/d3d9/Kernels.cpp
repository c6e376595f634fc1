/*
 * Picks the kernel table the rasteriser runs on, and provides scalar texture sampling and
 * colour-to-byte conversion. A forced table takes precedence over the one chosen from the
 * processor's features.
 */
#include <atomic>
#include <cmath>

#include "d3d9/Lanes.h"

namespace d3d9::raster {
namespace {

std::atomic<const KernelTable*> gForced{nullptr};

const KernelTable& BestKernels() {
  // The processor is asked once, on first use.
  static const KernelTable* best = __builtin_cpu_supports("avx2") ? &Avx2Kernels() : &Sse2Kernels();
  return *best;
}

}  // namespace

const KernelTable& ActiveKernels() {
  const KernelTable* forced = gForced.load(std::memory_order_acquire);
  return forced ? *forced : BestKernels();
}

// Passing null returns to the processor's own choice.
void ForceKernels(const KernelTable* table) { gForced.store(table, std::memory_order_release); }

void SampleOne(const SamplerView& t, float u, float v, float out[4]) {
  // An absent or empty texture samples as opaque black.
  if (t.kind == 0 || t.width <= 0 || t.height <= 0) {
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    return;
  }
  const float wf = static_cast<float>(t.width), hf = static_cast<float>(t.height);
  float s = u * wf - 0.5f, q = v * hf - 0.5f;
  // Written so that NaN fails the comparison and becomes -1, keeping the integer conversion below
  // defined.
  s = s > -1.0f ? s : -1.0f;
  s = s < wf ? s : wf;
  q = q > -1.0f ? q : -1.0f;
  q = q < hf ? q : hf;
  const int S = static_cast<int>(std::nearbyint(s * 256.0f)),
            Q = static_cast<int>(std::nearbyint(q * 256.0f));
  // Width 4 and u = 0 give s = -0.5 and S = -128: the shift yields column -1, the weight is 128,
  // and both columns clamp to 0.
  const int wx = S & 255, wy = Q & 255;
  auto clampi = [](int x, int hi) { return x < 0 ? 0 : (x > hi ? hi : x); };
  const int x0 = clampi(S >> 8, t.width - 1), x1 = clampi((S >> 8) + 1, t.width - 1);
  const int y0 = clampi(Q >> 8, t.height - 1), y1 = clampi((Q >> 8) + 1, t.height - 1);
  const int bpp = t.kind == 3 ? 1 : 4;
  auto texel = [&](int x, int y, int byte) -> float {
    return static_cast<float>(t.texels[static_cast<std::ptrdiff_t>(y) * t.pitch + x * bpp + byte]);
  };
  // Integers below 2^24 throughout: exact in float.
  auto channel = [&](int byte) {
    const float ax = static_cast<float>(256 - wx), bx = static_cast<float>(wx);
    const float ay = static_cast<float>(256 - wy), by = static_cast<float>(wy);
    const float top = texel(x0, y0, byte) * ax + texel(x1, y0, byte) * bx;
    const float bottom = texel(x0, y1, byte) * ax + texel(x1, y1, byte) * bx;
    // The two weight pairs each sum to 256, hence 65536; 255 brings bytes to 0 .. 1.
    return (top * ay + bottom * by) * (1.0f / (255.0f * 65536.0f));
  };
  if (t.kind == 3) {
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = channel(0);
  } else {
    out[0] = channel(2);
    out[1] = channel(1);
    out[2] = channel(0);
    out[3] = t.kind == 2 ? 1.0f : channel(3);
  }
}

std::uint8_t ToByte(float value) {
  // NaN becomes 0 here too.
  value = value > 0.0f ? value : 0.0f;
  value = value < 1.0f ? value : 1.0f;
  return static_cast<std::uint8_t>(static_cast<int>(value * 255.0f + 0.5f));
}

}  // namespace d3d9::raster
