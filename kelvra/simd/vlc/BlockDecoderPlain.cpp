// The plain MPEG-2 block decoders (level 0): the bit position moves with
// every read, two words at a time, and a failure leaves it past the failing
// code.

#include <cstdint>

#include "simd/PrimitiveVariants.h"
#include "simd/vlc/BlockDecoding.h"

namespace simd::variants {
namespace {

// Keeps the current word and the number of the next bit in it, 31 for the first bit down to 0 for
// the last. Every call must leave offset_ in that range, because Peek shifts by 31 - offset_.
class PlainReader {
 public:
  PlainReader(const std::uint32_t* word, std::int32_t offset) : word_(word), offset_(offset) {}

  static void ClearBlock(std::int16_t* dst) {
    for (int i = 0; i < 64; ++i) dst[i] = 0;
  }

  // The next n bits (1 to 32), first bit most significant.
  std::uint32_t Peek(int n) const {
    // Both words are loaded even when the first holds all n bits, so the word after the current
    // one must be readable.
    const std::uint64_t window = (std::uint64_t{word_[0]} << 32) | word_[1];
    // The left shift drops the bits already used and the right shift brings the next n down. At
    // offset 0 there are still 33 bits left, enough for n = 32.
    return static_cast<std::uint32_t>((window << (31 - offset_)) >> (64 - n));
  }
  std::uint32_t Read(int n) {
    const std::uint32_t bits = Peek(n);
    offset_ -= n;
    // One step is enough because n is at most 32: reading 8 bits at offset 5 gives -3, which
    // becomes 29 in the next word.
    if (offset_ < 0) ++word_, offset_ += 32;
    return bits;
  }

  // The first element of each table is its index width. A link entry holds the next table's
  // position above bit 8, counted from the start of the whole table, not from the current part.
  CodeTable Lookup(const CodeTable* table) {
    CodeTable entry = table[1 + Read(static_cast<int>(table[0]))];
    while (entry & kCodeEntryLink) {
      const CodeTable* sub = table + (entry >> 8);
      entry = sub[1 + Read(static_cast<int>(sub[0]))];
    }
    // A lookup reads the full width, then gives back the bits beyond the code, which may lie in
    // the previous word. From offset 2, reading 9 bits leads to 25 in the next word; giving back 7
    // makes 32, which is offset 0 of the first word.
    for (offset_ += static_cast<std::int32_t>(entry & 0x7F); offset_ > 31; offset_ -= 32) --word_;
    return entry;
  }

  void Store(const std::uint32_t** bitStream, std::int32_t* bitOffset) const {
    *bitStream = word_;
    *bitOffset = offset_;
  }
  // Stores the position before reporting, so the caller's stream has moved even when decoding
  // fails.
  Status Fail(const std::uint32_t** bitStream, std::int32_t* bitOffset) const {
    Store(bitStream, bitOffset);
    return kStatusBadDataPlain;
  }

 private:
  const std::uint32_t* word_;
  std::int32_t offset_;
};

}  // namespace

// The decoding steps are in the shared template and the reader supplies only bit access, clearing
// and the failure status, so a change to the template also affects the vector decoders.
Status DecodeIntraBlockPlain(const std::uint32_t** bitStream, std::int32_t* bitOffset,
                             const CodeTable* dcTable, const CodeTable* acTable, const std::int32_t* scan,
                             std::int32_t quantScale, const std::int16_t* quantMatrix,
                             std::int16_t* dcPredictor, std::int32_t dcShift, std::int16_t* dst,
                             std::int32_t* lastIndex) {
  return vlc::DecodeIntra<PlainReader>(bitStream, bitOffset, dcTable, acTable, scan, quantScale, quantMatrix,
                                       dcPredictor, dcShift, dst, lastIndex);
}

Status DecodeNonIntraBlockPlain(const std::uint32_t** bitStream, std::int32_t* bitOffset,
                                const CodeTable* firstTable, const CodeTable* acTable,
                                const std::int32_t* scan, std::int32_t quantScale,
                                const std::int16_t* quantMatrix, std::int16_t* dst, std::int32_t* lastIndex) {
  return vlc::DecodeNonIntra<PlainReader>(bitStream, bitOffset, firstTable, acTable, scan, quantScale,
                                          quantMatrix, dst, lastIndex);
}

}  // namespace simd::variants
