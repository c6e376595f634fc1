#pragma once

#include <cstdint>

namespace qd::imageio {

// The 18-byte Targa file header, with the image type split into its kind
// (1 colour-mapped, 2 true colour, 3 grey) and the run-length flag.
struct TgaHeader {
  std::uint8_t idLength = 0;
  std::uint8_t mapType = 0;
  std::uint8_t type = 0;
  bool runLength = false;
  std::uint16_t mapFirst = 0;
  std::uint16_t mapLength = 0;
  std::uint8_t mapBits = 0;  // 15 counts as 16
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t depth = 0;  // 15 counts as 16
  std::uint8_t descriptor = 0;

  static constexpr std::uint8_t kTopFirst = 0x20;

  static TgaHeader Parse(const std::uint8_t* bytes);
  void Write(std::uint8_t* bytes) const;
  // The checks of a header that can be read; descriptor bits 4, 6 and 7 are
  // checked only when `checkDescriptor` is set.
  bool Acceptable(bool checkDescriptor) const;
  std::uint32_t BytesPerPixel() const { return depth / 8u; }
};

}  // namespace qd::imageio
