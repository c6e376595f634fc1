#pragma once

#include <cstdint>
#include <vector>

namespace qd::mpeg {

// A variable-length code table decoded with one 16-bit peek and one lookup:
// the number of leading zeros picks a sub-table, the bits after the first one
// index it. Entries hold the code length (0 = not a valid code) and a value.
class VideoVlc {
 public:
  struct Code {
    const char* bits;  // e.g. "0001 1" (spaces are ignored)
    int value;
  };
  struct Entry {
    std::int16_t value;
    std::uint8_t length;
  };

  VideoVlc(const Code* codes, int count);

  // False when two codes of the table overlap (a typing error).
  bool Valid() const { return valid_; }

  // `peek16` holds the next 16 bits, first bit in bit 15.
  Entry Lookup(std::uint32_t peek16) const {
    const int zeros = peek16 ? __builtin_clz(peek16) - 16 : 16;
    const Sub& sub = subs_[zeros];
    if (!sub.bits) return sub.direct;
    const std::uint32_t rest = (peek16 << (zeros + 1)) & 0xFFFF;
    return entries_[sub.offset + (rest >> (16 - sub.bits))];
  }

 private:
  struct Sub {
    int bits = 0;  // index width after the first one bit
    int offset = 0;
    Entry direct{0, 0};  // for a sub-table without index bits
  };
  Sub subs_[17];
  std::vector<Entry> entries_;
  bool valid_ = true;
};

// The tables of ISO/IEC 13818-2 Annex B the slice decoder uses.
namespace vlc {
extern const VideoVlc kMacroblockAddressIncrement;  // B.1 (value 34 = escape)
extern const VideoVlc kMacroblockTypeI;             // B.2
extern const VideoVlc kMacroblockTypeP;             // B.3
extern const VideoVlc kMacroblockTypeB;             // B.4
extern const VideoVlc kCodedBlockPattern;           // B.9
extern const VideoVlc kMotionCode;                  // B.10 (magnitude; a sign bit follows non-zero codes)
extern const VideoVlc kDualPrime;                   // B.11
extern const VideoVlc kDcSizeLuma;                  // B.12
extern const VideoVlc kDcSizeChroma;                // B.13

// DCT coefficient tables B.14 and B.15 (the sign bit follows). The value packs
// run in bits 8-13 and level in bits 0-7; kEndOfBlock and kEscape are special.
// B.14 is split into the form for the first coefficient of a non-intra block
// ("1s" = run 0, level 1) and the form for every other one ("11s", "10" = end).
inline constexpr int kEndOfBlock = 0x3F00;
inline constexpr int kEscape = 0x3E00;
extern const VideoVlc kDctZeroFirst;
extern const VideoVlc kDctZero;
extern const VideoVlc kDctOne;
}  // namespace vlc

// Scan orders (scan position to raster position), the default intra matrix
// in raster order and the non-linear quantiser scale.
extern const std::uint8_t kZigZagScan[64];
extern const std::uint8_t kAlternateScan[64];
extern const std::uint8_t kDefaultIntraMatrix[64];
extern const std::uint8_t kNonLinearQuantiserScale[32];

}  // namespace qd::mpeg
