// Motion compensation: every operation at every level the processor runs,
// against a short scalar statement of the sample rule, with references and
// residuals in guarded memory (a read outside the allowed extents faults) and
// canaries around the destination.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "framework/os/ProcessorFeatures.h"
#include "simd/Primitives.h"
#include "simd/mc/McFixedVector.h"
#include "simd/mc/McFixedVectorInline.h"
#include "simd/tests/GuardedMemory.h"
#include "simd/tests/Levels.h"

namespace simd {
namespace {

using testing::LevelGuard;
using testing::Levels;

using testing::GuardedRows;

// ---- The sample rule, stated plainly -------------------------------------

int Predict(const std::uint8_t* ref, std::ptrdiff_t step, int neighbour, int x, int y, int code, int rc) {
  // step and neighbour are byte distances and step may be negative, so ref must point at the
  // block's first row in reading order, not at its lowest address. Each case reads only the
  // samples it averages, which lets this rule run on the same guarded memory as the kernels.
  const std::uint8_t* r = ref + y * step + x;
  switch (code) {
    case 0:
      return r[0];
    case 1:
      // rc lowers the rounding term: for 3 and 4, rc 0 gives (3 + 4 + 1) >> 1 = 4 and rc 1 gives 7
      // >> 1 = 3.
      return (r[0] + r[step] + 1 - rc) >> 1;
    case 2:
      return (r[0] + r[neighbour] + 1 - rc) >> 1;
    default:
      // The four samples are summed first and rounded once. For 1, 0, 0, 0 this is (1 + 2) >> 2 =
      // 0, while averaging two rounded averages would give 1.
      return (r[0] + r[neighbour] + r[step] + r[step + neighbour] + 2 - rc) >> 2;
  }
}

// Takes an int so that the sum of prediction and residual arrives without wrapping: 255 + 32767 =
// 33022 becomes 255, and -1 becomes 0.
std::uint8_t Clamp(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

int Residual(const std::int16_t* residual, std::ptrdiff_t step, int x, int y) {
  std::int16_t v;
  // The residual step counts bytes while x counts 16-bit values, hence the byte pointer and the 2
  // * x. Copying with memcpy puts no alignment demand on the address.
  std::memcpy(&v, reinterpret_cast<const std::uint8_t*>(residual) + y * step + 2 * x, 2);
  return v;
}

// Keeps bits 2 and 3 of the mode: the lower becomes bit 0, the vertical half, and the upper bit 1,
// the horizontal half. Mode 12 gives 3, 0x10c also gives 3, and 0xfffffff3 gives 0.
int Code(HalfPelMode mode) { return static_cast<int>((mode >> 2) & 3); }

// Builds the block row after row without padding, the same form Destination::Block() returns, so
// the two vectors can be compared directly whatever the steps were.
std::vector<std::uint8_t> Expected(const McBiArgs& a, bool twoRefs, int width, int rows, int neighbour = 1) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width * rows));
  // Predict needs rc to be 0 or 1. A larger value would push its rounding term below the range of
  // the rule.
  const int rc = static_cast<int>(a.roundControl & 1);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < width; ++x) {
      int p = Predict(a.refF, a.refStepF, neighbour, x, y, Code(a.halfPelModeF), rc);
      // The average of the two predictions always rounds up. The rounding control acts only inside
      // each prediction.
      if (twoRefs) p = (p + Predict(a.refB, a.refStepB, neighbour, x, y, Code(a.halfPelModeB), rc) + 1) >> 1;
      // The residual is added after the averaging, and clamping happens once, on the final sum.
      out[static_cast<std::size_t>(y * width + x)] = Clamp(p + Residual(a.residual, a.residualStep, x, y));
    }
  }
  return out;
}

// ---- Operations and levels -----------------------------------------------

using OneRefOp = Status (*)(const std::uint8_t*, std::int32_t, const std::int16_t*, std::int32_t,
                            std::uint8_t*, std::int32_t, HalfPelMode, std::uint32_t);
using TwoRefOp = Status (*)(const std::uint8_t*, std::int32_t, HalfPelMode, const std::uint8_t*, std::int32_t,
                            HalfPelMode, const std::int16_t*, std::int32_t, std::uint8_t*, std::int32_t,
                            std::uint32_t);

// One of the two function pointers is set and the other is null. The tests use that to choose the
// call and to decide whether the second reference counts.
struct Operation {
  const char* name;
  int width;
  int rows;
  OneRefOp one;
  TwoRefOp two;
};

// The order matters: the rounding control test picks entries 0, 1, 8 and 9 by index, expecting two
// operations with one reference and two with two.
const Operation kOperations[] = {
    {"16x16", 16, 16, &MotionComp16x16, nullptr},
    {"8x8", 8, 8, &MotionComp8x8, nullptr},
    {"4x4", 4, 4, &MotionComp4x4, nullptr},
    {"16x8", 16, 8, &MotionComp16x8, nullptr},
    {"8x16", 8, 16, &MotionComp8x16, nullptr},
    {"8x4", 8, 4, &MotionComp8x4, nullptr},
    {"4x8", 4, 8, &MotionComp4x8, nullptr},
    {"4x2", 4, 2, &MotionComp4x2, nullptr},
    {"TwoRef16x16", 16, 16, nullptr, &MotionCompTwoRef16x16},
    {"TwoRef8x8", 8, 8, nullptr, &MotionCompTwoRef8x8},
    {"TwoRef4x4", 4, 4, nullptr, &MotionCompTwoRef4x4},
    {"TwoRef16x8", 16, 8, nullptr, &MotionCompTwoRef16x8},
    {"TwoRef8x4", 8, 4, nullptr, &MotionCompTwoRef8x4},
    {"TwoRef4x2", 4, 2, nullptr, &MotionCompTwoRef4x2},
    // Full-height 4:2:2 chroma with two references, in two halves.
    {"TwoRef8x16", 8, 16, nullptr, &MotionCompTwoRef8x16},
    {"TwoRef4x8", 4, 8, nullptr, &MotionCompTwoRef4x8},
};

