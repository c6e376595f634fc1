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

}  // namespace

CoefficientTable::CoefficientTable(const VideoVlc& codes, bool intra) {
  for (std::uint32_t p = 0; p < (1u << kPrimaryBits); ++p) {
    const VideoVlc::Entry code = codes.Lookup(p << (16 - kPrimaryBits));
    const std::uint32_t sign = code.length < kPrimaryBits ? (p >> (kPrimaryBits - 1 - code.length)) & 1 : 0;
    if ((p >> (kPrimaryBits - kLongPrefix)) == 0) {
      // Of the codes that start with six zeros the ten-bit ones, the
      // commonest, fit here with their sign; the longer ones go on.
      primary_[p] = code.length != 0 && code.length < kPrimaryBits ? Entry(code, sign, intra) : kLong;
      continue;
    }
    // Every code that does not start with six zeros is at most eight bits
    // long, so its sign bit lies inside the primary bits.
    primary_[p] = code.length < kPrimaryBits || code.value == vlc::kEndOfBlock || code.value == vlc::kEscape
                      ? Entry(code, sign, intra)
                      : kNotACode;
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
