#pragma once

#include <cstdint>

namespace qd::ctrl {

// One pass over a 4:2:2 row (Y0, U, Y1, V per pair) doing exactly the
// accumulations its index names: bit 0 luma histogram, bit 1 vectorscope,
// bits 2, 3, 4 the Y, U, V waveforms.
using GroupARoutine = void (*)(std::uint32_t* lumaHistogram, std::uint32_t* vectorscope, std::uint16_t* yWave,
                               std::uint16_t* uWave, std::uint16_t* vWave, const std::uint8_t* row,
                               std::uint32_t width);

// One pass over a B, G, R, pad row: bits 0, 1, 2 the R, G, B waveforms, bits
// 3, 4, 5 the R, G, B histograms.
using GroupBRoutine = void (*)(std::uint16_t* rWave, std::uint16_t* gWave, std::uint16_t* bWave,
                               std::uint32_t* rHistogram, std::uint32_t* gHistogram, std::uint32_t* bHistogram,
                               const std::uint8_t* row, std::uint32_t width);

GroupARoutine GroupA(std::uint32_t index);  // index 0..31
GroupBRoutine GroupB(std::uint32_t index);  // index 0..63

// Scales 32-bit counts to bytes: the largest count becomes 255, any count
// that survives the pre-shift at least 1. Writes nothing when all are 0.
void ScaleHistogram(std::uint8_t* out, const std::uint32_t* counts, std::uint32_t n);

// Scales each of the 256 columns of a 256 x 256 waveform to its own largest
// count. `vectorForm` picks the multiply-and-shift form used on processors
// with SSE2 (brightest cell 255 or a little below); the other form always
// brings the brightest cell to 255.
void ScaleWaveform(std::uint8_t* out, const std::uint16_t* counts, bool vectorForm);

}  // namespace qd::ctrl
