#include "mediafiles/mpeg/CoefficientTable.h"

namespace qd::mpeg {

namespace {

constexpr std::uint32_t kNotACode = 127u << 8;

// The entry of `code` (a lookup of the table's VideoVlc) whose sign bit is
// `signBit`.
std::uint32_t Entry(VideoVlc::Entry code, std::uint32_t signBit, bool intra) {
  if (code.length == 0) return kNotACode;
  if (code.value == vlc::kEndOfBlock) return CoefficientTable::kEndOfBlock | code.length;
  if (code.value == vlc::kEscape) return CoefficientTable::kEscape | code.length;
  const int run = code.value >> 8;
  const int level = code.value & 0xFF;
  int factor = intra ? 2 * level : 2 * level + 1;
  if (signBit) factor = -factor;
  return (static_cast<std::uint32_t>(factor) << 16) | (static_cast<std::uint32_t>(run + 1) << 8) |
         static_cast<std::uint32_t>(code.length + 1);
}

// For the eleven bits `p` whose first code is the plain code `first` (its
// entry): the bits taken in the low byte, and above it a second code's run
// plus one and factor where one lies wholly inside the eleven bits.
std::uint64_t PairHalf(const VideoVlc& codes, std::uint32_t p, std::uint32_t first, bool intra) {
  constexpr int kBits = CoefficientTable::kPrimaryBits;
  const int length = CoefficientTable::Length(first);
  std::uint64_t half = static_cast<std::uint64_t>(length);
  const int spare = kBits - length;
  if (spare < 2) return half;
  const std::uint32_t rest = (p << length) & ((1u << kBits) - 1);
  const VideoVlc::Entry code = codes.Lookup(rest << (16 - kBits));
  if (code.length == 0 || code.value == vlc::kEscape) return half;
  if (code.value == vlc::kEndOfBlock) {
    if (code.length > spare) return half;
    return static_cast<std::uint64_t>(length + code.length) |
           (static_cast<std::uint64_t>(CoefficientTable::kEndRunPlusOne) << 8);
  }
  if (code.length + 1 > spare) return half;
  const std::uint32_t second = Entry(code, (rest >> (kBits - 1 - code.length)) & 1, intra);
  return static_cast<std::uint64_t>(length + CoefficientTable::Length(second)) |
         (static_cast<std::uint64_t>(second & 0xFFFFFF00u) << 0);
}

}  // namespace

CoefficientTable::CoefficientTable(const VideoVlc& codes, const VideoVlc& after, bool intra) {
  for (std::uint32_t p = 0; p < (1u << kPrimaryBits); ++p) {
    const VideoVlc::Entry code = codes.Lookup(p << (16 - kPrimaryBits));
    const std::uint32_t sign = code.length < kPrimaryBits ? (p >> (kPrimaryBits - 1 - code.length)) & 1 : 0;
    if ((p >> (kPrimaryBits - kLongPrefix)) == 0) {
      // Of the codes that start with six zeros the ten-bit ones, the
      // commonest, fit here with their sign; the longer ones go on.
      primary_[p] = code.length != 0 && code.length < kPrimaryBits ? Single(Entry(code, sign, intra)) : kLong;
      continue;
    }
    // Every code that does not start with six zeros is at most eight bits
    // long, so its sign bit lies inside the primary bits.
    const std::uint32_t e =
        code.length < kPrimaryBits || code.value == vlc::kEndOfBlock || code.value == vlc::kEscape
            ? Entry(code, sign, intra)
            : kNotACode;
    if ((e & kKindMask) != 0 || RunPlusOne(e) > 64) {
      // End of block as the first code: an entry of no first code (run plus
      // one and factor zero) with end of block as its second.
      primary_[p] = (e & ~kLengthMask) == kEndOfBlock ? static_cast<std::uint64_t>(Length(e)) |
                                                            (static_cast<std::uint64_t>(Length(e)) << 32) |
                                                            (static_cast<std::uint64_t>(kEndRunPlusOne) << 40)
                                                      : Single(e);
      continue;
    }
    const std::uint64_t pair = PairHalf(after, p, e, intra);
    primary_[p] = (e & ~kLengthMask) | (pair & kLengthMask) | ((pair & ~std::uint64_t{0xFF}) << 32) |
                  (static_cast<std::uint64_t>(Length(e)) << 32);
  }
  // The bits after six zeros: 17 with them, the longest code (16) and its
  // sign.
  constexpr int kBits = kLongPrefix + kLongBits;
  for (std::uint32_t q = 0; q < (1u << kLongBits); ++q) {
    const VideoVlc::Entry code = codes.Lookup(q >> (kBits - 16));
    if (code.length == 0 || code.length < kLongPrefix) {
      long_[q] = kNotACode;
      continue;
    }
    const std::uint32_t sign = (q >> (kBits - 1 - code.length)) & 1;
    long_[q] = Entry(code, sign, intra);
  }
}

}  // namespace qd::mpeg
