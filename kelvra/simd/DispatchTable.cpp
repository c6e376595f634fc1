// The dispatch table of the signal primitives: per-level records, the fill at
// start-up and the entry operations of slots 11 to 28.

#include <cstdint>

#include "framework/os/ProcessorFeatures.h"
#include "simd/PrimitiveVariants.h"
#include "simd/Primitives.h"
#include "simd/mc/MotionCompOperations.h"
#include "simd/mdct/Mdct.h"

namespace simd {
namespace {

using namespace variants;
using mc::OneRefFixed;
using mc::OneRefSized;
using mc::TwoRefFixed;
using mc::TwoRefSized;

// Set once InitDispatch has installed a level, and then makes later calls return at once.
// FillDispatchTable and SelectCpuLevel neither read nor set it, so a level forced before
// InitDispatch is replaced by that call, while one forced afterwards stays.
std::uint8_t g_selected = 0;
// Starts at 0 to agree with the static contents of DispatchTable. FillDispatchTable moves it only
// after a complete fill, so it names the last level that went in whole.
std::int32_t g_installedLevel = 0;

// Level lists of the processor classes; a value of 4 or more ends a list.
constexpr std::int32_t kLevelLists[4][5] = {
    {0, 4, 4, 4, 4}, {1, 0, 4, 4, 4}, {2, 1, 0, 4, 4}, {3, 2, 1, 0, 4}};

}  // namespace

// Level-0 functions from the start, so that every entry works before the fill.
// (The casts of function addresses are static data: no code runs to set them.)
SlotFunction DispatchTable[kDispatchSlotCount] = {
    reinterpret_cast<SlotFunction>(&FwdDct248Plain),
    reinterpret_cast<SlotFunction>(&FwdDct8x8Plain),
    reinterpret_cast<SlotFunction>(&CountZeros64Plain),
    reinterpret_cast<SlotFunction>(&MulScaled16Plain),
    reinterpret_cast<SlotFunction>(&MdctInit<0>),
    reinterpret_cast<SlotFunction>(&MdctInverse<0>),
    reinterpret_cast<SlotFunction>(&BuildValueTablePlain),
    reinterpret_cast<SlotFunction>(&BuildRunLevelTablePlain),
    reinterpret_cast<SlotFunction>(&FreeCodeTable),
    reinterpret_cast<SlotFunction>(&DecodeIntraBlockPlain),
    reinterpret_cast<SlotFunction>(&DecodeNonIntraBlockPlain),
    reinterpret_cast<SlotFunction>(&InvDct8x8APlain),
    reinterpret_cast<SlotFunction>(&InvDct8x8BPlain),
    reinterpret_cast<SlotFunction>(&InvDct8x8AddPlain),
    reinterpret_cast<SlotFunction>(&OneRefSized<0, 16, 16>),
    reinterpret_cast<SlotFunction>(&OneRefSized<0, 8, 8>),
    reinterpret_cast<SlotFunction>(&OneRefFixed<0, 4>),
    reinterpret_cast<SlotFunction>(&OneRefSized<0, 16, 8>),
    reinterpret_cast<SlotFunction>(&OneRefSized<0, 8, 16>),
    reinterpret_cast<SlotFunction>(&OneRefSized<0, 8, 4>),
    reinterpret_cast<SlotFunction>(&OneRefFixed<0, 8>),
    reinterpret_cast<SlotFunction>(&OneRefFixed<0, 2>),
    reinterpret_cast<SlotFunction>(&TwoRefSized<0, 16, 16>),
    reinterpret_cast<SlotFunction>(&TwoRefSized<0, 8, 8>),
    reinterpret_cast<SlotFunction>(&TwoRefFixed<0, 4>),
    reinterpret_cast<SlotFunction>(&TwoRefSized<0, 16, 8>),
    reinterpret_cast<SlotFunction>(&TwoRefSized<0, 8, 4>),
    reinterpret_cast<SlotFunction>(&TwoRefFixed<0, 2>),
    reinterpret_cast<SlotFunction>(&Copy2DPlain),
};

// One record a slot: level 0, level 1 (empty), level 2, level 3.
const DispatchRecord DispatchRecords[kDispatchSlotCount] = {
    {&DispatchTable[0], reinterpret_cast<SlotFunction>(&FwdDct248Plain), nullptr,
     reinterpret_cast<SlotFunction>(&FwdDct248Vector), reinterpret_cast<SlotFunction>(&FwdDct248Vector)},
    {&DispatchTable[1], reinterpret_cast<SlotFunction>(&FwdDct8x8Plain), nullptr,
     reinterpret_cast<SlotFunction>(&FwdDct8x8Sse2), reinterpret_cast<SlotFunction>(&FwdDct8x8Sse3)},
    {&DispatchTable[2], reinterpret_cast<SlotFunction>(&CountZeros64Plain), nullptr,
     reinterpret_cast<SlotFunction>(&CountZeros64Sse2), reinterpret_cast<SlotFunction>(&CountZeros64Sse3)},
    {&DispatchTable[3], reinterpret_cast<SlotFunction>(&MulScaled16Plain), nullptr,
     reinterpret_cast<SlotFunction>(&MulScaled16Sse2), reinterpret_cast<SlotFunction>(&MulScaled16Sse2)},
    {&DispatchTable[4], reinterpret_cast<SlotFunction>(&MdctInit<0>), nullptr,
     reinterpret_cast<SlotFunction>(&MdctInit<2>), reinterpret_cast<SlotFunction>(&MdctInit<3>)},
    {&DispatchTable[5], reinterpret_cast<SlotFunction>(&MdctInverse<0>), nullptr,
     reinterpret_cast<SlotFunction>(&MdctInverse<2>), reinterpret_cast<SlotFunction>(&MdctInverse<3>)},
    {&DispatchTable[6], reinterpret_cast<SlotFunction>(&BuildValueTablePlain), nullptr,
     reinterpret_cast<SlotFunction>(&BuildValueTablePlain),
     reinterpret_cast<SlotFunction>(&BuildValueTablePrefetch)},
    {&DispatchTable[7], reinterpret_cast<SlotFunction>(&BuildRunLevelTablePlain), nullptr,
     reinterpret_cast<SlotFunction>(&BuildRunLevelTablePlain),
     reinterpret_cast<SlotFunction>(&BuildRunLevelTablePrefetch)},
    {&DispatchTable[8], reinterpret_cast<SlotFunction>(&FreeCodeTable), nullptr,
     reinterpret_cast<SlotFunction>(&FreeCodeTable), reinterpret_cast<SlotFunction>(&FreeCodeTable)},
    {&DispatchTable[9], reinterpret_cast<SlotFunction>(&DecodeIntraBlockPlain), nullptr,
     reinterpret_cast<SlotFunction>(&DecodeIntraBlockVector),
     reinterpret_cast<SlotFunction>(&DecodeIntraBlockVector)},
    {&DispatchTable[10], reinterpret_cast<SlotFunction>(&DecodeNonIntraBlockPlain), nullptr,
     reinterpret_cast<SlotFunction>(&DecodeNonIntraBlockVector),
     reinterpret_cast<SlotFunction>(&DecodeNonIntraBlockVector)},
    {&DispatchTable[11], reinterpret_cast<SlotFunction>(&InvDct8x8APlain), nullptr,
     reinterpret_cast<SlotFunction>(&InvDct8x8AVector), reinterpret_cast<SlotFunction>(&InvDct8x8AVector)},
    {&DispatchTable[12], reinterpret_cast<SlotFunction>(&InvDct8x8BPlain), nullptr,
     reinterpret_cast<SlotFunction>(&InvDct8x8BVector), reinterpret_cast<SlotFunction>(&InvDct8x8BVector)},
    {&DispatchTable[13], reinterpret_cast<SlotFunction>(&InvDct8x8AddPlain), nullptr,
     reinterpret_cast<SlotFunction>(&InvDct8x8AddVector),
     reinterpret_cast<SlotFunction>(&InvDct8x8AddVector)},
    {&DispatchTable[14], reinterpret_cast<SlotFunction>(&OneRefSized<0, 16, 16>), nullptr,
     reinterpret_cast<SlotFunction>(&OneRefSized<2, 16, 16>),
     reinterpret_cast<SlotFunction>(&OneRefSized<3, 16, 16>)},
    {&DispatchTable[15], reinterpret_cast<SlotFunction>(&OneRefSized<0, 8, 8>), nullptr,
     reinterpret_cast<SlotFunction>(&OneRefSized<2, 8, 8>),
     reinterpret_cast<SlotFunction>(&OneRefSized<3, 8, 8>)},
    {&DispatchTable[16], reinterpret_cast<SlotFunction>(&OneRefFixed<0, 4>), nullptr,
     reinterpret_cast<SlotFunction>(&OneRefFixed<2, 4>), reinterpret_cast<SlotFunction>(&OneRefFixed<2, 4>)},
    {&DispatchTable[17], reinterpret_cast<SlotFunction>(&OneRefSized<0, 16, 8>), nullptr,
     reinterpret_cast<SlotFunction>(&OneRefSized<2, 16, 8>),
     reinterpret_cast<SlotFunction>(&OneRefSized<3, 16, 8>)},
    {&DispatchTable[18], reinterpret_cast<SlotFunction>(&OneRefSized<0, 8, 16>), nullptr,
     reinterpret_cast<SlotFunction>(&OneRefSized<2, 8, 16>),
     reinterpret_cast<SlotFunction>(&OneRefSized<3, 8, 16>)},
    {&DispatchTable[19], reinterpret_cast<SlotFunction>(&OneRefSized<0, 8, 4>), nullptr,
     reinterpret_cast<SlotFunction>(&OneRefSized<2, 8, 4>),
     reinterpret_cast<SlotFunction>(&OneRefSized<3, 8, 4>)},
    {&DispatchTable[20], reinterpret_cast<SlotFunction>(&OneRefFixed<0, 8>), nullptr,
     reinterpret_cast<SlotFunction>(&OneRefFixed<2, 8>), reinterpret_cast<SlotFunction>(&OneRefFixed<2, 8>)},
    {&DispatchTable[21], reinterpret_cast<SlotFunction>(&OneRefFixed<0, 2>), nullptr,
     reinterpret_cast<SlotFunction>(&OneRefFixed<2, 2>), reinterpret_cast<SlotFunction>(&OneRefFixed<2, 2>)},
    {&DispatchTable[22], reinterpret_cast<SlotFunction>(&TwoRefSized<0, 16, 16>), nullptr,
     reinterpret_cast<SlotFunction>(&TwoRefSized<2, 16, 16>),
     reinterpret_cast<SlotFunction>(&TwoRefSized<3, 16, 16>)},
    {&DispatchTable[23], reinterpret_cast<SlotFunction>(&TwoRefSized<0, 8, 8>), nullptr,
     reinterpret_cast<SlotFunction>(&TwoRefSized<2, 8, 8>),
     reinterpret_cast<SlotFunction>(&TwoRefSized<3, 8, 8>)},
    {&DispatchTable[24], reinterpret_cast<SlotFunction>(&TwoRefFixed<0, 4>), nullptr,
     reinterpret_cast<SlotFunction>(&TwoRefFixed<2, 4>), reinterpret_cast<SlotFunction>(&TwoRefFixed<2, 4>)},
    {&DispatchTable[25], reinterpret_cast<SlotFunction>(&TwoRefSized<0, 16, 8>), nullptr,
     reinterpret_cast<SlotFunction>(&TwoRefSized<2, 16, 8>),
     reinterpret_cast<SlotFunction>(&TwoRefSized<3, 16, 8>)},
    {&DispatchTable[26], reinterpret_cast<SlotFunction>(&TwoRefSized<0, 8, 4>), nullptr,
     reinterpret_cast<SlotFunction>(&TwoRefSized<2, 8, 4>),
     reinterpret_cast<SlotFunction>(&TwoRefSized<3, 8, 4>)},
    {&DispatchTable[27], reinterpret_cast<SlotFunction>(&TwoRefFixed<0, 2>), nullptr,
     reinterpret_cast<SlotFunction>(&TwoRefFixed<2, 2>), reinterpret_cast<SlotFunction>(&TwoRefFixed<2, 2>)},
    {&DispatchTable[28], reinterpret_cast<SlotFunction>(&Copy2DPlain), nullptr,
     reinterpret_cast<SlotFunction>(&Copy2DVector), reinterpret_cast<SlotFunction>(&Copy2DVector)},
};
// Both arrays are sized by the same constant. If that constant grows without a new record, the
// extra record is all null, and a fill of any level stops there and returns false.
const std::int32_t DispatchRecordCount = kDispatchSlotCount;

// Copies one column of DispatchRecords into the slots, in slot order. Pointers already taken with
// SlotAs or from one of the Target functions do not follow a new fill and must be fetched again.
bool FillDispatchTable(std::int32_t level) {
  if (DispatchRecordCount < 1) return true;
  for (std::int32_t i = 0; i < DispatchRecordCount; ++i) {
    const DispatchRecord& record = DispatchRecords[i];
    // A level outside 0..3 maps to null, so it fails at the first record like a level the record
    // lacks, and the table stays as it was.
    const SlotFunction f = level == 0   ? record.level0
                           : level == 1 ? record.level1
                           : level == 2 ? record.level2
                           : level == 3 ? record.level3
                                        : nullptr;
    // The test comes before the store, so a fill never puts a null pointer in a slot and every
    // entry stays callable. After a failure further down the records, the slots would mix two
    // levels while g_installedLevel still names the older one. Level 1 is empty in the first
    // record already, so asking for it changes nothing.
    if (f == nullptr) return false;
    *record.slot = f;
  }
  // Reached only when every slot has been written, which keeps the reported level and the table in
  // step.
  g_installedLevel = level;
  return true;
}

// Walks the class's row of kLevelLists until one fill succeeds. Class 3 tries level 3 and stops
// there, since that column is complete. Class 1 tries level 1, fails at the first record, then
// installs level 0 and still returns 1, so the result says that a level went in, not which one;
// InstalledLevel tells that.
std::uint32_t SelectCpuLevel(std::uint32_t processorClass) {
  // The class is used as a row index into the four lists, so anything above 3 has to be turned
  // away before the loop.
  if (DispatchRecordCount < 1 || processorClass > 3) return 0;
  for (const std::int32_t level : kLevelLists[processorClass]) {
    if (level >= 4) break;
    // A failed attempt needs no undoing: the next level in the list starts again from slot 0 and
    // overwrites whatever the failed one stored. Each list ends with level 0, which every record
    // has.
    if (FillDispatchTable(level)) return 1;
  }
  return 0;
}

// The flags are tested one after another without else, so a higher flag overrides the lower ones
// and does not require them. Flags 1, 1, 0 step through 1 to 2 and give 2; flags 0, 0, 1 give 3.
std::uint32_t variants::ProcessorClassOf(std::uint8_t sse, std::uint8_t sse2, std::uint8_t sse3) {
  std::uint32_t processorClass = 0;
  if (sse) processorClass = 1;
  if (sse2) processorClass = 2;
  if (sse3) processorClass = 3;
  return processorClass;
}

void InitDispatch() {
  if (g_selected) return;
  // The feature flags are read at this moment, so they must hold their final values before this
  // call. Once a level is installed, a later change to them has no effect here.
  const std::uint32_t processorClass =
      variants::ProcessorClassOf(qd::CpuFeatures::sse, qd::CpuFeatures::sse2, qd::CpuFeatures::sse3);
  // The mark is set only on success. Had no level gone in, the next call would try again.
  if (SelectCpuLevel(processorClass) == 1) g_selected = 1;
}

// Reports what was installed, which can be lower than the processor class: class 1 ends with level
// 0 here.
std::int32_t InstalledLevel() { return g_installedLevel; }

// Entry operations: one indirect call to the slot's current function.

Status InvDct8x8A(std::int16_t* block) { return SlotAs<InvDctAFunction>(11)(block); }

Status InvDct8x8B(const std::int16_t* block, std::int16_t* dst, std::int32_t dstStep) {
  // No argument is checked here; null pointers and bad steps are left to the installed function,
  // whose status comes back as it is.
  return SlotAs<InvDctBFunction>(12)(block, dst, dstStep);
}

Status InvDct8x8Add(const std::int16_t* block, std::uint8_t* dst, std::int32_t dstStep,
                    std::int16_t levelShift, std::uint32_t clipLow, std::uint32_t clipHigh) {
  return SlotAs<InvDctAddFunction>(13)(block, dst, dstStep, levelShift, clipLow, clipHigh);
}

// Resolves slot 12 down to the function that does the work. Only the Vector function has several
// builds to choose from, so anything else in the slot, the plain function or one placed there by a
// test, is returned as found.
InvDct8x8BOperation InvDct8x8BTarget() {
  const auto installed = SlotAs<InvDctBFunction>(12);
  if (installed != &InvDct8x8BVector) return installed;
  // The widest build is asked for first. A processor with both AVX-512 and AVX2 would otherwise
  // stop at the AVX2 build.
  if (InvDctVectorHasAvx512()) return &InvDct8x8BAvx512;
  return InvDctVectorHasAvx2() ? &InvDct8x8BAvx2 : &InvDct8x8BSse2;
}

// Works like InvDct8x8BTarget but on slot 13. The two slots are looked at separately, so replacing
// one function by hand leaves the other's target alone.
InvDct8x8AddOperation InvDct8x8AddTarget() {
  const auto installed = SlotAs<InvDctAddFunction>(13);
  if (installed != &InvDct8x8AddVector) return installed;
  if (InvDctVectorHasAvx512()) return &InvDct8x8AddAvx512;
  return InvDctVectorHasAvx2() ? &InvDct8x8AddAvx2 : &InvDct8x8AddSse2;
}

namespace {

// The inverse DCT added to bytes through whatever fills InvDct8x8B's slot
// (the plain arithmetic, or a function put there by a test): its values
// into a block of their own, then added as a residual.
Status InvDct8x8AddToThroughTable(const std::int16_t* block, std::uint8_t* dst, std::int32_t dstStep) {
  // The pointer and step checks are made here because the slot's function is given the local block
  // and a fixed step, and never sees dst or dstStep. Null is tested first, so a null dst with a
  // step of 0 gives -8, not -14.
  if (block == nullptr || dst == nullptr) return kStatusNullPointer;
  if (dstStep < 1) return kStatusBadStep;
  alignas(16) std::int16_t values[64];
  // The step is in bytes: 8 values of 2 bytes make 16, so the rows lie end to end and row i starts
  // at values[8 * i]. A failed transform returns before any byte of dst has changed.
  if (const Status s = SlotAs<InvDctBFunction>(12)(block, values, 16); s != kStatusOk) return s;
  for (int i = 0; i < 8; ++i, dst += dstStep) {
    for (int n = 0; n < 8; ++n) {
      // The sum is formed as int, so it cannot wrap before the clamp. A byte of 250 plus 20 is 270
      // and stores 255; a byte of 5 plus -12 is -7 and stores 0.
      const int v = dst[n] + values[8 * i + n];
      dst[n] = static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
  }
  return kStatusOk;
}

}  // namespace

// Slot 12 decides, not slot 13, because the result must match the values of InvDct8x8B. The Vector
// and plain functions each have an adding counterpart that is returned directly.
InvDct8x8AddToOperation InvDct8x8AddToTarget() {
  const auto installed = SlotAs<InvDctBFunction>(12);
  if (installed == &InvDct8x8BVector) {
    if (InvDctVectorHasAvx512()) return &InvDct8x8AddToAvx512;
    return InvDctVectorHasAvx2() ? &InvDct8x8AddToAvx2 : &InvDct8x8AddToSse2;
  }
  if (installed == &InvDct8x8BPlain) return &InvDct8x8AddToPlain;
  // An unknown function has no adding counterpart, so it is called through the wrapper. The
  // wrapper reads slot 12 again on each call, so unlike the other targets it picks up a function
  // put in the slot later.
  return &InvDct8x8AddToThroughTable;
}

// Defines one public operation that passes its eight arguments on in the same order. The slot
// holds a generic pointer, so the compiler cannot check that the slot number belongs to a
// one-reference function; a wrong number would still compile and call with the wrong signature.
#define KELVRA_ONE_REF_ENTRY(Name, SlotNumber)                                                             \
  Status Name(const std::uint8_t* ref, std::int32_t refStep, const std::int16_t* residual,                 \
              std::int32_t residualStep, std::uint8_t* dst, std::int32_t dstStep, HalfPelMode halfPelMode, \
              std::uint32_t roundControl) {                                                                \
    return SlotAs<OneRefOperation>(SlotNumber)(ref, refStep, residual, residualStep, dst, dstStep,         \
                                               halfPelMode, roundControl);                                 \
  }

// The two-reference form, with each step and mode directly behind its own reference. As above, the
// number must name a slot whose records hold TwoRef functions, here 22 to 27.
#define KELVRA_TWO_REF_ENTRY(Name, SlotNumber)                                                             \
  Status Name(const std::uint8_t* refF, std::int32_t refStepF, HalfPelMode halfPelModeF,                   \
              const std::uint8_t* refB, std::int32_t refStepB, HalfPelMode halfPelModeB,                   \
              const std::int16_t* residual, std::int32_t residualStep, std::uint8_t* dst,                  \
              std::int32_t dstStep, std::uint32_t roundControl) {                                          \
    return SlotAs<TwoRefOperation>(SlotNumber)(refF, refStepF, halfPelModeF, refB, refStepB, halfPelModeB, \
                                               residual, residualStep, dst, dstStep, roundControl);        \
  }

// The numbers must match the positions in DispatchRecords. The two families do not run in
// parallel: two references have no 8x16 or 4x8 slot, so 8x4 is slot 19 (14 + 5) for one reference
// but 26 (22 + 4) for two.
KELVRA_ONE_REF_ENTRY(MotionComp16x16, 14)
KELVRA_ONE_REF_ENTRY(MotionComp8x8, 15)
KELVRA_ONE_REF_ENTRY(MotionComp4x4, 16)
KELVRA_ONE_REF_ENTRY(MotionComp16x8, 17)
KELVRA_ONE_REF_ENTRY(MotionComp8x16, 18)
KELVRA_ONE_REF_ENTRY(MotionComp8x4, 19)
KELVRA_ONE_REF_ENTRY(MotionComp4x8, 20)
KELVRA_ONE_REF_ENTRY(MotionComp4x2, 21)
KELVRA_TWO_REF_ENTRY(MotionCompTwoRef16x16, 22)
KELVRA_TWO_REF_ENTRY(MotionCompTwoRef8x8, 23)
KELVRA_TWO_REF_ENTRY(MotionCompTwoRef4x4, 24)
KELVRA_TWO_REF_ENTRY(MotionCompTwoRef16x8, 25)
KELVRA_TWO_REF_ENTRY(MotionCompTwoRef8x4, 26)
KELVRA_TWO_REF_ENTRY(MotionCompTwoRef4x2, 27)

#undef KELVRA_ONE_REF_ENTRY
#undef KELVRA_TWO_REF_ENTRY

Status Copy2D(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst, std::int32_t dstStep,
              std::int32_t width, std::int32_t height) {
  // Slot 28 is the last one of the 29. Sizes and pointers are checked by the installed function,
  // not here.
  return SlotAs<Copy2DFunction>(28)(src, srcStep, dst, dstStep, width, height);
}

}  // namespace simd
