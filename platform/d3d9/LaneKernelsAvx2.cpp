#include <immintrin.h>

#include <cstdint>
#include <utility>

#include "d3d9/Lanes.h"

// Everything below is compiled for processors with AVX2 and runs only when
// the processor has it (ActiveKernels).
#pragma GCC push_options
#pragma GCC target("avx2")

namespace d3d9::raster {
namespace {
#define KELVRA_LANES_AVX2 1
#include "d3d9/LaneKernels.h"
#undef KELVRA_LANES_AVX2

KernelTable MakeAvx2Table() { return MakeTable("avx2"); }
}  // namespace

#pragma GCC pop_options

const KernelTable& Avx2Kernels() {
  static const KernelTable table = MakeAvx2Table();
  return table;
}

}  // namespace d3d9::raster
