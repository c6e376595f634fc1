/*
 * Turns a scalar shader program into the lane operations of one draw. BuildPlan first walks the
 * program in order and replaces each value by a known number or by a possibly negated lane,
 * folding what is uniform and queuing the rest as Pending operations. It then walks that queue
 * backwards from the colour to drop what is not needed, and finally hands out lanes and picks a
 * routine for each operation. The passes depend on this order: last uses are indices into the
 * filtered list, so they are only valid once dead operations are gone.
 */
#include "d3d9/ShadePlan.h"

#include <cmath>
#include <cstring>

#include "d3d9/LaneJit.h"

namespace d3d9::raster {
namespace {

// What a value is in this draw: a uniform scalar, or a lane (named by the
// value that computes it) read with or without negation.
struct Resolved {
  bool uniform = true;
  float u = 0.0f;
  // Id of the value whose lane holds the data; it is an id, not a lane number, since lanes are
  // assigned only after dead operations are dropped.
  std::uint32_t root = 0;
  bool negate = false;
};

Resolved Negated(Resolved r) {
  if (r.uniform)
    r.u = -r.u;
  else
    r.negate = !r.negate;
  return r;
}

// Uniforms are compared bit by bit, so 0.0 and -0.0 count as different, while two NaNs with the
// same bits count as the same.
bool Same(const Resolved& a, const Resolved& b) {
  if (a.uniform != b.uniform) return false;
  if (a.uniform) return std::memcmp(&a.u, &b.u, sizeof a.u) == 0;
  return a.root == b.root && a.negate == b.negate;
}

LaneCode LaneCodeOf(IrCode code) {
  switch (code) {
    case IrCode::Mov:
      return LaneCode::Mov;
    case IrCode::Add:
      return LaneCode::Add;
    case IrCode::Mul:
      return LaneCode::Mul;
    case IrCode::Mad:
      return LaneCode::Mad;
    case IrCode::Frc:
      return LaneCode::Frc;
    case IrCode::Cmp:
      return LaneCode::Cmp;
    case IrCode::Max:
      return LaneCode::Max;
    case IrCode::Rcp:
      return LaneCode::Rcp;
    case IrCode::Tex:
      return LaneCode::Tex;
  }
  return LaneCode::Mov;
}

// An operation that survived folding. Its sources are resolved, but sources and destinations still
// name value ids; LaneOp later receives the lanes.
struct Pending {
  LaneCode code;
  std::uint8_t sampler = 0;
  std::uint8_t sourceCount = 0;
  Resolved src[3];
  std::uint32_t dst[4] = {};
  int dstCount = 1;
  float fill = 0.0f;
};

}  // namespace

// Comparisons with NaN are false, so Cmp with a NaN condition gives c and Max with a NaN on either
// side gives b. Frc rounds down: -1.25 gives -1.25 - (-2) = 0.75. BuildPlan handles Tex before it
// folds, so that case is not reached from there.
float EvaluateUniform(IrCode code, float a, float b, float c) {
  switch (code) {
    case IrCode::Mov:
      return a;
    case IrCode::Add:
      return a + b;
    case IrCode::Mul:
      return a * b;
    case IrCode::Mad: {
      const float p = a * b;
      return p + c;
    }
    case IrCode::Frc:
      return a - std::floor(a);
    case IrCode::Cmp:
      return a >= 0.0f ? b : c;
    case IrCode::Max:
      return a >= b ? a : b;
    case IrCode::Rcp:
      return 1.0f / a;
    case IrCode::Tex:
      break;
  }
  return 0.0f;
}

bool BuildPlan(const IrProgram& program, const float (*constants)[4], const KernelTable& kernels,
               ShadePlan* plan, const OutputMode* output) {
  *plan = ShadePlan{};
  const std::size_t valueCount = program.values.size();
  std::vector<Resolved> res(valueCount);
  for (std::size_t v = 0; v < valueCount; ++v) {
    const IrValue& value = program.values[v];
    switch (value.kind) {
      case IrValue::kLiteral:
        res[v].u = value.literal;
        break;
      case IrValue::kConstant: {
        res[v].u = constants[value.index][value.component];
        // A definition inside the program overrides the device's register of the same number.
        for (const auto& [reg, local] : program.localConstants)
          if (reg == value.index) res[v].u = local[value.component];
        break;
      }
      case IrValue::kInput:
        res[v].uniform = false;
        res[v].root = static_cast<std::uint32_t>(v);
        break;
      // Stays a placeholder until the operation that defines it is visited, so operations must
      // come after the ones whose results they read.
      case IrValue::kComputed:
        break;
    }
  }

  std::vector<Pending> pending;
  std::uint32_t nextId = static_cast<std::uint32_t>(valueCount);
  for (const IrOp& op : program.ops) {
    Resolved s[3];
    bool allUniform = true;
    for (int i = 0; i < op.sourceCount; ++i) {
      s[i] = res[op.src[i].value];
      if (op.src[i].negate) s[i] = Negated(s[i]);
      allUniform = allUniform && s[i].uniform;
    }
    Pending p;
    p.code = LaneCodeOf(op.code);
    p.sampler = op.sampler;
    p.sourceCount = op.sourceCount;
    for (int i = 0; i < op.sourceCount; ++i) p.src[i] = s[i];
    // A texture load is queued even when both coordinates are uniform; its four results are always
    // lanes.
    if (op.code == IrCode::Tex) {
      p.dstCount = 4;
      for (int k = 0; k < 4; ++k) {
        p.dst[k] = op.dst[k];
        res[op.dst[k]] = Resolved{false, 0.0f, op.dst[k], false};
      }
      pending.push_back(p);
      continue;
    }
    Resolved& out = res[op.dst[0]];
    if (allUniform) {
      out = Resolved{};
      out.u = EvaluateUniform(op.code, s[0].u, s[1].u, s[2].u);
      continue;
    }
    // A copy takes over its source's root and sign, so later readers go straight to the source and
    // no operation is queued.
    if (op.code == IrCode::Mov) {
      out = s[0];
      continue;
    }
    if (op.code == IrCode::Cmp) {
      if (s[0].uniform) {
        out = s[0].u >= 0.0f ? s[1] : s[2];
        continue;
      }
      // Both choices are the same value, so the condition no longer matters and its operation may
      // become dead.
      if (Same(s[1], s[2])) {
        out = s[1];
        continue;
      }
    }
    p.dst[0] = op.dst[0];
    out = Resolved{false, 0.0f, op.dst[0], false};
    pending.push_back(p);
  }

  // The colour: uniform components are filled and negated lanes copied.
  std::uint32_t outputRoot[4];
  for (int k = 0; k < 4; ++k) {
    const Resolved r = res[program.output[k]];
    if (!r.uniform && !r.negate) {
      outputRoot[k] = r.root;
      continue;
    }
    Pending p;
    // Colour components that need their own lane get fresh ids past the program's values, so they
    // cannot clash with a value other operations read.
    p.dst[0] = outputRoot[k] = nextId++;
    if (r.uniform) {
      p.code = LaneCode::Fill;
      p.fill = r.u;
    } else {
      p.code = LaneCode::Mov;
      p.sourceCount = 1;
      p.src[0] = r;
    }
    pending.push_back(p);
  }

  // Only what the colour needs stays.
  std::vector<char> live(nextId, 0);
  for (std::uint32_t root : outputRoot) live[root] = 1;
  std::vector<char> keep(pending.size(), 0);
  // Going backwards, every reader is seen before the operation that feeds it, so one pass is
  // enough. A texture load stays if at least one of its four results is live.
  for (std::size_t i = pending.size(); i-- > 0;) {
    const Pending& p = pending[i];
    bool needed = false;
    for (int k = 0; k < p.dstCount; ++k) needed = needed || live[p.dst[k]];
    if (!needed) continue;
    keep[i] = 1;
    for (int j = 0; j < p.sourceCount; ++j)
      if (!p.src[j].uniform) live[p.src[j].root] = 1;
  }
  std::vector<Pending> ops;
  for (std::size_t i = 0; i < pending.size(); ++i)
    if (keep[i]) ops.push_back(pending[i]);

  // Lanes: a value holds its lane from its definition to its last reader.
  constexpr int kForever = 1 << 30;
  std::vector<int> lastUse(nextId, -1);
  for (std::size_t i = 0; i < ops.size(); ++i)
    for (int j = 0; j < ops[i].sourceCount; ++j)
      if (!ops[i].src[j].uniform) lastUse[ops[i].src[j].root] = static_cast<int>(i);
  // Colour lanes must survive to the end of the plan, so no operation counts as their last reader.
  for (std::uint32_t root : outputRoot) lastUse[root] = kForever;

  std::vector<std::int32_t> lane(nextId, -1);
  std::vector<std::uint16_t> freeLanes;
  std::uint32_t laneCount = 0;
  auto take = [&]() -> std::uint16_t {
    if (!freeLanes.empty()) {
      const std::uint16_t l = freeLanes.back();
      freeLanes.pop_back();
      return l;
    }
    return static_cast<std::uint16_t>(laneCount++);
  };
  for (std::size_t v = 0; v < valueCount; ++v) {
    if (program.values[v].kind != IrValue::kInput || !live[v]) continue;
    lane[v] = take();
    plan->inputs.push_back({static_cast<std::uint16_t>(lane[v]),
                            static_cast<std::uint8_t>(program.values[v].index), program.values[v].component});
  }
  // Inputs nobody reads (possible only when outputs use them directly) are
  // never freed early; others are freed after their last reader.
  for (std::size_t i = 0; i < ops.size(); ++i) {
    Pending& p = ops[i];
    LaneOp op;
    op.code = p.code;
    op.sampler = p.sampler;
    for (int j = 0; j < p.sourceCount; ++j) {
      if (p.src[j].uniform) {
        op.uniform[j] = p.src[j].u;
      } else {
        op.laneMask |= static_cast<std::uint8_t>(1u << j);
        if (p.src[j].negate) op.negMask |= static_cast<std::uint8_t>(1u << j);
        op.src[j] = static_cast<std::uint16_t>(lane[p.src[j].root]);
      }
    }
    if (p.code == LaneCode::Fill) op.uniform[0] = p.fill;
    // Operations read a group of pixels before writing it, so a source's lane
    // can be the destination's.
    for (int j = 0; j < p.sourceCount; ++j) {
      if (p.src[j].uniform) continue;
      const std::uint32_t root = p.src[j].root;
      // Setting the lane to -1 keeps a root read twice by one operation, as in x * x, from being
      // put on the free list twice.
      if (lastUse[root] == static_cast<int>(i) && lane[root] >= 0) {
        freeLanes.push_back(static_cast<std::uint16_t>(lane[root]));
        lane[root] = -1;
      }
    }
    // Unread results of a texture load still need somewhere to go. Their lanes are released only
    // after all four are taken; otherwise two results of the same load could share a lane.
    std::vector<std::uint16_t> scratch;
    for (int k = 0; k < p.dstCount; ++k) {
      const std::uint16_t l = take();
      op.dst[k] = l;
      if (live[p.dst[k]] && lastUse[p.dst[k]] > static_cast<int>(i))
        lane[p.dst[k]] = l;
      else
        scratch.push_back(l);
    }
    for (std::uint16_t l : scratch) freeLanes.push_back(l);
    // The low three bits tell which sources are lanes, the next three which are negated. Lanes in
    // sources 0 and 2 with source 2 negated give 5 | 4 << 3 = 37.
    op.fn = kernels.ops[static_cast<int>(p.code)][op.laneMask | op.negMask << 3];
    plan->ops.push_back(op);
  }
  for (int k = 0; k < 4; ++k) plan->output[k] = static_cast<std::uint16_t>(lane[outputRoot[k]]);
  plan->laneCount = laneCount;
  // On failure the plan is already filled in, but its lane numbers may exceed the frame, so it
  // must not be run.
  if (laneCount > kMaxLanes) return false;
  if (&kernels == &Avx2Kernels()) CompileRuns(plan, output);
  return true;
}

}  // namespace d3d9::raster
