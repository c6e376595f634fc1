/*
 * Compiles the shared kernels with the AVX2 switch off and serves their table.
 */
#include <emmintrin.h>

#include <cstdint>
#include <utility>

#include "d3d9/Lanes.h"

namespace d3d9::raster {
namespace {
#define KELVRA_LANES_AVX2 0
#include "d3d9/LaneKernels.h"
#undef KELVRA_LANES_AVX2
}  // namespace

const KernelTable& Sse2Kernels() {
  // Built once, on the first call.
  static const KernelTable table = MakeTable("sse2");
  return table;
}

}  // namespace d3d9::raster
