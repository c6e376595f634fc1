#pragma once

#include <cstdint>
#include <string>

namespace p2reader {

// One row of the picture-coding table: what a clip's picture essence coding
// label makes of it.
struct PictureCoding {
  std::uint32_t subtype = 0;  // the codec sub-type code the host sees
  std::int32_t width = 0, height = 0;
  std::uint8_t field = 0;         // 0 progressive, 1 upper field first, 2 lower field first
  std::uint32_t frameBytes = 0;   // bytes of one edit unit
  std::uint32_t pixelFormat = 0;  // four bytes in memory order
  std::int32_t format = 0;        // index into the frame tables
  std::int32_t avcClass = 0;      // 0 for DV
  bool fullRaster = false;
};

// Four bytes in memory order as one little-endian word.
constexpr std::uint32_t MemoryOrder(const char (&code)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[3])) << 24;
}
// A multi-character constant ('dvn5' = 0x64766E35).
constexpr std::uint32_t CharCode(const char (&code)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

// The row of a label given as dotted lower-case text; null when no row has it.
const PictureCoding* FindPictureCoding(const std::string& label);
// The frame tables by format number.
std::uint32_t FrameBytesOf(std::int32_t format);
std::int32_t DVWidthOf(std::int32_t format);
std::int32_t DVHeightOf(std::int32_t format);
bool IsDVPixelFormat(std::uint32_t pixelFormat);
// Whether an AVC-Intra format number is one of 25 or 50 pictures a second
// (its frames are the larger of its size's two).
bool IsFiftyHzFormat(std::int32_t format);

}  // namespace p2reader