// ---- Memory layouts ------------------------------------------------------

struct Layout {
  const char* name;
  int refPad;       // bytes between a reference row's allowed extent and the next row
  bool refUpwards;  // negative reference steps
  // MakeResidual passes the same flag, so this also decides on which side of the residual its
  // guard lies.
  bool refAtEnd;    // guard after the last byte (else before the first)
  int residualPad;  // extra bytes a residual row (aligned layouts keep it 16-aligned)
  bool residualUpwards;
  int dstOffset;  // destination start past a 16-byte boundary
  int dstPad;     // destination step beyond the width
  bool dstUpwards;
};

// Tests refer to entries 0, 3 and 5 by index, so a new layout belongs at the end of the list.
const Layout kLayouts[] = {
    // Residual, destination and both steps multiples of 16: the aligned path.
    {"aligned", 0, false, true, 0, false, 0, 16, false},
    {"alignedFieldRows", 0, false, false, 32, false, 0, 48, false},
    {"unalignedDestination", 0, false, true, 0, false, 3, 16, false},
    {"oddSteps", 7, false, false, 6, false, 1, 5, false},
    {"upwards", 0, true, true, 0, true, 0, 16, true},
    {"upwardsOdd", 3, true, false, 2, true, 9, 1, true},
};

struct Reference {
  std::unique_ptr<GuardedRows> rows;
  std::int32_t step = 0;
};

// A reference area holding exactly what `code` may read for a block of
// width x rows: one more row for a vertical half, `neighbour` more bytes a row
// for a horizontal half. Rows are `step` apart when it is given.
Reference MakeReference(const Layout& layout, int code, int width, int rows, int neighbour, std::mt19937& rng,
                        std::int32_t step = 0) {
  // The extents follow the code exactly. An 8x8 block with code 3 gets 9 rows of 9 bytes, and code
  // 0 gets 8 rows of 8, so a kernel that reads a neighbour it does not need leaves the allowed
  // area.
  const int rowsRead = rows + ((code & 1) ? 1 : 0);
  const int bytesRead = width + ((code & 2) ? neighbour : 0);
  Reference r;
  // A given step is used as it is, with neither the padding nor the direction of the layout
  // applied, so the caller must have worked both in. Otherwise an 8-wide block with code 2 and a
  // padding of 3, upwards, gets -(9 + 3) = -12.
  r.step = step ? step : (bytesRead + layout.refPad) * (layout.refUpwards ? -1 : 1);
  r.rows = std::make_unique<GuardedRows>(rowsRead, bytesRead, r.step, layout.refAtEnd);
  // Fills the whole span, padding between rows included, so that a kernel stepping by the wrong
  // distance picks up unrelated values.
  for (std::size_t i = 0; i < r.rows->span(); ++i) r.rows->begin()[i] = static_cast<std::uint8_t>(rng());
  return r;
}

struct ResidualArea {
  std::unique_ptr<GuardedRows> rows;
  std::int32_t step = 0;
  // Points at the first row in reading order. With a negative step the later rows lie below it in
  // memory.
  const std::int16_t* data() const { return reinterpret_cast<const std::int16_t*>(rows->row0()); }
};

ResidualArea MakeResidual(const Layout& layout, int width, int rows, std::mt19937& rng) {
  ResidualArea r;
  // This is a step in bytes, two for each value. A width of 8 with a padding of 6 gives 22.
  r.step = (2 * width + layout.residualPad) * (layout.residualUpwards ? -1 : 1);
  r.rows = std::make_unique<GuardedRows>(rows, 2 * width, r.step, layout.refAtEnd);
  std::uniform_int_distribution<int> small(-300, 300);
  // The bound i + 1 < span keeps the two-byte copy inside the area.
  for (std::size_t i = 0; i + 1 < r.rows->span(); i += 2) {
    // Mostly moderate values, now and then the extremes.
    const unsigned pick = rng() % 16;
    // Each extreme comes up about once in 16 values. Added to a prediction they leave the 16-bit
    // range, as in 255 + 32767, so a kernel that wraps instead of saturating gives different
    // bytes.
    const std::int16_t v = pick == 0 ? 32767 : pick == 1 ? -32768 : static_cast<std::int16_t>(small(rng));
    std::memcpy(r.rows->begin() + i, &v, 2);
  }
  return r;
}

// Fills everything around the block before the call. The null pointer test also uses it to show
// that a buffer was left alone.
constexpr std::uint8_t kCanary = 0xa5;

// row0 points into memory, so an object of this type must not be copied: the copy's row0 would
// still refer to the buffer of the source.
struct Destination {
  std::vector<std::uint8_t> memory;
  std::uint8_t* row0 = nullptr;
  std::int32_t step = 0;
  int width = 0, rows = 0;

