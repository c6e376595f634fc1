#pragma once

#include <cstdint>
#include <vector>

#include "d3d9/Lanes.h"
#include "d3d9/ShaderProgram.h"

namespace d3d9::raster {

// A program specialised for one draw: the constants are known, so what
// depends on them alone is computed once here, a compare whose condition is
// uniform just picks one of its operands, copies name their source, and only
// the operations the colour needs remain, each with its lanes assigned.
struct ShadePlan {
  struct InputFill {
    std::uint16_t lane;
    std::uint8_t index;  // 0..7 texture coordinate set, 8 diffuse colour
    std::uint8_t component;
  };
  std::vector<InputFill> inputs;
  std::vector<LaneOp> ops;
  std::uint16_t output[4] = {};
  std::uint32_t laneCount = 0;
  // Constants of the compiled runs (LaneCode::Run operations point into it).
  std::vector<float> runTable;
  // The last compiled run also clamps, converts and stores the colour into
  // LaneFrame::pixels, whole groups of `storeGroup` pixels at a time (a span
  // of another length needs room for the rest of its last group); the store
  // stage is skipped and the output lanes are not written.
  bool storesPixels = false;
  std::uint8_t storeGroup = 8;
};

inline constexpr std::uint32_t kMaxLanes = 160;

// `constants` holds the device's kConstantRegisters float4 registers; the
// program's own definitions take precedence. False when the program needs
// more lanes than a span frame holds. With `output`, the plan may store the
// colour itself when that output mode leaves the destination unread.
bool BuildPlan(const IrProgram& program, const float (*constants)[4], const KernelTable& kernels,
               ShadePlan* plan, const OutputMode* output = nullptr);

// The uniform result of an operation, by the same rules as the lane routines.
float EvaluateUniform(IrCode code, float a, float b, float c);

}  // namespace d3d9::raster
