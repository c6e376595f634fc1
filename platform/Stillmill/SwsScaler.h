#pragma once

#include <cstdint>

#include "Stillmill/Picture.h"

namespace stillmill {

// Scales `from` into `to` (of another size) through libswscale, with the
// filter the quality asks for; kinds libswscale cannot read or write go
// through BGRA first. 0 or IR_Err*.
std::int32_t Scale(const Picture& from, const Picture& to, std::int32_t quality);

// Decodes one DV frame of `bytes` bytes with libavcodec and scales (one
// field of) it into the destination picture.
std::int32_t ScaleDV(const void* frame, std::int32_t bytes, std::uint32_t format, std::int32_t field,
                     void* destination, std::int32_t destinationRowBytes, std::int32_t destinationWidth,
                     std::int32_t destinationHeight, std::uint32_t destinationFormat, std::int32_t quality);

}  // namespace stillmill