  Destination(const Layout& layout, int w, int r) : width(w), rows(r) {
    step = (w + layout.dstPad) * (layout.dstUpwards ? -1 : 1);
    // Counts from the lowest to the highest byte of the block, whatever the direction. Eight rows
    // of 8 with a step of 13 take 7 * 13 + 8 = 99 bytes.
    const int span = (r - 1) * std::abs(step) + w;
    // The 128 extra bytes leave canaries on both sides. The block starts 48 to 63 bytes in, plus
    // an offset of at most 9 in these layouts, so at least 128 - 72 = 56 bytes remain after it.
    memory.assign(static_cast<std::size_t>(span + 128), kCanary);
    // Rounds up to a 16-byte boundary at least 48 bytes into the buffer. dstOffset is then
    // measured from a known alignment, whatever address the vector got.
    std::uint8_t* aligned = reinterpret_cast<std::uint8_t*>(
        (reinterpret_cast<std::uintptr_t>(memory.data()) + 48 + 15) & ~std::uintptr_t{15});
    std::uint8_t* start = aligned + layout.dstOffset;
    // With a negative step row 0 is the highest in memory. Eight rows with a step of -9 put row0
    // at start + 63, and the last row ends up at start.
    row0 = step < 0 ? start + (r - 1) * -step : start;
  }

  // The block as rows of `width`, and whether every byte outside it kept its canary.
  std::vector<std::uint8_t> Block() const {
    // Follows row0 and the signed step, so the rows come out in reading order for both directions.
    std::vector<std::uint8_t> out;
    for (int y = 0; y < rows; ++y) out.insert(out.end(), row0 + y * step, row0 + y * step + width);
    return out;
  }
  bool CanariesIntact() const {
    // Marks the bytes of the block one by one, because the gaps between rows also count as outside
    // and must keep their canary.
    std::vector<bool> inBlock(memory.size(), false);
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < width; ++x)
        inBlock[static_cast<std::size_t>(row0 + y * step + x - memory.data())] = true;
    }
    for (std::size_t i = 0; i < memory.size(); ++i) {
      if (!inBlock[i] && memory[i] != kCanary) return false;
    }
    return true;
  }
};

// Half-sample words to try: the four positions, plus words whose other bits
// must be ignored.
const HalfPelMode kModes[] = {0, 4, 8, 12};
// Code() maps these to 1, 3, 3 and 0.
const HalfPelMode kNoisyModes[] = {5, 13, 0x10c, 0xfffffff3u};

// Runs one call and compares it with the rule; returns a description of the
// first difference, or an empty string.
std::string RunOne(const Operation& op, const Layout& layout, HalfPelMode modeF, HalfPelMode modeB,
                   std::uint32_t rc, std::mt19937& rng) {
  const Reference refF = MakeReference(layout, Code(modeF), op.width, op.rows, 1, rng);
  // Built for operations with one reference too, since args is filled the same way for both kinds.
  // Expected() then ignores it because twoRefs is false.
  const Reference refB = MakeReference(layout, Code(modeB), op.width, op.rows, 1, rng);
  const ResidualArea residual = MakeResidual(layout, op.width, op.rows, rng);
  Destination dst(layout, op.width, op.rows);
  McBiArgs args{refF.rows->row0(), refF.step,     modeF,    refB.rows->row0(), refB.step, modeB,
                residual.data(),   residual.step, dst.row0, dst.step,          rc};
  Status status;
  if (op.one) {
    status =
        op.one(args.refF, args.refStepF, args.residual, args.residualStep, args.dst, args.dstStep, modeF, rc);
  } else {
    status = op.two(args.refF, args.refStepF, modeF, args.refB, args.refStepB, modeB, args.residual,
                    args.residualStep, args.dst, args.dstStep, rc);
  }
  const std::string where = std::string(op.name) + " " + layout.name + " modes " + std::to_string(modeF) +
                            "/" + std::to_string(modeB) + " rc " + std::to_string(rc);
  // The status comes first, since a call that refused its arguments says nothing about the bytes.
  // The string names the operation, layout, modes and rounding control, which is what is needed to
  // find the failing case.
  if (status != kStatusOk) return where + ": status " + std::to_string(status);
  if (dst.Block() != Expected(args, op.two != nullptr, op.width, op.rows)) return where + ": bytes differ";
  if (!dst.CanariesIntact()) return where + ": wrote outside the block";
  return {};
}

TEST(MotionCompTest, EveryOperationAtEveryLevelFollowsTheSampleRule) {
  // The seed is fixed, and one generator runs through all the loops. The data of a case therefore
  // depends on the cases before it, and adding or removing one changes the data of those that
  // follow.
  std::mt19937 rng(1234);
  for (const int level : Levels()) {
    // Held until the end of the iteration, so that all operations in the body run under the same
    // level.
    LevelGuard installed(level);
    for (const Operation& op : kOperations) {
      for (const Layout& layout : kLayouts) {
        for (const HalfPelMode modeF : kModes) {
          for (const HalfPelMode modeB : kModes) {
            // An operation with one reference takes no modeB, so the other three values would only
            // repeat the same case.
            if (op.one && modeB != 0) continue;
            for (const std::uint32_t rc : {0u, 1u}) {
              const std::string fault = RunOne(op, layout, modeF, modeB, rc, rng);
              ASSERT_TRUE(fault.empty()) << "level " << level << ": " << fault;
            }
          }
        }
      }
    }
  }
}

