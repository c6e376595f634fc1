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
// Packed 4:2:2 in Cb Y0 Cr Y1 order.
inline constexpr std::uint32_t IR_PixelFormat_UYVY_601 = 0x1012;
inline constexpr std::uint32_t IR_PixelFormat_UYVY_709 = 0x1212;
// Planar 4:2:0 (see IR_GetPlanarBuffers).
inline constexpr std::uint32_t IR_PixelFormat_I420_601 = 0x1031;
inline constexpr std::uint32_t IR_PixelFormat_I420_709 = 0x1231;
// Studio-range V, U, Y, A, four bytes a pixel.
inline constexpr std::uint32_t IR_PixelFormat_VUYA_601 = 0x1041;
inline constexpr std::uint32_t IR_PixelFormat_VUYA_709 = 0x1241;
// Packed 8-bit blue, green, red, alpha, four bytes a pixel.
inline constexpr std::uint32_t IR_PixelFormat_BGRA_8u = 0x4001;
// Deep 4:4:4:4 pictures (DeepPixels.h holds their arithmetic): blue, green,
// red, alpha in 16-bit (0 to 65535) and 32-bit float (0 to 1) samples; the
// same in linear light with premultiplied alpha; studio-range V, U, Y, A in
// 16-bit samples (the 8-bit levels times 257) and in float (Y 0 to 1 from
// black to white, U and V -0.5 to 0.5, A 0 to 1).
inline constexpr std::uint32_t IR_PixelFormat_BGRA_16u = 0x4002;
inline constexpr std::uint32_t IR_PixelFormat_BGRA_32f = 0x4003;
inline constexpr std::uint32_t IR_PixelFormat_BGRP_32f_Linear = 0x4013;
inline constexpr std::uint32_t IR_PixelFormat_VUYA_16u_601 = 0x1042;
inline constexpr std::uint32_t IR_PixelFormat_VUYA_32f_601 = 0x1043;
inline constexpr std::uint32_t IR_PixelFormat_VUYA_32f_709 = 0x1243;
// 32-bit RGB (blue, green, red, a fourth byte of 255) with the bottom row
// first: the program's poster pictures.
inline constexpr std::uint32_t IR_PixelFormat_RGB32_BottomUp = 12;
// Standard-definition DV frames: 120000 bytes (525 lines), 144000 (625).
inline constexpr std::uint32_t IR_PixelFormat_DV25_525 = 0x01000021;
inline constexpr std::uint32_t IR_PixelFormat_DV25_625 = 0x02000021;
// No format.
inline constexpr std::uint32_t IR_PixelFormat_Invalid = 0;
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
inline constexpr std::int32_t IR_ErrDecoder = -6;      // a compressed source did not decode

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
// Besides, from the premultiplied variant of an 8-bit 4:4:4:4 code (the code
// with IR_PixelFormatFlag_Premultiplied, UnPremultiply.h) to the code
// itself: straight alpha against black, in place or not, in rows of
// `destinationBytes` / `height` bytes.
std::int32_t IR_Convert(const void* source, std::int32_t sourceRowBytes, std::uint32_t sourceFormat,
                        void* destination, std::uint32_t destinationBytes, std::uint32_t destinationFormat,
                        std::int32_t width, std::int32_t height, std::uint32_t flags);

// Scales and converts one `sourceWidth` x `sourceHeight` picture of
// `sourceFormat` into a `destinationWidth` x `destinationHeight` picture of
// `destinationFormat`.
// - `sourceRowBytes` / `destinationRowBytes`: bytes from one row to the next
//   (of the luma plane for 4:2:0, whose planes lie as IR_GetPlanarBuffers
//   tells); 0 means rows packed without padding. For a DV source it is the
//   byte count of the frame.
// - `sourceField`: 0 the whole picture; 1 the upper field (even rows), 2 the
//   lower field (odd rows), scaled to the destination's full height.
// - `flags`: 0. `quality` (1 to 4): below 3 the fast bilinear filter; from 3
//   an area average when shrinking and bicubic when growing.
// Pictures of the same size (whole sources, no DV) are converted by our own
// routines, Rec. 601 or 709 after the source's code, each sample within one
// level of the exact result; scaling and DV go through libswscale (DV first
// decoded by libavcodec). Sources: every format code above (DVCPRO frames
// too); destinations: BGRA, the 4:2:2 and 4:4:4 YUV codes, 4:2:0
// and 12. Needs no IR_Initialize; safe from several threads.
std::int32_t IR_ScaleConvert(const void* source, std::int32_t sourceRowBytes, std::int32_t sourceWidth,
                             std::int32_t sourceHeight, std::uint32_t sourceFormat, std::int32_t sourceField,
                             void* destination, std::int32_t destinationRowBytes,
                             std::int32_t destinationWidth, std::int32_t destinationHeight,
                             std::uint32_t destinationFormat, std::uint32_t flags, std::int32_t quality);

// Where the three planes of a 4:2:0 picture of `width` x `height` lie in
// `memory`: luma rows of `width` bytes, then the U plane and then the V
// plane, each (height + 1) / 2 rows of (width + 1) / 2 bytes, nothing
// between them. 0 and the planes, or IR_ErrBadArgument / IR_ErrUnsupported
// (a format that is not 4:2:0).
std::int32_t IR_GetPlanarBuffers(void* memory, std::uint32_t format, std::int32_t width, std::int32_t height,
                                 void* planes[3], std::int32_t rowBytes[3]);
