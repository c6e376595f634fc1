// Level-0 sized kernel tables and the fixed-shape 4-wide tables of every level.

#include <array>
#include <utility>

#include "simd/Primitives.h"
#include "simd/mc/McScalar.h"

namespace simd {
namespace {

// Adapts the common kernel signature to OneRefPlain. The caller must pass an McArgs block, since
// the cast from void* cannot be checked. Code comes from the table entry, so the mode stored in
// the block is not consulted.
template <int Width, int Code>
void OneRefSized(std::int32_t height, void* args) {
  const auto* a = static_cast<const McArgs*>(args);
  mc::OneRefPlain<Width, Code>(height, a->ref, a->refStep, a->residual, a->residualStep, a->dst, a->dstStep,
                               a->roundControl);
}

// The block must be an McBiArgs here, so entries of the one- and two-reference tables cannot be
// exchanged even though both have type McKernel.
template <int Width, int CodeF, int CodeB>
void TwoRefSized(std::int32_t height, void* args) {
  const auto* a = static_cast<const McBiArgs*>(args);
  mc::TwoRefPlain<Width, CodeF, CodeB>(height, a->refF, a->refStepF, a->refB, a->refStepB, a->residual,
                                       a->residualStep, a->dst, a->dstStep, a->roundControl);
}

// Rows is a template argument because this signature carries no height. Codes 1 and 3 also read
// the reference row after the last one, and codes 2 and 3 read a fifth column.
template <int Rows, int Code>
void OneRefFixed(const std::uint8_t* ref, std::int32_t refStep, const std::int16_t* residual,
                 std::int32_t residualStep, std::uint8_t* dst, std::int32_t dstStep,
                 std::uint32_t roundControl) {
  mc::OneRefPlain<4, Code>(Rows, ref, refStep, residual, residualStep, dst, dstStep, roundControl);
}

// The two unnamed mode parameters only keep the table's signature; the codes were already fixed
// when the entry was chosen.
template <int Rows, int CodeF, int CodeB>
void TwoRefFixed(const std::uint8_t* refF, std::int32_t refStepF, HalfPelMode, const std::uint8_t* refB,
                 std::int32_t refStepB, HalfPelMode, const std::int16_t* residual, std::int32_t residualStep,
                 std::uint8_t* dst, std::int32_t dstStep, std::uint32_t roundControl) {
  mc::TwoRefPlain<4, CodeF, CodeB>(Rows, refF, refStepF, refB, refStepB, residual, residualStep, dst, dstStep,
                                   roundControl);
}

// Sized tables: entries 2h and 2h+1 (one reference) or 2k and 2k+1 (two
// references) hold one kernel, since these kernels read the rounding control.
template <int Width, std::size_t... I>
constexpr std::array<McKernel, sizeof...(I)> MakeOneRefSized(std::index_sequence<I...>) {
  // The shift drops the rounding bit, so entries 6 and 7 both hold the kernel for code 3.
  return {&OneRefSized<Width, static_cast<int>(I >> 1)>...};
}
template <int Width, std::size_t... I>
constexpr std::array<McKernel, sizeof...(I)> MakeTwoRefSized(std::index_sequence<I...>) {
  // Bits 1 and 2 of the index give the forward code and bits 3 and 4 the backward one. Entry 13,
  // for example, has forward code (13 >> 1) & 3 = 2 and backward code 13 >> 3 = 1.
  return {&TwoRefSized<Width, static_cast<int>((I >> 1) & 3), static_cast<int>(I >> 3)>...};
}

// The sequence length must cover every index: 4 codes x 2 roundings = 8 here, and 4 x 4 x 2 = 32
// for two references.
constexpr auto kOneRef16 = MakeOneRefSized<16>(std::make_index_sequence<8>{});
constexpr auto kOneRef8 = MakeOneRefSized<8>(std::make_index_sequence<8>{});
constexpr auto kTwoRef16 = MakeTwoRefSized<16>(std::make_index_sequence<32>{});
constexpr auto kTwoRef8 = MakeTwoRefSized<8>(std::make_index_sequence<32>{});

}  // namespace

// The table keeps a pointer into the array, which is valid for the whole run because the array has
// static storage.
const McKernelTable McOneRef16Int{kOneRef16.data(), kOneRef16.size()};
const McKernelTable McOneRef8Int{kOneRef8.data(), kOneRef8.size()};
const McKernelTable McTwoRef16Int{kTwoRef16.data(), kTwoRef16.size()};
const McKernelTable McTwoRef8Int{kTwoRef8.data(), kTwoRef8.size()};

// Fixed-shape tables: one reference at entry 4h (four entries a kernel), two
// references at entry h1 + 4 x h2.
const McOneRefFixedKernel McOneRef4x4[16] = {
    &OneRefFixed<4, 0>, &OneRefFixed<4, 0>, &OneRefFixed<4, 0>, &OneRefFixed<4, 0>,
    &OneRefFixed<4, 1>, &OneRefFixed<4, 1>, &OneRefFixed<4, 1>, &OneRefFixed<4, 1>,
    &OneRefFixed<4, 2>, &OneRefFixed<4, 2>, &OneRefFixed<4, 2>, &OneRefFixed<4, 2>,
    &OneRefFixed<4, 3>, &OneRefFixed<4, 3>, &OneRefFixed<4, 3>, &OneRefFixed<4, 3>};
// Same layout with eight rows; code 2 is looked up at entry 8.
const McOneRefFixedKernel McOneRef4x8[16] = {
    &OneRefFixed<8, 0>, &OneRefFixed<8, 0>, &OneRefFixed<8, 0>, &OneRefFixed<8, 0>,
    &OneRefFixed<8, 1>, &OneRefFixed<8, 1>, &OneRefFixed<8, 1>, &OneRefFixed<8, 1>,
    &OneRefFixed<8, 2>, &OneRefFixed<8, 2>, &OneRefFixed<8, 2>, &OneRefFixed<8, 2>,
    &OneRefFixed<8, 3>, &OneRefFixed<8, 3>, &OneRefFixed<8, 3>, &OneRefFixed<8, 3>};
const McOneRefFixedKernel McOneRef4x2[16] = {
    &OneRefFixed<2, 0>, &OneRefFixed<2, 0>, &OneRefFixed<2, 0>, &OneRefFixed<2, 0>,
    &OneRefFixed<2, 1>, &OneRefFixed<2, 1>, &OneRefFixed<2, 1>, &OneRefFixed<2, 1>,
    &OneRefFixed<2, 2>, &OneRefFixed<2, 2>, &OneRefFixed<2, 2>, &OneRefFixed<2, 2>,
    &OneRefFixed<2, 3>, &OneRefFixed<2, 3>, &OneRefFixed<2, 3>, &OneRefFixed<2, 3>};
// The forward code varies fastest: entry 6 = 2 + 4 x 1 holds forward code 2 with backward code 1.
// Swapping the two would apply each reference's interpolation to the other one.
const McTwoRefFixedKernel McTwoRef4x4[16] = {
    &TwoRefFixed<4, 0, 0>, &TwoRefFixed<4, 1, 0>, &TwoRefFixed<4, 2, 0>, &TwoRefFixed<4, 3, 0>,
    &TwoRefFixed<4, 0, 1>, &TwoRefFixed<4, 1, 1>, &TwoRefFixed<4, 2, 1>, &TwoRefFixed<4, 3, 1>,
    &TwoRefFixed<4, 0, 2>, &TwoRefFixed<4, 1, 2>, &TwoRefFixed<4, 2, 2>, &TwoRefFixed<4, 3, 2>,
    &TwoRefFixed<4, 0, 3>, &TwoRefFixed<4, 1, 3>, &TwoRefFixed<4, 2, 3>, &TwoRefFixed<4, 3, 3>};
// The order must stay the same as in McTwoRef4x4, because TwoRefFixed computes one index for both
// tables.
const McTwoRefFixedKernel McTwoRef4x2[16] = {
    &TwoRefFixed<2, 0, 0>, &TwoRefFixed<2, 1, 0>, &TwoRefFixed<2, 2, 0>, &TwoRefFixed<2, 3, 0>,
    &TwoRefFixed<2, 0, 1>, &TwoRefFixed<2, 1, 1>, &TwoRefFixed<2, 2, 1>, &TwoRefFixed<2, 3, 1>,
    &TwoRefFixed<2, 0, 2>, &TwoRefFixed<2, 1, 2>, &TwoRefFixed<2, 2, 2>, &TwoRefFixed<2, 3, 2>,
    &TwoRefFixed<2, 0, 3>, &TwoRefFixed<2, 1, 3>, &TwoRefFixed<2, 2, 3>, &TwoRefFixed<2, 3, 3>};

}  // namespace simd
