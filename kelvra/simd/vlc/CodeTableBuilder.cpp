// Building and releasing variable-length code tables (the formats are
// described in CodeTables.h). A spec is checked before anything is
// allocated; codes that do not form a prefix code cannot make the builder
// write outside its table: a record that meets a leaf where it would need a
// link is dropped.

#include <cstdint>

#include "simd/PrimitiveVariants.h"
#include "simd/memory/AlignedMemory.h"
#include "simd/vlc/CodeTables.h"

namespace simd {
namespace {

// Links hold the header index in 24 bits.
constexpr std::int64_t kMaxTableWords = std::int64_t{1} << 24;

// What CodeTableWords keeps of the records it has passed, to tell whether an earlier code already
// asked for the same subtable.
struct Record {
  std::uint32_t code;
  std::int32_t length;
};

// The first `bits` bits of a code of `length` bits (bits <= length).
std::uint64_t Prefix(std::uint32_t code, std::int64_t length, std::int64_t bits) {
  // A code is held in 32 bits, so a greater length means leading zeros; a shift of 32 or more is
  // undefined on this type and has to give 0. Code 0110 of length 4 has the 2-bit prefix 0110 >> 2
  // = 01.
  const std::int64_t shift = length - bits;
  return shift >= 32 ? 0 : code >> shift;
}

// From 32 bits up the shift would be undefined, so the whole word is kept.
std::uint32_t Mask(std::int64_t bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u; }

// Walks the header and the count list of a spec. False when the spec is
// refused; otherwise the record count and the list's layout.
struct SpecShape {
  std::int32_t levels = 0;
  // Points into the caller's spec, so it is valid only as long as the spec is.
  const std::int32_t* widths = nullptr;
  std::int64_t records = 0;
};

bool ReadShape(const std::int32_t* spec, std::int32_t recordWords, SpecShape& shape) {
  shape.levels = spec[1];
  if (shape.levels < 1) return false;
  shape.widths = spec + 2;
  std::int64_t total = 0;
  for (std::int32_t j = 0; j < shape.levels; ++j) {
    if (shape.widths[j] < 1 || shape.widths[j] > kCodeLevelMaxWidth) return false;
    total += shape.widths[j];
  }
  const std::int32_t* p = spec + 2 + shape.levels;
  for (std::int64_t length = 1;; ++length) {
    const std::int32_t count = *p++;
    if (count < 0) break;
    // A zero count may stand at any length; only a real record has to fit in the levels together.
    // Build relies on this when it reads widths[j + 1].
    if (count > 0 && length > total) return false;
    shape.records += count;
    // At 8 bytes a Record, this cap holds the scratch list to 2^29 bytes, which fits the 32-bit
    // size given to the allocator.
    if (shape.records > (std::int64_t{1} << 26)) return false;
    p += std::int64_t{count} * recordWords;
  }
  return true;
}

// Calls f(code, length, recordWords pointer) for every record in spec order.
template <typename F>
void ForEachRecord(const std::int32_t* spec, std::int32_t recordWords, F&& f) {
  // Nothing is checked here: ReadShape must have accepted the spec first, since only the negative
  // count stops the walk.
  const std::int32_t* p = spec + 2 + spec[1];
  for (std::int32_t length = 1;; ++length) {
    const std::int32_t count = *p++;
    if (count < 0) return;
    for (std::int32_t i = 0; i < count; ++i, p += recordWords) {
      // Bits above the code's length are cut off, so they cannot disturb a prefix: at length 3 the
      // word 0xFD gives 101.
      f(static_cast<std::uint32_t>(p[0]) & Mask(length), length, p);
    }
  }
}

// Sizes the table first, then fills it in one pass over the records. `*table` is written only on
// success.
Status Build(const std::int32_t* spec, CodeTable** table, bool runLevel, bool prefetch) {
  if (spec == nullptr || table == nullptr) return kStatusNullPointer;
  const std::int64_t words = CodeTableWords(spec, runLevel, prefetch);
  if (words < 0) return static_cast<Status>(words);
  const std::int32_t bytes = static_cast<std::int32_t>(words * 4);
  auto* t = static_cast<CodeTable*>(prefetch ? AlignedAllocPrefetch(bytes) : AlignedAlloc(bytes));
  if (t == nullptr) return kStatusNoMemory;

  const std::int32_t* widths = spec + 2;
  for (std::int64_t i = 0; i < words; ++i) t[i] = kCodeEntryEmpty;
  t[0] = static_cast<CodeTable>(widths[0]);
  // The first free word, where the next subtable's header goes.
  std::int64_t next = (std::int64_t{1} << widths[0]) + 1;

  // Follows the code down the levels, making the subtables it lacks. With widths 2 and 3, the
  // first table takes words 0 to 4. Code 0110 reads 01 there, so t[2] becomes a link to a new
  // header at word 5 (0x580). The remaining bits 10 leave 1 bit spare in the 3-bit lookup, so the
  // leaf fills indices 4 and 5, which are t[10] and t[11].
  ForEachRecord(spec, runLevel ? 3 : 2, [&](std::uint32_t code, std::int32_t length, const std::int32_t* r) {
    std::int64_t header = 0;
    std::int32_t width = widths[0];
    std::int64_t consumed = width;
    for (std::int32_t j = 0;; ++j) {
      if (length <= consumed) {
        // The code ends in this lookup. It is longer than the levels before, so spare is below
        // width, at most 15, and never sets the link bit 0x80.
        const std::int32_t spare = static_cast<std::int32_t>(consumed - length);
        const std::uint32_t k = (code & Mask(width - spare)) << spare;
        const CodeTable leaf =
            runLevel
                ? (static_cast<std::uint32_t>(r[2]) << 16) +
                      ((static_cast<std::uint32_t>(r[1]) & 0xFF) << 8) + static_cast<std::uint32_t>(spare)
                : (static_cast<std::uint32_t>(r[1]) << 8) | static_cast<std::uint32_t>(spare);
        // Every index that begins with the code's last bits gets the leaf. Lengths only rise in
        // spec order, so no link made for a longer code is overwritten here.
        for (std::uint32_t e = 0; e < (1u << spare); ++e) t[header + 1 + k + e] = leaf;
        return;
      }
      const std::uint64_t k = Prefix(code, length, consumed) & Mask(width);
      CodeTable& entry = t[header + 1 + static_cast<std::int64_t>(k)];
      const std::int32_t nextWidth = widths[j + 1];
      if (entry == kCodeEntryEmpty) {
        const std::int64_t size = (std::int64_t{1} << nextWidth) + 1;
        if (next + size > words) return;
        entry = static_cast<CodeTable>(next << 8) | kCodeEntryLink;
        t[next] = static_cast<CodeTable>(nextWidth);
        header = next;
        next += size;
      } else if (entry & kCodeEntryLink) {
        header = entry >> 8;
      } else {
        return;  // a shorter code already ends here: not a prefix code
      }
      width = nextWidth;
      consumed += width;
    }
  });
  *table = t;
  return kStatusOk;
}

}  // namespace

std::int64_t CodeTableWords(const std::int32_t* spec, bool runLevel, bool prefetch) {
  const std::int32_t recordWords = runLevel ? 3 : 2;
  SpecShape shape;
  if (!ReadShape(spec, recordWords, shape)) return kStatusBadSize;
  std::int64_t size = (std::int64_t{1} << shape.widths[0]) + 1;
  if (shape.records == 0) return size;

  const std::int32_t scratchBytes = static_cast<std::int32_t>(shape.records * sizeof(Record));
  auto* scratch =
      static_cast<Record*>(prefetch ? AlignedAllocPrefetch(scratchBytes) : AlignedAlloc(scratchBytes));
  if (scratch == nullptr) return kStatusNoMemory;
  std::int64_t count = 0;
  // Adds one subtable for each distinct prefix that a longer code continues past, comparing with
  // all earlier records, so the time grows with the square of their number. With widths 2 and 3,
  // the first table is 5 words, 0110 adds 9, and 0111 shares prefix 01 and adds none: 14 in all.
  ForEachRecord(spec, recordWords, [&](std::uint32_t code, std::int32_t length, const std::int32_t*) {
    std::int64_t consumed = 0;
    for (std::int32_t j = 0; j + 1 < shape.levels; ++j) {
      consumed += shape.widths[j];
      if (length <= consumed) break;
      const std::uint64_t prefix = Prefix(code, length, consumed);
      bool shared = false;
      for (std::int64_t i = 0; i < count && !shared; ++i) {
        shared =
            scratch[i].length > consumed && Prefix(scratch[i].code, scratch[i].length, consumed) == prefix;
      }
      if (!shared) size += (std::int64_t{1} << shape.widths[j + 1]) + 1;
    }
    scratch[count++] = {code, length};
  });
  AlignedFree(scratch);
  // Below 2^24 words, header indices fit a link and the byte count in Build fits 32 bits.
  return size < kMaxTableWords ? size : kStatusBadSize;
}

namespace variants {

Status BuildValueTablePlain(const std::int32_t* spec, CodeTable** table) {
  return Build(spec, table, false, false);
}
Status BuildValueTablePrefetch(const std::int32_t* spec, CodeTable** table) {
  return Build(spec, table, false, true);
}
Status BuildRunLevelTablePlain(const std::int32_t* spec, CodeTable** table) {
  return Build(spec, table, true, false);
}
Status BuildRunLevelTablePrefetch(const std::int32_t* spec, CodeTable** table) {
  return Build(spec, table, true, true);
}

// Serves both kinds of table, as AlignedFree takes blocks from either allocator.
Status FreeCodeTable(CodeTable* table) {
  if (table == nullptr) return kStatusNullPointer;
  AlignedFree(table);
  return kStatusOk;
}

}  // namespace variants
}  // namespace simd