// The fixed-width vector kernels that callers may use directly for rounding
// control 0, as entry points of the shapes they serve.
template <int Width, int Rows>
Status DirectOneRef(const std::uint8_t* ref, std::int32_t refStep, const std::int16_t* residual,
                    std::int32_t residualStep, std::uint8_t* dst, std::int32_t dstStep, HalfPelMode mode,
                    std::uint32_t) {
  (Width == 8 ? mc::OneRef8WideVector : mc::OneRef4WideVector)(Rows, Code(mode), ref, refStep, residual,
                                                               residualStep, dst, dstStep);
  // The kernel reports no status, so a constant success is returned to fit the OneRefOp signature
  // RunOne calls through. The rounding control is ignored, so these entry points are valid only
  // for a control of 0.
  return kStatusOk;
}

template <int Width, int Rows>
Status DirectTwoRef(const std::uint8_t* refF, std::int32_t refStepF, HalfPelMode modeF,
                    const std::uint8_t* refB, std::int32_t refStepB, HalfPelMode modeB,
                    const std::int16_t* residual, std::int32_t residualStep, std::uint8_t* dst,
                    std::int32_t dstStep, std::uint32_t) {
  (Width == 8 ? mc::TwoRef8WideVector : mc::TwoRef4WideVector)(
      Rows, Code(modeF), Code(modeB), refF, refStepF, refB, refStepB, residual, residualStep, dst, dstStep);
  // As with one reference, the modes become two-bit codes before the call, and a Width other than
  // 8 selects the 4-wide kernel.
  return kStatusOk;
}

TEST(MotionCompTest, DirectVectorKernelsFollowTheSampleRule) {
  // These have the form of kOperations, so RunOne can check them unchanged. No level is installed,
  // since the kernels are called by name.
  const Operation direct[] = {
      {"direct 8x8", 8, 8, &DirectOneRef<8, 8>, nullptr},
      {"direct 8x4", 8, 4, &DirectOneRef<8, 4>, nullptr},
      {"direct 4x4", 4, 4, &DirectOneRef<4, 4>, nullptr},
      {"direct TwoRef8x8", 8, 8, nullptr, &DirectTwoRef<8, 8>},
      {"direct TwoRef8x2", 8, 2, nullptr, &DirectTwoRef<8, 2>},
      {"direct TwoRef4x4", 4, 4, nullptr, &DirectTwoRef<4, 4>},
  };
  std::mt19937 rng(4321);
  for (const Operation& op : direct)
    for (const Layout& layout : kLayouts)
      for (const HalfPelMode modeF : kModes)
        for (const HalfPelMode modeB : kModes) {
          if (op.one && modeB != 0) continue;
          // The rounding control must stay 0: the wrappers drop it, but Expected() would apply a
          // 1.
          const std::string fault = RunOne(op, layout, modeF, modeB, 0, rng);
          ASSERT_TRUE(fault.empty()) << fault;
        }
}

// The quarter-sample blocks of the reduced-size decode, for every fraction:
// the average (rounded up) of the half-sample predictions at the nearest
// half-sample positions below and above, plus the residual (none when it is
// null), reading only the samples a half-sample kernel of the same reach
// would.
std::string RunQuarter(int width, int fx, int fy, const Layout& layout, bool withResidual,
                       std::mt19937& rng) {
  // Any nonzero fraction needs the next sample in its direction, even a quarter, whose upper
  // half-sample neighbour is interpolated. So fx 1, 2 and 3 all allow one more byte a row, and fy
  // likewise one more row.
  const Reference ref = MakeReference(layout, (fx ? 2 : 0) | (fy ? 1 : 0), width, width, 1, rng);
  const ResidualArea residual = MakeResidual(layout, width, width, rng);
  Destination dst(layout, width, width);
  // A null residual stands for zeros. The residual step is still passed along, and the expected
  // value below uses 0 instead of reading through the pointer.
  const std::int16_t* res = withResidual ? residual.data() : nullptr;
  (width == 8 ? mc::fixed::QuarterBlockAny<8> : mc::fixed::QuarterBlockAny<4>)(fx, fy, ref.rows->row0(),
                                                                               ref.step, res, residual.step,
                                                                               dst.row0, dst.step);
  // Splits each fraction, counted in quarters, into a half bit and a quarter bit. Fraction 1 lies
  // between the whole sample and the half, 3 between the half and the next whole sample, and 2 is
  // the half itself.
  const int hx = fx >> 1, qx = fx & 1, hy = fy >> 1, qy = fy & 1;
  std::vector<std::uint8_t> expected;
  for (int y = 0; y < width; ++y) {
    for (int x = 0; x < width; ++x) {
      // Rounds the fraction down to a half-sample position, with the horizontal half in bit 1 of
      // the code as Predict expects.
      const int lower = Predict(ref.rows->row0(), ref.step, 1, x, y, 2 * hx + hy, 0);
      // Adds the quarter bit to the half bit: the xor is the new half bit and the and is the carry
      // into the whole position. For fx 3 and fy 1 the lower prediction is code 2 at x, and the
      // upper is code 1 at x + 1. Without a quarter bit both are equal, and averaging them changes
      // nothing.
      const int upper =
          Predict(ref.rows->row0(), ref.step, 1, x + (hx & qx), y + (hy & qy), 2 * (hx ^ qx) + (hy ^ qy), 0);
      const int r = withResidual ? Residual(res, residual.step, x, y) : 0;
      // The average rounds up before the residual is added, and only then is the sum clamped.
      expected.push_back(Clamp(((lower + upper + 1) >> 1) + r));
    }
  }
  const std::string where = std::to_string(width) + " wide " + layout.name + " fractions " +
                            std::to_string(fx) + "/" + std::to_string(fy) +
                            (withResidual ? "" : " without residual");
  if (dst.Block() != expected) return where + ": bytes differ";
  if (!dst.CanariesIntact()) return where + ": wrote outside the block";
  return {};
}

