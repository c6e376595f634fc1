#pragma once

#include "d3d9/ShadePlan.h"

namespace d3d9::raster {

// Turns the runs of arithmetic operations of a plan into AVX2 machine code
// that keeps every lane of the run in a register across the whole run: one
// load of each lane the run reads, one store of each lane read after it, per
// eight pixels, instead of a load and a store for every operation; a run
// whose lanes fit twice works on two groups of eight at once, so that their
// chains of dependent operations overlap. The code
// follows the same float rules as the lane routines, so the bytes drawn do
// not change. Plans with more than twelve lanes, and processors without AVX2,
// keep the lane routines. Generated code is kept per plan shape for the life
// of the process. When the plan ends in a run and `output` leaves the
// destination unread (no blending, or a blend that an opaque uniform alpha
// turns into a copy), that run also stores the colour (ShadePlan::storesPixels),
// and comes a second time with stores that go past the caches
// (LaneOp::streamCode), for large draws.
void CompileRuns(ShadePlan* plan, const OutputMode* output = nullptr);

// Tests switch the generator off to compare it with the lane routines.
void SetCodeGeneration(bool on);
bool CodeGeneration();

}  // namespace d3d9::raster
