#pragma once

#include <cstdint>

// The image renderer library's conversion entry points, as far as the
// program uses them: DVCPRO encoding of packed 4:2:2 frames, and copies of
// BGRA pictures.

// Pixel format codes (IR_PixelFormat). Sources are packed 4:2:2 in Y0 Cb Y1 Cr
// order, two bytes a pixel; the two codes differ only in the colour matrix the
// values were made with, which the DV frame carries unchanged.
inline constexpr std::uint32_t IR_PixelFormat_YUY2_601 = 0x1011;
inline constexpr std::uint32_t IR_PixelFormat_YUY2_709 = 0x1211;
// Packed 8-bit blue, green, red, alpha, four bytes a pixel.
inline constexpr std::uint32_t IR_PixelFormat_BGRA_8u = 0x4001;
// DVCPRO frames, each exactly one frame of the format.
inline constexpr std::uint32_t IR_PixelFormat_DVCPROHD_720_60 = 0x03000221;   // 960 x 720, 240000 bytes
inline constexpr std::uint32_t IR_PixelFormat_DVCPROHD_720_50 = 0x04000221;   // 960 x 720, 288000 bytes
inline constexpr std::uint32_t IR_PixelFormat_DVCPROHD_1080_60 = 0x05000221;  // 1280 x 1080, 480000 bytes
inline constexpr std::uint32_t IR_PixelFormat_DVCPROHD_1080_50 = 0x06000221;  // 1440 x 1080, 576000 bytes
inline constexpr std::uint32_t IR_PixelFormat_DVCPRO50_525 = 0x07000021;      // 720 x 480, 240000 bytes
inline constexpr std::uint32_t IR_PixelFormat_DVCPRO50_625 = 0x08000021;      // 720 x 576, 288000 bytes

// Results: 0 success, negative failure.
inline constexpr std::int32_t IR_OK = 0;
inline constexpr std::int32_t IR_ErrNotInitialized = -1;
inline constexpr std::int32_t IR_ErrBadArgument = -2;
inline constexpr std::int32_t IR_ErrUnsupported = -3;  // no such conversion
inline constexpr std::int32_t IR_ErrSize = -4;         // picture or frame size does not fit the format
inline constexpr std::int32_t IR_ErrEncoder = -5;      // the encoder failed or gave a frame of another size

// Flags of IR_Convert: the frame may be cut into slices encoded on several
// threads at once (up to four, half the processor's threads); without it the
// calling thread does all the work.
inline constexpr std::uint32_t IR_ConvertFlag_Slices = 4;

// Counted: every IR_Initialize needs an IR_Terminate; the encoders are let
// go with the last.
std::int32_t IR_Initialize();
std::int32_t IR_Terminate();

// Converts one `width` x `height` picture of `sourceFormat` (rows of
// `sourceRowBytes`, at least width x 2) into `destination`, which receives
// exactly `destinationBytes` bytes: the frame size of `destinationFormat`.
// `flags`: IR_ConvertFlag_Slices or 0. Safe to call from several threads.
std::int32_t IR_Convert(const void* source, std::int32_t sourceRowBytes, std::uint32_t sourceFormat,
                        void* destination, std::uint32_t destinationBytes, std::uint32_t destinationFormat,
                        std::int32_t width, std::int32_t height, std::uint32_t flags);

// Copies one `sourceWidth` x `sourceHeight` picture of `sourceFormat` (rows
// `sourceRowBytes` apart) into `destination`, a picture of
// `destinationFormat` and size with rows `destinationRowBytes` apart,
// scaling and converting. So far only BGRA into BGRA of the same size (a
// copy row by row); anything else is IR_ErrUnsupported. Needs no
// IR_Initialize; safe from several threads.
std::int32_t IR_ScaleConvert(const void* source, std::int32_t sourceRowBytes, std::uint32_t sourceFormat,
                             std::int32_t sourceWidth, std::int32_t sourceHeight, void* destination,
                             std::int32_t destinationRowBytes, std::uint32_t destinationFormat,
                             std::int32_t destinationWidth, std::int32_t destinationHeight,
                             std::uint32_t flags);
