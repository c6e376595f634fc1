#pragma once

#include <cstdint>

#include "mediafiles/mpeg/VideoVlc.h"

namespace qd::mpeg {

// A DCT coefficient table (B.14 or B.15) laid out for the block decoders'
// inner loop: one lookup by the next eleven bits gives a code with its sign
// bit together, as its whole length, the run plus one and the signed factor
// the dequantisation multiplies with (2 x level for intra blocks, 2 x level +
// sign for non-intra blocks). Codes that begin with six zeros and are longer
// than ten bits go on in a second table by the eleven bits after those
// zeros.
//
// A primary entry is 64 bits. The low half is the first code's entry as
// above, except that its length is that of all the bits the entry takes:
// both codes where a second one lies wholly in the eleven bits, so that the
// loop skips them in one step as it would one code. The high half holds the
// first code's own length and, where it fits, the second plain code (run
// plus one and factor) or end of block; with none, those two are zero. End
// of block as the first code is held as an entry of no first code (run plus
// one and factor zero, the length that of end of block) with end of block as
// its second, so that the loop ends a block in one way wherever its end of
// block comes.
class CoefficientTable {
 public:
  // Entry fields. The kind bits mark escape and the codes of the second
  // table. End of block (as a second code, and as a code of its own in
  // Primary) and a code the table does not hold both have a run that takes
  // every block past its end (64 and 127 plus one), so the loop tests for
  // them only there; end of block also carries kEnd.
  static constexpr std::uint32_t kLengthMask = 0x3F;
  static constexpr std::uint32_t kKindMask = 0xC0;
  static constexpr std::uint32_t kLong = 0x40;
  static constexpr std::uint32_t kEscape = 0x80;
  static constexpr std::uint32_t kEnd = 0x8000;
  static constexpr std::uint32_t kEndOfBlock = kEnd | (64u << 8);
  // The largest factor a table code gives (level 40, non-intra).
  static constexpr int kLargestFactor = 81;
  static constexpr int kPrimaryBits = 11;
  static constexpr int kLongBits = 11;
  static constexpr int kLongPrefix = 6;

  // `intra` picks the factor 2 x level, else 2 x level + sign. A second code
  // is one of `after` (the table of a block's later coefficients).
  CoefficientTable(const VideoVlc& codes, const VideoVlc& after, bool intra);

  // The first code's entry by the next 32 bits.
  std::uint32_t Primary(std::uint32_t peek32) const {
    const std::uint64_t e = primary_[peek32 >> (32 - kPrimaryBits)];
    const std::uint32_t own = static_cast<std::uint32_t>(e >> 32) & kLengthMask;
    if (RunPlusOne(static_cast<std::uint32_t>(e)) == 0 && SecondRunPlusOne(e) == kEndRunPlusOne)
      return kEndOfBlock | own;
    return (static_cast<std::uint32_t>(e) & ~kLengthMask) | own;
  }
  // The whole entry, with the second code, by the next 64 bits.
  std::uint64_t PairAt(std::uint64_t peek64) const { return primary_[peek64 >> (64 - kPrimaryBits)]; }
  // For a kLong entry: the code after the six zeros.
  std::uint32_t Long(std::uint32_t peek32) const {
    return long_[(peek32 >> (32 - kLongPrefix - kLongBits)) & ((1u << kLongBits) - 1)];
  }

  static int Length(std::uint32_t entry) { return static_cast<int>(entry & kLengthMask); }
  // A whole byte, so that it is read in one step: end of block has 192 there
  // (64 and the kEnd bit), a code the table does not hold 127.
  static int RunPlusOne(std::uint32_t entry) { return static_cast<int>((entry >> 8) & 0xFF); }
  static constexpr int kEndRunPlusOne = static_cast<int>(kEndOfBlock >> 8);
  static int Factor(std::uint32_t entry) { return static_cast<std::int32_t>(entry) >> 16; }
  // Of a whole entry: the bits it takes (the low byte, with the kind bits
  // clear), the second code's run plus one (kEndRunPlusOne for end of block,
  // 0 for none) and its factor.
  static int PairLength(std::uint64_t entry) { return static_cast<int>(entry & kLengthMask); }
  static int SecondRunPlusOne(std::uint64_t entry) { return static_cast<int>((entry >> 40) & 0xFF); }
  static int SecondFactor(std::uint64_t entry) {
    return static_cast<int>(static_cast<std::int64_t>(entry) >> 48);
  }
  // A single code's entry (from the second table) as a whole entry.
  static std::uint64_t Single(std::uint32_t entry) {
    return entry | (static_cast<std::uint64_t>(entry & kLengthMask) << 32);
  }

 private:
  std::uint64_t primary_[1 << kPrimaryBits];
  std::uint32_t long_[1 << kLongBits];
};

namespace vlc {
// Non-intra blocks: the first coefficient and every other one (B.14).
extern const CoefficientTable kNonIntraFirst;
extern const CoefficientTable kNonIntraRest;
// Intra blocks after the DC coefficient: B.14 and B.15.
extern const CoefficientTable kIntraZero;
extern const CoefficientTable kIntraOne;
}  // namespace vlc

}  // namespace qd::mpeg
