#pragma once

#include <cstdint>

#include "com/Result.h"
#include "mediafiles/imageio/StreamReader.h"

namespace qd::imageio {

// PackBits as TIFF 6.0 has it: a header byte n taken as signed; 0..127:
// n + 1 literal bytes follow; -1..-127: the next byte stands 1 - n times;
// -128 does nothing.

// Reads a row's `stored` compressed bytes and decodes them into exactly
// `size` bytes. E_FAIL when a run passes the end of the row or the
// compressed bytes end first; a failing read's code.
com::HRESULT PackBitsDecodeRow(StreamReader& in, std::uint8_t* destination, std::uint32_t size,
                               std::uint32_t stored);

// Encodes `length` bytes of `row` and places the result behind them in the
// same buffer (which holds at least 2 x length + length / 64 + 4 bytes: the
// code is never longer than length + length / 64 + 4); returns the encoded
// length. A repeat of two between literals is folded into them, so
// 1, 2, 2, 3 becomes the one literal 03 01 02 02 03.
std::uint32_t PackBitsEncodeRow(std::uint8_t* row, std::uint32_t length);

}  // namespace qd::imageio
