// The vector MPEG-2 block decoders (levels 2 and 3, one routine): the next
// up to 64 bits of coded data live in a register and are refilled a word at a
// time only when a lookup needs more; the position is written back only at
// the end of the block, so a failure leaves it where it was. They store the
// same blocks as the plain decoders.

#include <emmintrin.h>

#include <cstdint>

#include "simd/PrimitiveVariants.h"
#include "simd/vlc/BlockDecoding.h"

namespace simd::variants {
namespace {

class WindowReader {
 public:
  WindowReader(const std::uint32_t* word, std::int32_t offset)
      : base_(word), next_(word + 1), window_(std::uint64_t{word[0]} << (63 - offset)), avail_(offset + 1) {}

  static void ClearBlock(std::int16_t* dst) {
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < 64; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), zero);
  }

  std::uint32_t Peek(int n) {
    Need(n);
    return static_cast<std::uint32_t>(window_ >> (64 - n));
  }
  std::uint32_t Read(int n) {
    const std::uint32_t bits = Peek(n);
    Skip(n);
    return bits;
  }

  CodeTable Lookup(const CodeTable* table) {
    const CodeTable* level = table;
    for (;;) {
      const int width = static_cast<int>(level[0]);
      const CodeTable entry = level[1 + Peek(width)];
      if (!(entry & kCodeEntryLink)) {
        Skip(width - static_cast<int>(entry & 0x7F));
        return entry;
      }
      Skip(width);
      level = table + (entry >> 8);
    }
  }

  void Store(const std::uint32_t** bitStream, std::int32_t* bitOffset) const {
    const std::int64_t bit = (next_ - base_) * 32 - avail_;
    *bitStream = base_ + bit / 32;
    *bitOffset = 31 - static_cast<std::int32_t>(bit % 32);
  }
  Status Fail(const std::uint32_t**, std::int32_t*) const { return kStatusBadDataVector; }

 private:
  // Refills one word when fewer than n (at most 32) bits are held.
  void Need(int n) {
    if (avail_ < n) {
      window_ |= std::uint64_t{*next_++} << (32 - avail_);
      avail_ += 32;
    }
  }
  void Skip(int n) {
    window_ <<= n;
    avail_ -= n;
  }
  const std::uint32_t* base_;
  const std::uint32_t* next_;
  std::uint64_t window_;
  std::int32_t avail_;
};

}  // namespace

Status DecodeIntraBlockVector(const std::uint32_t** bitStream, std::int32_t* bitOffset,
                              const CodeTable* dcTable, const CodeTable* acTable, const std::int32_t* scan,
                              std::int32_t quantScale, const std::int16_t* quantMatrix,
                              std::int16_t* dcPredictor, std::int32_t dcShift, std::int16_t* dst,
                              std::int32_t* lastIndex) {
  return vlc::DecodeIntra<WindowReader>(bitStream, bitOffset, dcTable, acTable, scan, quantScale, quantMatrix,
                                        dcPredictor, dcShift, dst, lastIndex);
}

Status DecodeNonIntraBlockVector(const std::uint32_t** bitStream, std::int32_t* bitOffset,
                                 const CodeTable* firstTable, const CodeTable* acTable,
                                 const std::int32_t* scan, std::int32_t quantScale,
                                 const std::int16_t* quantMatrix, std::int16_t* dst,
                                 std::int32_t* lastIndex) {
  return vlc::DecodeNonIntra<WindowReader>(bitStream, bitOffset, firstTable, acTable, scan, quantScale,
                                           quantMatrix, dst, lastIndex);
}

}  // namespace simd::variants
