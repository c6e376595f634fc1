#pragma once

#include <cstdint>

namespace qd::dv {

// Inverse transforms of one 16-byte-aligned block of 64 coefficients, rows =
// vertical frequency. The 8 x 8 samples (value - 128, as signed bytes) are
// written over the first 64 bytes of the block.
void Idct88(std::int16_t* block);
// Rows 0-3 hold the field-sum set, rows 4-7 the field-difference set.
void Idct248(std::int16_t* block);

// The same transforms without vector instructions; they give the same bytes.
void Idct88Plain(std::int16_t* block);
void Idct248Plain(std::int16_t* block);

}  // namespace qd::dv
