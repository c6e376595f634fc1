#pragma once

#include <cstddef>
#include <cstdint>

// Copies a `width` x `height` picture of `pixelBytes`-byte pixels row by
// row from `source` into `destination`, each with its own stride. A negative
// source stride walks the source upwards: pass the address of its last row
// to turn the picture upside down. `sourcePixelBytes` and
// `destinationPixelBytes` must both equal `pixelBytes` (4: BGRA); no other
// conversion is done. IR_OK, or IR_ErrBadArgument / IR_ErrUnsupported /
// IR_ErrSize. Needs no IR_Initialize; safe from several threads.
std::int32_t IR_Convert(const void* source, std::ptrdiff_t sourceRowBytes, std::uint32_t sourcePixelBytes,
                        void* destination, std::ptrdiff_t destinationRowBytes,
                        std::uint32_t destinationPixelBytes, std::int32_t width, std::int32_t height,
                        std::uint32_t pixelBytes);