// Two references at half-sample positions with one step for both, as the
// reduced-size decode predicts in both directions.
std::string RunTwoRefBlock(int width, int codeF, int codeB, const Layout& layout, bool withResidual,
                           std::mt19937& rng) {
  // Both references share one step, so it has to suit the wider row either code can need, width +
  // 1 bytes. The sign is applied here because MakeReference takes a given step unchanged.
  const std::int32_t step = (width + 1 + layout.refPad) * (layout.refUpwards ? -1 : 1);
  const Reference refF = MakeReference(layout, codeF, width, width, 1, rng, step);
  const Reference refB = MakeReference(layout, codeB, width, width, 1, rng, step);
  const ResidualArea residual = MakeResidual(layout, width, width, rng);
  Destination dst(layout, width, width);
  const std::int16_t* res = withResidual ? residual.data() : nullptr;
  (width == 8 ? mc::fixed::TwoRefBlockAny<8>
              : mc::fixed::TwoRefBlockAny<4>)(codeF, codeB, refF.rows->row0(), refB.rows->row0(), step, res,
                                              residual.step, dst.row0, dst.step);
  std::vector<std::uint8_t> expected;
  for (int y = 0; y < width; ++y) {
    for (int x = 0; x < width; ++x) {
      // The codes go straight to Predict, without the shift a HalfPelMode needs, and the rounding
      // control is fixed at 0.
      const int f = Predict(refF.rows->row0(), step, 1, x, y, codeF, 0);
      const int b = Predict(refB.rows->row0(), step, 1, x, y, codeB, 0);
      const int r = withResidual ? Residual(res, residual.step, x, y) : 0;
      expected.push_back(Clamp(((f + b + 1) >> 1) + r));
    }
  }
  const std::string where = std::to_string(width) + " wide two references " + layout.name + " codes " +
                            std::to_string(codeF) + "/" + std::to_string(codeB) +
                            (withResidual ? "" : " without residual");
  if (dst.Block() != expected) return where + ": bytes differ";
  if (!dst.CanariesIntact()) return where + ": wrote outside the block";
  return {};
}

// The whole blocks without residual of the full-size decode, 16 and 8 wide,
// from one reference or the average of two at every pair of half-sample
// codes: the prediction alone, as the rule gives it with a residual of zeros.
std::string RunPrediction(int width, int codeF, int codeB, bool two, const Layout& layout,
                          std::mt19937& rng) {
  // As for the two-reference blocks, the step leaves room for width + 1 bytes, whatever the codes
  // are.
  const std::int32_t step = (width + 1 + layout.refPad) * (layout.refUpwards ? -1 : 1);
  const Reference refF = MakeReference(layout, codeF, width, width, 1, rng, step);
  const Reference refB = MakeReference(layout, codeB, width, width, 1, rng, step);
  Destination dst(layout, width, width);
  // The kernels take their codes as template arguments, so the run-time codes are first turned
  // into types carrying a constant value. The branches inside are ordinary ifs, so all four calls
  // are compiled for each pair of codes and must be valid for each.
  mc::fixed::WithSelectors(codeF, codeB, [&](auto f, auto b) {
    constexpr int kF = decltype(f)::value, kB = decltype(b)::value;
    if (two && width == 16)
      mc::fixed::TwoRefPrediction<16, kF, kB>(refF.rows->row0(), step, refB.rows->row0(), step, dst.row0,
                                              dst.step);
    else if (two)
      mc::fixed::TwoRefPrediction<8, kF, kB>(refF.rows->row0(), step, refB.rows->row0(), step, dst.row0,
                                             dst.step);
    else if (width == 16)
      mc::fixed::Prediction<16, kF>(refF.rows->row0(), step, dst.row0, dst.step);
    else
      mc::fixed::Prediction<8, kF>(refF.rows->row0(), step, dst.row0, dst.step);
  });
  std::vector<std::uint8_t> expected;
  for (int y = 0; y < width; ++y) {
    for (int x = 0; x < width; ++x) {
      const int f = Predict(refF.rows->row0(), step, 1, x, y, codeF, 0);
      // Computed for a single reference as well, although only f is used then, so refB must be a
      // readable area for codeB in both cases.
      const int b = Predict(refB.rows->row0(), step, 1, x, y, codeB, 0);
      // No clamp is needed: without a residual, an average of bytes already lies in 0 to 255.
      expected.push_back(static_cast<std::uint8_t>(two ? (f + b + 1) >> 1 : f));
    }
  }
  const std::string where = std::to_string(width) + " wide prediction " + layout.name + " codes " +
                            std::to_string(codeF) + (two ? "/" + std::to_string(codeB) : "");
  if (dst.Block() != expected) return where + ": bytes differ";
  if (!dst.CanariesIntact()) return where + ": wrote outside the block";
  return {};
}

TEST(MotionCompTest, WholeBlocksWithoutResidualFollowTheRule) {
  std::mt19937 rng(1618);
  for (const int width : {16, 8})
    for (const Layout& layout : kLayouts)
      for (int codeF = 0; codeF < 4; ++codeF)
        for (int codeB = 0; codeB < 4; ++codeB)
          for (const bool two : {false, true}) {
            // With one reference codeB does not affect the result, so one value is enough. That
            // leaves 4 + 16 = 20 cases for each width and layout.
            if (!two && codeB != 0) continue;
            const std::string fault = RunPrediction(width, codeF, codeB, two, layout, rng);
            ASSERT_TRUE(fault.empty()) << fault;
          }
}

