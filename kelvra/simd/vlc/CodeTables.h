#pragma once

// Variable-length code tables and the MPEG-2 block decoders that walk them.
//
// A spec (the builders' input) is an array of signed 32-bit words:
//   word 0        not read
//   word 1        N, the number of lookup levels (1 or more)
//   words 2..N+1  the width in bits of each level's lookup (1 to 16)
//   then          for code lengths 1, 2, 3, ... in turn: a count, then that many
//                 records; a negative count ends the list.
// A record is (code, value) for a value table and (code, run, level) for a
// run-level table; the code is right-aligned in its length, first bit most
// significant. Run 254 stands for end of block and 255 for escape.
//
// A table is one 32-byte aligned block of words: word 0 the first level's
// width b0, words 1..2^b0 its entries, then the subtables in the order the
// builder made them, each a header word with its width and its entries. An
// entry is empty, a link (subtable header index << 8 | 0x80), or a leaf:
// (value << 8) | spare for a value table, (level << 16) + (run << 8) | spare
// for a run-level table, spare being the bits the lookup read beyond the code.

#include <cstdint>

#include "simd/Primitives.h"

namespace simd {

inline constexpr CodeTable kCodeEntryEmpty = 0x00F0F101u;
inline constexpr CodeTable kCodeEntryLink = 0x80u;
inline constexpr std::int32_t kRunEndOfBlock = 254;
inline constexpr std::int32_t kRunEscape = 255;
inline constexpr std::int32_t kCodeLevelMaxWidth = 16;

// The number of words the table of `spec` needs, or a negative status: -6 for
// a spec the builders refuse (no level, a level width outside 1..16, a code
// longer than all levels together, a table too large to link), -9 when the
// scratch list cannot be allocated. Records are three words (run-level) or
// two (value). The level-3 builders take the scratch with prefetching.
std::int64_t CodeTableWords(const std::int32_t* spec, bool runLevel, bool prefetch);

}  // namespace simd
