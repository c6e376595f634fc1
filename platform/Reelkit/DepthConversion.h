#pragma once

#include <cstdint>

// Rows of a device-independent bitmap widened to 32 bits a pixel (B, G, R,
// then 255), row by row as they lie, so a bottom-up picture stays bottom-up.
// Each takes the source and its row bytes, the width and row count, the
// destination and its row bytes.
namespace Reelkit {

// 8 bits: indices into `palette`, 256 entries of B, G, R, reserved.
void DepthCon8To32(const void* source, std::int32_t sourceRowBytes, std::int32_t width, std::int32_t rows,
                   void* destination, std::int32_t destinationRowBytes, const std::uint8_t* palette);
// 16 bits: 5-5-5 little-endian words, the top bit unused.
void DepthCon16To32(const void* source, std::int32_t sourceRowBytes, std::int32_t width, std::int32_t rows,
                    void* destination, std::int32_t destinationRowBytes);
// 24 bits: B, G, R.
void DepthCon24To32(const void* source, std::int32_t sourceRowBytes, std::int32_t width, std::int32_t rows,
                    void* destination, std::int32_t destinationRowBytes);
// 32 bits copied as they are.
void Copy32(const void* source, std::int32_t sourceRowBytes, std::int32_t width, std::int32_t rows,
            void* destination, std::int32_t destinationRowBytes);

}  // namespace Reelkit