TEST(MotionCompTest, QuarterSampleBlocksFollowTheRule) {
  std::mt19937 rng(2718);
  for (const int width : {8, 4})
    for (const Layout& layout : kLayouts)
      for (int fy = 0; fy < 4; ++fy)
        for (int fx = 0; fx < 4; ++fx)
          for (const bool withResidual : {true, false}) {
            const std::string fault = RunQuarter(width, fx, fy, layout, withResidual, rng);
            ASSERT_TRUE(fault.empty()) << fault;
          }
}

TEST(MotionCompTest, TwoReferenceBlocksFollowTheRule) {
  std::mt19937 rng(3141);
  for (const int width : {8, 4})
    for (const Layout& layout : kLayouts)
      for (int codeF = 0; codeF < 4; ++codeF)
        for (int codeB = 0; codeB < 4; ++codeB)
          for (const bool withResidual : {true, false}) {
            const std::string fault = RunTwoRefBlock(width, codeF, codeB, layout, withResidual, rng);
            ASSERT_TRUE(fault.empty()) << fault;
          }
}

TEST(MotionCompTest, OnlyTheHalfSampleBitsChooseTheKernel) {
  std::mt19937 rng(99);
  for (const int level : Levels()) {
    LevelGuard installed(level);
    for (const Operation& op : kOperations) {
      for (const HalfPelMode modeF : kNoisyModes) {
        for (const HalfPelMode modeB : kNoisyModes) {
          // One modeB is enough for an operation that takes no second mode.
          if (op.one && modeB != kNoisyModes[0]) continue;
          for (const std::uint32_t rc : {0u, 1u}) {
            // The areas and the expected bytes are both derived through Code(), so a kernel that
            // let any other bit of the mode influence its choice would produce different bytes.
            const std::string fault = RunOne(op, kLayouts[3], modeF, modeB, rc, rng);
            ASSERT_TRUE(fault.empty()) << "level " << level << ": " << fault;
          }
        }
      }
    }
  }
}

// At levels 2 and 3 only bit 0 of the rounding control counts.
TEST(MotionCompTest, VectorLevelsUseOnlyTheLowBitOfTheRoundingControl) {
  std::mt19937 rng(5);
  for (const int level : Levels()) {
    if (level < 2) continue;
    LevelGuard installed(level);
    for (const Operation& op : {kOperations[0], kOperations[1], kOperations[8], kOperations[9]}) {
      for (const std::uint32_t rc : {2u, 3u}) {
        // Modes 12 and 4 both interpolate, so the rounding control affects the result. With
        // whole-sample modes a wrongly read control would go unnoticed. Here 2 must act as 0 and 3
        // as 1.
        const std::string fault = RunOne(op, kLayouts[0], 12, 4, rc, rng);  // Expected() masks rc & 1
        ASSERT_TRUE(fault.empty()) << "level " << level << ": " << fault;
      }
    }
  }
}

// Small blocks whose outcome the rule fixes, each run through every operation
// at every level with the pattern repeated over the whole reference.
struct Fixture {
  const char* name;
  std::uint8_t topLeft, topRight, bottomLeft, bottomRight;  // repeating 2x2 reference pattern
  // Used for both references when the operation takes two.
  HalfPelMode mode;
  std::uint32_t rc;
  std::int16_t residual;
  std::uint8_t expected;  // at even columns of even rows
};

// The expected values can be worked out by hand. Samples 1, 1, 1, 0 give (3 + 2) >> 2 = 1 and,
// rounding down, (3 + 1) >> 2 = 1. A prediction of 250 plus 10 is 260 and is clamped to 255.
const Fixture kFixtures[] = {
    {"vertical 3 over 4, halves up", 3, 3, 4, 4, 4, 0, 0, 4},
    {"vertical 3 over 4, halves down", 3, 3, 4, 4, 4, 1, 0, 3},
    {"horizontal 3 beside 4, halves up", 3, 4, 3, 4, 8, 0, 0, 4},
    {"horizontal 3 beside 4, halves down", 3, 4, 3, 4, 8, 1, 0, 3},
    {"both 1 1 over 1 0", 1, 1, 1, 0, 12, 0, 0, 1},
    {"both 1 1 over 1 0, down", 1, 1, 1, 0, 12, 1, 0, 1},
    {"both 1 0 over 0 0 is exact, not two rounded averages", 1, 0, 0, 0, 12, 0, 0, 0},
    {"both 1 0 over 0 0, down", 1, 0, 0, 0, 12, 1, 0, 0},
    {"both 255s", 255, 255, 255, 255, 12, 1, 0, 255},
    {"largest residual", 0, 0, 0, 0, 0, 0, 32767, 255},
    {"smallest residual", 255, 255, 255, 255, 12, 0, -32768, 0},
    {"prediction 0 minus 1", 0, 0, 0, 0, 4, 0, -1, 0},
    {"prediction 250 plus 10", 250, 250, 250, 250, 8, 1, 10, 255},
};

