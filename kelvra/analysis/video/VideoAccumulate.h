#pragma once

#include <cstdint>
#include <vector>

namespace qd::ctrl {

// Cells of one level of a waveform accumulator: 256 columns and 32 spare
// cells. The spare cells put neighbouring levels on different cache sets;
// without them the 256 levels of one column would share a few sets and
// noisy pictures would keep evicting their own counts.
inline constexpr std::uint32_t kWaveLevelCells = 256 + 32;
inline constexpr std::uint32_t kWaveCells = 256 * kWaveLevelCells;

// One pass over a 4:2:2 row (Y0, U, Y1, V per pair) doing exactly the
// accumulations its index names: bit 0 luma histogram, bit 1 vectorscope,
// bits 2, 3, 4 the Y, U, V waveforms.
using GroupARoutine = void (*)(std::uint32_t* lumaHistogram, std::uint32_t* vectorscope, std::uint16_t* yWave,
                               std::uint16_t* uWave, std::uint16_t* vWave, const std::uint8_t* row,
                               std::uint32_t width);

// One pass over a B, G, R, pad row: bits 0, 1, 2 the R, G, B waveforms, bits
// 3, 4, 5 the R, G, B histograms.
using GroupBRoutine = void (*)(std::uint16_t* rWave, std::uint16_t* gWave, std::uint16_t* bWave,
                               std::uint32_t* rHistogram, std::uint32_t* gHistogram,
                               std::uint32_t* bHistogram, const std::uint8_t* row, std::uint32_t width);

// The same passes over part of a row only: pairs (group A) or pixels (group
// B) first .. end - 1, each counted in the column it has in the whole row.
// Any split of a row into parts gives the counts of the whole row; counting
// a band of rows one narrow band of columns at a time keeps the waveform
// cells in use few enough to stay in the nearest cache.
using GroupASpanRoutine = void (*)(std::uint32_t* lumaHistogram, std::uint32_t* vectorscope,
                                   std::uint16_t* yWave, std::uint16_t* uWave, std::uint16_t* vWave,
                                   const std::uint8_t* row, std::uint32_t width, std::uint32_t first,
                                   std::uint32_t end);
using GroupBSpanRoutine = void (*)(std::uint16_t* rWave, std::uint16_t* gWave, std::uint16_t* bWave,
                                   std::uint32_t* rHistogram, std::uint32_t* gHistogram,
                                   std::uint32_t* bHistogram, const std::uint8_t* row, std::uint32_t width,
                                   std::uint32_t first, std::uint32_t end);

// Forms of the accumulation routines; every form gives the same counts.
enum class AccumulateForm {
  kPlain,  // one pair or pixel at a time
  kSse2,   // run ends found sixteen at a time
};

// The forms this processor runs, plainest first; the last is the fastest.
std::vector<AccumulateForm> AvailableAccumulateForms();

GroupARoutine GroupA(std::uint32_t index, AccumulateForm form);  // index 0..31
GroupBRoutine GroupB(std::uint32_t index, AccumulateForm form);  // index 0..63
GroupASpanRoutine GroupASpan(std::uint32_t index, AccumulateForm form);
GroupBSpanRoutine GroupBSpan(std::uint32_t index, AccumulateForm form);

// The first pair (group A) or pixel (group B) of a row `width` pixels wide
// that falls in `column` or a later one; the number of pairs or pixels when
// none does.
std::uint32_t FirstPairOfColumn(std::uint32_t width, std::uint32_t column);
std::uint32_t FirstPixelOfColumn(std::uint32_t width, std::uint32_t column);

// Scales 32-bit counts to bytes: the largest count becomes 255, any count
// that survives the pre-shift at least 1. Writes nothing when all are 0.
void ScaleHistogram(std::uint8_t* out, const std::uint32_t* counts, std::uint32_t n);

// Scales each of the 256 columns of a 256 x 256 waveform to its own largest
// count; level L of the counts starts at counts + L x levelCells. `vectorForm`
// picks the multiply-and-shift form used on processors with SSE2 (brightest
// cell 255 or a little below); the other form always brings the brightest
// cell to 255.
void ScaleWaveform(std::uint8_t* out, const std::uint16_t* counts, bool vectorForm,
                   std::uint32_t levelCells = 256);

}  // namespace qd::ctrl
