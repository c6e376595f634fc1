#pragma once

#include <cstdint>

// Mixing pictures of four 8-bit samples a pixel (IR_PixelFormat_BGRA_8u,
// IR_PixelFormat_VUYA_601 / _709, IR_PixelFormat_RGB32_BottomUp), all of
// one format, `width` pixels by `rows` rows at the row bytes given (which
// may be twice a frame's, to address one field). Every sample is mixed the
// same way, alpha included, rounded to the nearest level: weights in [0, 1]
// as 16-bit fractions in 8.8 fixed point (AVX2 32 samples at a time where
// the processor has it, else SSE2 16), other weights in single-precision
// floats (SSE2). `quality` selects nothing here. 0, IR_ErrBadArgument (null pictures, negative sizes) or
// IR_ErrUnsupported (other formats, or formats that differ).

// first x (1 - amount) + second x amount; amount is held to [0, 1].
std::int32_t IR_CrossDissolve(const void* first, std::int32_t firstRowBytes, std::uint32_t firstFormat,
                              const void* second, std::int32_t secondRowBytes, std::uint32_t secondFormat,
                              void* output, std::int32_t outputRowBytes, std::uint32_t outputFormat,
                              std::int32_t width, std::int32_t rows, float amount, std::int32_t quality);

// The sum of each source times its weight, held to 0 .. 255. With no
// sources the output is opaque black (BGRA 0, 0, 0, 255; VUYA 128, 128, 16,
// 255).
std::int32_t IR_Accumulate(const void* const* sources, const std::int32_t* sourceRowBytes,
                           const std::uint32_t* sourceFormats, const double* weights, std::int32_t count,
                           void* output, std::int32_t outputRowBytes, std::uint32_t outputFormat,
                           std::int32_t width, std::int32_t rows, std::int32_t quality);