TEST(MotionCompTest, RuleFixturesHoldForEveryOperationAndLevel) {
  for (const int level : Levels()) {
    LevelGuard installed(level);
    for (const Operation& op : kOperations) {
      for (const Fixture& f : kFixtures) {
        // Seventeen rows cover the extra row a 16-high block reads for a vertical half, and 18
        // bytes a row cover the extra column for a horizontal one.
        std::uint8_t ref[18 * 17];
        for (int y = 0; y < 17; ++y) {
          for (int x = 0; x < 18; ++x) {
            const bool right = x & 1, below = y & 1;
            ref[y * 18 + x] =
                below ? (right ? f.bottomRight : f.bottomLeft) : (right ? f.topRight : f.topLeft);
          }
        }
        // Sixteen values a row make the residual step of 32 bytes passed below. Smaller blocks use
        // the top left corner of the same array.
        std::int16_t residual[16 * 16];
        for (auto& r : residual) r = f.residual;
        std::uint8_t dst[16 * 16] = {};
        // Two references on the same block at the same position predict what one does.
        const Status status = op.one ? op.one(ref, 18, residual, 32, dst, 16, f.mode, f.rc)
                                     : op.two(ref, 18, f.mode, ref, 18, f.mode, residual, 32, dst, 16, f.rc);
        ASSERT_EQ(status, kStatusOk);
        // Only the first byte is compared, because the pattern is mirrored at odd columns and
        // rows. With two references the second average is (p + p + 1) >> 1 = p, so one expected
        // value serves both kinds.
        EXPECT_EQ(dst[0], f.expected) << f.name << ", " << op.name << ", level " << level;
      }
    }
  }
}

TEST(MotionCompTest, TwoFullSampleReferencesAverageUpWhateverTheRounding) {
  std::uint8_t threes[17 * 17], fours[17 * 17];
  std::memset(threes, 3, sizeof threes);
  std::memset(fours, 4, sizeof fours);
  std::int16_t residual[16 * 16] = {};
  for (const int level : Levels()) {
    LevelGuard installed(level);
    for (const Operation& op : kOperations) {
      if (!op.two) continue;
      for (const std::uint32_t rc : {0u, 1u}) {
        std::uint8_t dst[16 * 16] = {};
        ASSERT_EQ(op.two(threes, 17, 0, fours, 17, 0, residual, 32, dst, 16, rc), kStatusOk);
        // The result is (3 + 4 + 1) >> 1 = 4 for both controls. If the control were wrongly
        // applied to this average, rc 1 would give 3.
        EXPECT_EQ(dst[0], 4) << op.name << " level " << level << " rc " << rc;
      }
    }
  }
}

TEST(MotionCompTest, NullPointersWriteNothing) {
  std::uint8_t ref[17 * 17] = {};
  std::int16_t residual[16 * 16] = {};
  for (const int level : Levels()) {
    LevelGuard installed(level);
    for (const Operation& op : kOperations) {
      // Leaves out one pointer at a time, in the order forward reference, backward reference,
      // residual, destination, while the others stay valid.
      for (int missing = 0; missing < 4; ++missing) {
        std::uint8_t dst[16 * 16];
        std::memset(dst, kCanary, sizeof dst);
        const std::uint8_t* refF = missing == 0 ? nullptr : ref;
        const std::uint8_t* refB = missing == 1 ? nullptr : ref;
        const std::int16_t* res = missing == 2 ? nullptr : residual;
        std::uint8_t* out = missing == 3 ? nullptr : dst;
        // There is no second reference to leave out here, so the call would have all its pointers
        // and succeed.
        if (op.one && missing == 1) continue;
        const Status status = op.one ? op.one(refF, 17, res, 32, out, 16, 12, 0)
                                     : op.two(refF, 17, 12, refB, 17, 4, res, 32, out, 16, 0);
        EXPECT_EQ(status, kStatusNullPointer) << op.name << " missing " << missing;
        // Checks the whole buffer, so even a partial write before the null check would be seen.
        for (const std::uint8_t b : dst) ASSERT_EQ(b, kCanary) << op.name;
      }
    }
  }
}

// ---- The kernel tables that no operation selects --------------------------

struct TableCase {
  const char* name;
  const McKernelTable* table;
  int neighbour;  // 1 planar, 2 for two components interleaved byte by byte
};

