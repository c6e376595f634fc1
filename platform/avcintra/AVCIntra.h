#pragma once

#include <cstddef>
#include <cstdint>

// The AVC-Intra decoder library's calls, as the P2 importer makes them,
// over libavcodec's H.264 decoder: 10-bit pictures come out as 8-bit packed
// 4:2:2 (class 100, 'uyvy') or planar 4:2:0 (class 50), whole or at half
// size by a 2 x 2 box.

// The decoder state the caller reads and writes at fixed places.
struct AVCIDecoderState {
  std::uint32_t reserved0[3];
  std::int32_t open;  // 12: nonzero after AVCIFileOpen
  // 16, 17: what the caller knows of the stream besides its class and size,
  // to pick the parameter sets of frames that carry none.
  std::uint8_t interlaced;
  std::uint8_t fiftyHz;  // 25 or 50 pictures a second (else 29.97 or 59.94)
  std::uint8_t reserved18[2];
  std::int32_t aspectKnown;  // 20: the stream's sample aspect ratio has been read
  std::uint8_t fullRaster;   // 24: class 100 frames (full width, square pixels)
  std::uint8_t reserved25[3];
  std::int32_t height;     // 28
  std::int32_t width;      // 32
  std::int32_t aspectNum;  // 36
  std::int32_t aspectDen;  // 40
  std::uint32_t reserved44;
  void* decoder;  // 48: the library's own
};
static_assert(offsetof(AVCIDecoderState, open) == 12);
static_assert(offsetof(AVCIDecoderState, interlaced) == 16);
static_assert(offsetof(AVCIDecoderState, fiftyHz) == 17);
static_assert(offsetof(AVCIDecoderState, aspectKnown) == 20);
static_assert(offsetof(AVCIDecoderState, fullRaster) == 24);
static_assert(offsetof(AVCIDecoderState, height) == 28);
static_assert(offsetof(AVCIDecoderState, width) == 32);
static_assert(offsetof(AVCIDecoderState, aspectNum) == 36);
static_assert(offsetof(AVCIDecoderState, aspectDen) == 40);

// Results: 0, or negative.
inline constexpr std::int32_t kAVCI_Ok = 0;
inline constexpr std::int32_t kAVCI_NotOpen = -1;
inline constexpr std::int32_t kAVCI_BadArgument = -2;
inline constexpr std::int32_t kAVCI_DecodeFailed = -3;

AVCIDecoderState* AVCINewCvDecoder();
// Opens the decoder; `open` stays 0 when it cannot.
std::int32_t AVCIFileOpen(AVCIDecoderState* state);
void AVCIFileClose(AVCIDecoderState* state);
void AVCIntraDispose(AVCIDecoderState* state);
// Decodes one edit unit (`bytes` of `size`) into `pixels`, rows of
// `rowBytes` (0: packed), at the state's size (`full`) or half of it. For
// 4:2:0 the planes follow each other: luma, then U and V at half width and
// height, rows of half the row bytes. A unit without its own sequence and
// picture parameter sets (as cameras write them) is decoded with the fixed
// sets of its format: the state's class (full raster), size, scan and rate.
std::int32_t AVCIDecodeFrame(std::int32_t frame, AVCIDecoderState* state, const std::uint8_t* bytes,
                             std::size_t size, std::uint8_t* pixels, std::int32_t rowBytes,
                             std::int32_t full);
// Reads the stream's sample aspect ratio from one edit unit.
std::int32_t AVCIReadAspectRatio(AVCIDecoderState* state, const std::uint8_t* bytes, std::size_t size);
