#include <immintrin.h>

#include <cstdint>
#include <utility>

#include "d3d9/Lanes.h"

// Everything below is compiled for processors with AVX2 and runs only when
// the processor has it (ActiveKernels): every function (lambdas included)
// carries the target attribute.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace d3d9::raster {
namespace {
#define KELVRA_LANES_AVX2 1
#include "d3d9/LaneKernels.h"
#undef KELVRA_LANES_AVX2

KernelTable MakeAvx2Table() { return MakeTable("avx2"); }
}  // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

const KernelTable& Avx2Kernels() {
  static const KernelTable table = MakeAvx2Table();
  return table;
}

}  // namespace d3d9::raster