TEST(MotionCompTest, UnselectedSixteenWideTablesFollowTheRule) {
  std::vector<TableCase> cases = {
      {"McOneRef16Vec", &McOneRef16Vec, 1},
      {"McOneRef16VecPairs", &McOneRef16VecPairs, 2},
      {"McTwoRef16Vec", &McTwoRef16Vec, 1},
      {"McTwoRef16VecPairs", &McTwoRef16VecPairs, 2},
  };
  // These tables are called directly, not through an installed level, so the test itself must hold
  // back the second entry where the processor lacks SSE3.
  const int levelTables = qd::CpuFeatures::sse3 ? 2 : 1;
  for (int i = 0; i < levelTables; ++i) {
    cases.push_back({"McKernels16Interleaved", &McKernels16Interleaved[i], 2});
    cases.push_back({"McBiKernels16Interleaved", &McBiKernels16Interleaved[i], 2});
  }
  std::mt19937 rng(77);
  for (const TableCase& c : cases) {
    // An index has one bit of rounding control and two bits of code for each reference, so 32
    // entries mean two references. This must be right: both kinds of table have the same type, and
    // the compiler cannot tell which argument struct a kernel expects.
    const bool twoRefs = c.table->size == 32;
    for (std::uint32_t index = 0; index < c.table->size; ++index) {
      // Takes the index apart: bit 0 is the rounding control, bits 1 and 2 the first code, bits 3
      // and 4 the second. Index 20 is binary 10100, which gives control 0 and code 2, mode 8, for
      // both references.
      const HalfPelMode modeF = ((index >> 1) & 3) << 2;
      const HalfPelMode modeB = twoRefs ? (index >> 3) << 2 : 0;
      // The height is an argument of these kernels, so one 16-wide entry is run at several
      // heights.
      for (const int rows : {4, 8, 16}) {
        for (const Layout& layout : {kLayouts[0], kLayouts[5]}) {
          // With a neighbour distance of 2 a horizontal half may read 18 bytes a row, and the
          // guard is placed accordingly.
          const Reference refF = MakeReference(layout, Code(modeF), 16, rows, c.neighbour, rng);
          const Reference refB = MakeReference(layout, Code(modeB), 16, rows, c.neighbour, rng);
          const ResidualArea residual = MakeResidual(layout, 16, rows, rng);
          Destination dst(layout, 16, rows);
          McBiArgs bi{refF.rows->row0(), refF.step,     modeF,    refB.rows->row0(), refB.step, modeB,
                      residual.data(),   residual.step, dst.row0, dst.step,          index & 1};
          if (twoRefs) {
            (*c.table)[index](rows, &bi);
          } else {
            McArgs one{bi.refF, bi.refStepF, bi.residual, bi.residualStep,
                       bi.dst,  bi.dstStep,  modeF,       index & 1};
            (*c.table)[index](rows, &one);
          }
          // Expected() gets the same neighbour distance, so in interleaved tables each byte is
          // averaged with the one two places on.
          ASSERT_EQ(dst.Block(), Expected(bi, twoRefs, 16, rows, c.neighbour))
              << c.name << " entry " << index << " rows " << rows << " " << layout.name;
          ASSERT_TRUE(dst.CanariesIntact()) << c.name << " entry " << index;
        }
      }
    }
  }
}

TEST(MotionCompTest, PairTablesAverageEachComponentOnlyWithItself) {
  std::uint8_t ref[17 * 18];
  // Even columns hold 10 and odd columns 200, so mixing the two components shows at once.
  for (int i = 0; i < 17 * 18; ++i) ref[i] = (i % 18) % 2 ? 200 : 10;
  std::int16_t residual[16 * 8] = {};
  auto run = [&](const McKernelTable& table) {
    std::vector<std::uint8_t> dst(16 * 8);
    McBiArgs args{ref, 18, 8, ref, 18, 8, residual, 32, dst.data(), 16, 0};
    // Entry 20 is the horizontal half for both references with control 0, in agreement with the
    // two modes of 8 in args.
    table[20](8, &args);
    return dst;
  };
  const std::vector<std::uint8_t> pairs = run(McTwoRef16VecPairs);
  const std::vector<std::uint8_t> planar = run(McTwoRef16Vec);
  for (int i = 0; i < 16 * 8; ++i) {
    EXPECT_EQ(pairs[i], i % 2 ? 200 : 10);
    // Planar averaging mixes the neighbours: (10 + 200 + 1) >> 1 = 105. Averaging two equal
    // predictions leaves that as it is.
    EXPECT_EQ(planar[i], 105);
  }
  // One reference, interleaved: 0, 9, 2, 9, 4, 9 ... averaged two bytes on.
  std::uint8_t row[18 * 9];
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 18; ++x) row[y * 18 + x] = x % 2 ? 9 : static_cast<std::uint8_t>(x);
  }
  std::uint8_t out[16 * 8];
  McArgs one{row, 18, residual, 32, out, 16, 8, 0};
  // Entry 4 is code 2 with control 0, matching the mode 8 and the 0 in one. The first bytes are (0
  // + 2 + 1) >> 1 = 1, (9 + 9 + 1) >> 1 = 9 and (2 + 4 + 1) >> 1 = 3.
  McKernels16Interleaved[0][4](8, &one);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 9);
  EXPECT_EQ(out[2], 3);
}

TEST(MotionCompTest, TablesShareTheKernelOfTheUninterpolatedEntries) {
  for (const McKernelTable* t :
       {&McKernels16[0], &McKernels16[1], &McBiKernels16[0], &McBiKernels16[1], &McKernels8, &McBiKernels8,
        &McOneRef16Int, &McOneRef8Int, &McTwoRef16Int, &McTwoRef8Int, &McOneRef16Vec, &McOneRef16VecPairs,
        &McTwoRef16Vec, &McTwoRef16VecPairs}) {
    // Entries 0 and 1 differ only in the rounding control, which has nothing to act on when no
    // reference is interpolated.
    EXPECT_EQ((*t)[0], (*t)[1]);
    for (std::uint32_t i = 2; i < t->size; ++i) EXPECT_NE((*t)[i], nullptr);
  }
  // Mode 8 is code 2 and mode 4 is code 1, so the index is 1 + (2 << 1) + (1 << 3) = 13.
  EXPECT_EQ(McBiKernelIndex(8, 4, 1), 13u);
  EXPECT_EQ(McBiKernelIndex(12, 12, 1), 31u);
  EXPECT_EQ(McBiKernelIndex(0, 8, 0), 16u);
  // Extra bits must be dropped from both arguments: 0x10c counts as code 3 and a control of 3 as
  // 1, giving (3 << 1) + 1 = 7.
  EXPECT_EQ(McKernelIndex(0x10c, 3), 7u);
}

}  // namespace
}  // namespace simd
