#pragma once

// The signal primitives of the MPEG-2 video decoder: the processor-dispatched
// table, its entry operations (inverse DCTs, motion compensation, 2-D copy), the
// motion-compensation argument blocks and kernel tables, and the zero fill.
//
// Callers reach the table only through the entry operations below; each one
// forwards its arguments unchanged to the variant of the processor level that
// `InitDispatch` installed (the plain variant until then) and returns its status.

#include <cstddef>
#include <cstdint>

namespace simd {

// ---------------------------------------------------------------------------
// Status codes: the 32-bit signed result of every primitive. A primitive
// reports failure only through these and writes nothing when it fails.
using Status = std::int32_t;
inline constexpr Status kStatusOk = 0;
inline constexpr Status kStatusBadSize = -6;          // a size is below 1 or not accepted
inline constexpr Status kStatusNullPointer = -8;      // a required pointer is null
inline constexpr Status kStatusNoMemory = -9;         // a table, context or work area could not be allocated
inline constexpr Status kStatusBadStep = -14;         // a row step is below 1
inline constexpr Status kStatusBadOrder = -15;        // an order argument lies outside 0..30
inline constexpr Status kStatusBadFlag = -16;         // a flag argument is not accepted
inline constexpr Status kStatusWrongKind = -17;       // a context lacks its identity word
inline constexpr Status kStatusBadDataPlain = -74;    // bad coded data, plain block decoder
inline constexpr Status kStatusBadDataVector = -191;  // bad coded data, vector block decoder

// ---------------------------------------------------------------------------
// Motion compensation: argument blocks, kernels and kernel tables.

// Sampling position of one reference; only bits 2 (vertical half, value 4) and
// 3 (horizontal half, value 8) count. 0 full-sample, 4, 8, 12 both.
using HalfPelMode = std::uint32_t;

// Arguments of a one-reference operation, in argument order. A sized kernel
// reads the operation's own block. Steps are signed byte distances (the
// residual step counts bytes, not values) and may be negative.
struct McArgs {
  const std::uint8_t* ref;  // top-left of the block in the reference, full-sample position
  std::int32_t refStep;
  const std::int16_t* residual;
  std::int32_t residualStep;
  std::uint8_t* dst;  // written, never read
  std::int32_t dstStep;
  HalfPelMode halfPelMode;
  std::uint32_t roundControl;  // 0: interpolation rounds halves up, 1: down
};

// Arguments of a two-reference operation, in argument order: each reference is
// followed by its step and its mode.
struct McBiArgs {
  const std::uint8_t* refF;
  std::int32_t refStepF;
  HalfPelMode halfPelModeF;
  const std::uint8_t* refB;
  std::int32_t refStepB;
  HalfPelMode halfPelModeB;
  const std::int16_t* residual;
  std::int32_t residualStep;
  std::uint8_t* dst;
  std::int32_t dstStep;
  std::uint32_t roundControl;  // rounds the interpolation only; the average of the two always rounds up
};

// A sized kernel: `height` rows (a positive multiple of 4) of the block that
// `args` (an McArgs or an McBiArgs, by table) describes. The plain kernels may
// spend the block (advance its pointers); no caller may rely on it afterwards.
using McKernel = void (*)(std::int32_t height, void* args);

// A constant table of kernels: 8 entries for one reference, 32 for two.
// Index: one reference 2 x m + r; two references 2 x mF + 8 x mB + r, with
// m = (mode & 12) >> 2 and r = roundControl & 1 (see McKernelIndex).
struct McKernelTable {
  const McKernel* entries;
  std::uint32_t size;
  McKernel operator[](std::uint32_t index) const { return entries[index]; }
};

inline constexpr std::uint32_t McKernelIndex(HalfPelMode mode, std::uint32_t roundControl) {
  return ((mode & 12u) >> 1) + (roundControl & 1u);
}
inline constexpr std::uint32_t McBiKernelIndex(HalfPelMode modeF, HalfPelMode modeB,
                                               std::uint32_t roundControl) {
  return ((modeF & 12u) >> 1) + (modeB & 12u) * 2u + (roundControl & 1u);
}

// Vector kernel tables. Index 0 of a two-element family is the SSE2 table
// (level 2), index 1 the SSE3 table (level 3); both store the same bytes.
extern const McKernelTable McKernels16[2];    // one reference, 16 wide
extern const McKernelTable McBiKernels16[2];  // two references, 16 wide
extern const McKernelTable McKernels8;        // one reference, 8 wide, levels 2 and 3
extern const McKernelTable McBiKernels8;      // two references, 8 wide, levels 2 and 3
// Sister tables whose horizontal neighbour lies two bytes on (two components
// interleaved byte by byte). No operation selects them.
extern const McKernelTable McKernels16Interleaved[2];
extern const McKernelTable McBiKernels16Interleaved[2];
// 16-wide tables built on 8-byte vectors (each row as two halves, no
// alignment test), one and two references, planar and with pair
// interleaving. No operation selects them.
extern const McKernelTable McOneRef16Vec;
extern const McKernelTable McOneRef16VecPairs;
extern const McKernelTable McTwoRef16Vec;
extern const McKernelTable McTwoRef16VecPairs;

// Plain kernel tables (level 0). They read the rounding control from the block
// and use its whole value.
extern const McKernelTable McOneRef16Int;
extern const McKernelTable McOneRef8Int;
extern const McKernelTable McTwoRef16Int;
extern const McKernelTable McTwoRef8Int;

// Fixed-shape kernels for blocks 4 wide, shared by every level. They take the
// values of the block directly and read the rounding control themselves.
using McOneRefFixedKernel = void (*)(const std::uint8_t* ref, std::int32_t refStep,
                                     const std::int16_t* residual, std::int32_t residualStep,
                                     std::uint8_t* dst, std::int32_t dstStep, std::uint32_t roundControl);
using McTwoRefFixedKernel = void (*)(const std::uint8_t* refF, std::int32_t refStepF,
                                     HalfPelMode halfPelModeF, const std::uint8_t* refB,
                                     std::int32_t refStepB, HalfPelMode halfPelModeB,
                                     const std::int16_t* residual, std::int32_t residualStep,
                                     std::uint8_t* dst, std::int32_t dstStep, std::uint32_t roundControl);
// One reference: entry 4 x m (each kernel stands in four consecutive entries).
extern const McOneRefFixedKernel McOneRef4x4[16];
extern const McOneRefFixedKernel McOneRef4x8[16];
extern const McOneRefFixedKernel McOneRef4x2[16];
// Two references: entry mF + 4 x mB.
extern const McTwoRefFixedKernel McTwoRef4x4[16];
extern const McTwoRefFixedKernel McTwoRef4x2[16];

// ---------------------------------------------------------------------------
// Entry operations of the dispatch table (slots 11 to 28).

// 8x8 inverse DCT of the 4x4 lowest coefficients (rows and columns 0..3; the
// other 48 are ignored), written back over all 64 values. The half-size decode
// averages 2x2 groups of the result itself. 0, or -8 for a null block.
Status InvDct8x8A(std::int16_t* block);
// 8x8 inverse DCT into 8 rows of 8 signed 16-bit values, `dstStep` bytes apart.
// 0; -8 for a null pointer; -14 when dstStep < 1.
Status InvDct8x8B(const std::int16_t* block, std::int16_t* dst, std::int32_t dstStep);
// 8x8 inverse DCT plus `levelShift`, clipped to [clipLow, clipHigh] (low bytes
// of the two arguments), stored as 8 rows of 8 bytes. 0; -8; -14.
Status InvDct8x8Add(const std::int16_t* block, std::uint8_t* dst, std::int32_t dstStep,
                    std::int16_t levelShift, std::uint32_t clipLow, std::uint32_t clipHigh);
// The functions InvDct8x8B and InvDct8x8Add now reach through the dispatch
// table and the processor checks, for a caller that transforms many blocks
// in a row: calling one straight saves each block those steps. They give
// the same values and results; each changes only when the table is filled
// again.
using InvDct8x8BOperation = Status (*)(const std::int16_t* block, std::int16_t* dst, std::int32_t dstStep);
using InvDct8x8AddOperation = Status (*)(const std::int16_t* block, std::uint8_t* dst, std::int32_t dstStep,
                                         std::int16_t levelShift, std::uint32_t clipLow,
                                         std::uint32_t clipHigh);
InvDct8x8BOperation InvDct8x8BTarget();
InvDct8x8AddOperation InvDct8x8AddTarget();
// The 8x8 inverse DCT added to the 8 rows of 8 bytes at `dst` (`dstStep`
// apart), each sum saturated to 0..255: the bytes InvDct8x8B's values give
// when added to those bytes as a residual (as the motion compensation adds
// one), without the values passing through memory. Has no slot of its own:
// it follows the table's InvDct8x8B, and changes only when the table is
// filled again. 0; -8; -14.
using InvDct8x8AddToOperation = Status (*)(const std::int16_t* block, std::uint8_t* dst,
                                           std::int32_t dstStep);
InvDct8x8AddToOperation InvDct8x8AddToTarget();

// Motion compensation: prediction from one reference plus residual, saturated
// to 0..255, stored as a width x rows block. 0, or -8 when ref, residual or dst
// is null (nothing written). Every processor level stores the same bytes.
Status MotionComp16x16(const std::uint8_t* ref, std::int32_t refStep, const std::int16_t* residual,
                       std::int32_t residualStep, std::uint8_t* dst, std::int32_t dstStep,
                       HalfPelMode halfPelMode, std::uint32_t roundControl);
Status MotionComp8x8(const std::uint8_t* ref, std::int32_t refStep, const std::int16_t* residual,
                     std::int32_t residualStep, std::uint8_t* dst, std::int32_t dstStep,
                     HalfPelMode halfPelMode, std::uint32_t roundControl);
Status MotionComp4x4(const std::uint8_t* ref, std::int32_t refStep, const std::int16_t* residual,
                     std::int32_t residualStep, std::uint8_t* dst, std::int32_t dstStep,
                     HalfPelMode halfPelMode, std::uint32_t roundControl);
Status MotionComp16x8(const std::uint8_t* ref, std::int32_t refStep, const std::int16_t* residual,
                      std::int32_t residualStep, std::uint8_t* dst, std::int32_t dstStep,
                      HalfPelMode halfPelMode, std::uint32_t roundControl);
Status MotionComp8x16(const std::uint8_t* ref, std::int32_t refStep, const std::int16_t* residual,
                      std::int32_t residualStep, std::uint8_t* dst, std::int32_t dstStep,
                      HalfPelMode halfPelMode, std::uint32_t roundControl);
Status MotionComp8x4(const std::uint8_t* ref, std::int32_t refStep, const std::int16_t* residual,
                     std::int32_t residualStep, std::uint8_t* dst, std::int32_t dstStep,
                     HalfPelMode halfPelMode, std::uint32_t roundControl);
Status MotionComp4x8(const std::uint8_t* ref, std::int32_t refStep, const std::int16_t* residual,
                     std::int32_t residualStep, std::uint8_t* dst, std::int32_t dstStep,
                     HalfPelMode halfPelMode, std::uint32_t roundControl);
Status MotionComp4x2(const std::uint8_t* ref, std::int32_t refStep, const std::int16_t* residual,
                     std::int32_t residualStep, std::uint8_t* dst, std::int32_t dstStep,
                     HalfPelMode halfPelMode, std::uint32_t roundControl);

// Motion compensation from two references: the two predictions averaged
// (halves up), plus residual, saturated. 0, or -8 when refF, refB, residual or
// dst is null.
Status MotionCompTwoRef16x16(const std::uint8_t* refF, std::int32_t refStepF, HalfPelMode halfPelModeF,
                             const std::uint8_t* refB, std::int32_t refStepB, HalfPelMode halfPelModeB,
                             const std::int16_t* residual, std::int32_t residualStep, std::uint8_t* dst,
                             std::int32_t dstStep, std::uint32_t roundControl);
Status MotionCompTwoRef8x8(const std::uint8_t* refF, std::int32_t refStepF, HalfPelMode halfPelModeF,
                           const std::uint8_t* refB, std::int32_t refStepB, HalfPelMode halfPelModeB,
                           const std::int16_t* residual, std::int32_t residualStep, std::uint8_t* dst,
                           std::int32_t dstStep, std::uint32_t roundControl);
Status MotionCompTwoRef4x4(const std::uint8_t* refF, std::int32_t refStepF, HalfPelMode halfPelModeF,
                           const std::uint8_t* refB, std::int32_t refStepB, HalfPelMode halfPelModeB,
                           const std::int16_t* residual, std::int32_t residualStep, std::uint8_t* dst,
                           std::int32_t dstStep, std::uint32_t roundControl);
Status MotionCompTwoRef16x8(const std::uint8_t* refF, std::int32_t refStepF, HalfPelMode halfPelModeF,
                            const std::uint8_t* refB, std::int32_t refStepB, HalfPelMode halfPelModeB,
                            const std::int16_t* residual, std::int32_t residualStep, std::uint8_t* dst,
                            std::int32_t dstStep, std::uint32_t roundControl);
Status MotionCompTwoRef8x4(const std::uint8_t* refF, std::int32_t refStepF, HalfPelMode halfPelModeF,
                           const std::uint8_t* refB, std::int32_t refStepB, HalfPelMode halfPelModeB,
                           const std::int16_t* residual, std::int32_t residualStep, std::uint8_t* dst,
                           std::int32_t dstStep, std::uint32_t roundControl);
Status MotionCompTwoRef4x2(const std::uint8_t* refF, std::int32_t refStepF, HalfPelMode halfPelModeF,
                           const std::uint8_t* refB, std::int32_t refStepB, HalfPelMode halfPelModeB,
                           const std::int16_t* residual, std::int32_t residualStep, std::uint8_t* dst,
                           std::int32_t dstStep, std::uint32_t roundControl);

// Two-reference blocks of full-height 4:2:2 chroma (8x16, and 4x8 at half
// scale) have no slot of their own. These predict the whole block as two
// halves of 8 (or 4) rows through the 8x8 (4x4) slot, so every row comes from
// its own reference, residual and destination rows. Same arguments and status
// as the operations above; the checks come before either half is written.
Status MotionCompTwoRef8x16(const std::uint8_t* refF, std::int32_t refStepF, HalfPelMode halfPelModeF,
                            const std::uint8_t* refB, std::int32_t refStepB, HalfPelMode halfPelModeB,
                            const std::int16_t* residual, std::int32_t residualStep, std::uint8_t* dst,
                            std::int32_t dstStep, std::uint32_t roundControl);
Status MotionCompTwoRef4x8(const std::uint8_t* refF, std::int32_t refStepF, HalfPelMode halfPelModeF,
                           const std::uint8_t* refB, std::int32_t refStepB, HalfPelMode halfPelModeB,
                           const std::int16_t* residual, std::int32_t residualStep, std::uint8_t* dst,
                           std::int32_t dstStep, std::uint32_t roundControl);

// Copies a width x height rectangle of bytes; steps may be negative. 0; -8 for
// a null pointer (tested first); -6 when width or height is below 1.
// Source and destination must not overlap.
Status Copy2D(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst, std::int32_t dstStep,
              std::int32_t width, std::int32_t height);

// Writes `len` zero bytes from `dst` (nothing when len < 1) and returns dst.
// Checks nothing.
void* ZeroBytes(void* dst, std::int32_t len);

// ---------------------------------------------------------------------------
// Primitives of slots 0 to 10: forward DCTs, zero count and scaled
// multiplication, the inverse MDCT, variable-length code tables and MPEG-2
// block coefficient decoding. They have no entry operations; a caller takes the
// installed function from its slot with SlotAs and the type below, or the
// function of one level from PrimitiveVariants.h.

// A code table (simd/vlc/CodeTables.h): one block of 32-bit words.
using CodeTable = std::uint32_t;
struct MdctSpec;

// Slot 0: the 2-4-8 forward DCT of a block, in place. 0, or -8 for null.
using FwdDct248Function = Status (*)(std::int16_t* block);
// Slot 1: the 8x8 forward DCT, src to dst (which may be src). 0, or -8.
using FwdDct8x8Function = Status (*)(const std::int16_t* src, std::int16_t* dst);
// Slot 2: the number of zeros among 64 values. 0, or -8.
using CountZeros64Function = Status (*)(const std::int16_t* block, std::uint32_t* zeroCount);
// Slot 3: srcDst[i] = src[i] x srcDst[i] x 2^-scaleFactor, rounded and
// saturated. 0; -8 for null; -6 when len < 1.
using MulScaled16Function = Status (*)(const std::int16_t* src, std::int16_t* srcDst, std::int32_t len,
                                       std::int32_t scaleFactor);
// Slots 4 and 5: the inverse MDCT (simd/mdct/Mdct.h).
using MdctInitFunction = Status (*)(MdctSpec** out, std::int32_t size);
using MdctInverseFunction = Status (*)(const float* src, float* dst, const MdctSpec* spec, void* buffer);
// Slots 6 to 8: code tables (simd/vlc/CodeTables.h).
using BuildCodeTableFunction = Status (*)(const std::int32_t* spec, CodeTable** table);
using FreeCodeTableFunction = Status (*)(CodeTable* table);
// Slots 9 and 10: MPEG-2 block coefficient decoding (simd/vlc/CodeTables.h).
using DecodeIntraBlockFunction = Status (*)(const std::uint32_t** bitStream, std::int32_t* bitOffset,
                                            const CodeTable* dcTable, const CodeTable* acTable,
                                            const std::int32_t* scan, std::int32_t quantScale,
                                            const std::int16_t* quantMatrix, std::int16_t* dcPredictor,
                                            std::int32_t dcShift, std::int16_t* dst, std::int32_t* lastIndex);
using DecodeNonIntraBlockFunction = Status (*)(const std::uint32_t** bitStream, std::int32_t* bitOffset,
                                               const CodeTable* firstTable, const CodeTable* acTable,
                                               const std::int32_t* scan, std::int32_t quantScale,
                                               const std::int16_t* quantMatrix, std::int16_t* dst,
                                               std::int32_t* lastIndex);

// ---------------------------------------------------------------------------
// The dispatch table.

inline constexpr int kDispatchSlotCount = 29;

// Slots hold functions of different signatures; each is stored as this generic
// pointer and converted back to its own type by its entry operation.
using SlotFunction = void (*)();

// One pointer per slot, statically holding the level-0 functions.
extern SlotFunction DispatchTable[kDispatchSlotCount];

// The function now in `slot`, as its own type F.
template <typename F>
F SlotAs(int slot) {
  return reinterpret_cast<F>(DispatchTable[slot]);
}

// One record per slot, in slot order: the function of each processor level
// (level 1, SSE without SSE2, is empty in every record).
struct DispatchRecord {
  SlotFunction* slot;
  SlotFunction level0;
  SlotFunction level1;
  SlotFunction level2;
  SlotFunction level3;
};
extern const DispatchRecord DispatchRecords[kDispatchSlotCount];
extern const std::int32_t DispatchRecordCount;

// Fills every slot with the functions of `level` (0..3). False, with the slots
// before the first record that lacks the level already written, when a record
// has no function for it. Tests use it to force a level; the level must be one
// the processor can run.
bool FillDispatchTable(std::int32_t level);

// Tries the levels of `processorClass` (0..3) best first; 1 when one was
// installed, 0 otherwise (always 0 for a class above 3).
std::uint32_t SelectCpuLevel(std::uint32_t processorClass);

// Called once at start-up: derives the processor class from qd::CpuFeatures
// (SSE 1, SSE2 2, SSE3 3) and installs its level. Later calls do nothing.
void InitDispatch();

// The level whose functions the slots now hold (0 before InitDispatch).
std::int32_t InstalledLevel();

}  // namespace simd
