#pragma once

#include <cstddef>
#include <cstdint>

namespace qd::dv {

inline constexpr std::size_t kSegmentBytes = 400;
inline constexpr std::size_t kBlockSlotBytes = 128;
inline constexpr std::size_t kWorkAreaBytes = 5120;  // 5 macroblocks x 8 blocks x 128 bytes

// Decoding state of one block of a video segment.
struct BlockCursor {
  const std::uint8_t* next;  // next unread byte of the block's area
  const std::uint8_t* end;   // one past the area
  std::uint64_t bits;        // valid bits are the most significant ones, the rest zero
  std::int32_t bitCount;
  std::int16_t* coefficients;
  std::int32_t position;  // coefficient position - 64; >= 0 once the block is finished
  const std::uint8_t* scan;
  BlockCursor* link;
  std::uint8_t finished;
  std::uint8_t header;
  const std::int32_t* weights;
  std::int32_t shift;
};

// One entry of the AC code table: how far the position moves (run + 1; 65
// for the end of block), the code length with its sign bit, the amplitude.
struct VlcEntry {
  std::uint8_t advance;
  std::uint8_t length;
  std::int16_t amplitude;
};

// Builds every decoder table; later calls return at once.
void InitTables();

// The entry for the next 16 bits of a stream.
const VlcEntry& LookupCode(unsigned next16);

// Scan orders: scan index -> coefficient position (row x 8 + column).
const std::uint8_t* ScanOrder88();
const std::uint8_t* ScanOrder248();

// Weight selectors: the table for a block and its shift.
const std::int32_t* WeightsSD(int qno, int klass, int mode, int block, std::int32_t* shift);
const std::int32_t* Weights1080(int qno, int klass, int mode, int block, std::int32_t* shift);
const std::int32_t* Weights720(int qno, int klass, int mode, int block, std::int32_t* shift);

// Segment decoders: five compressed macroblocks (400 bytes) into the work
// area (16-byte aligned, kWorkAreaBytes), block b of macroblock m at slot
// m x blocks + b, its 8 x 8 samples (value - 128) in the slot's first 64 bytes.
void DecodeSegmentSD(const std::uint8_t* segment, std::uint8_t* work);
void DecodeSegment50(const std::uint8_t* segment, std::uint8_t* work);
void DecodeSegment1080(const std::uint8_t* segment, std::uint8_t* work);
void DecodeSegment720(const std::uint8_t* segment, std::uint8_t* work);

// Building blocks of the segment decoders.
using WeightSelector = const std::int32_t* (*)(int, int, int, int, std::int32_t*);
void SetupBlockAreas(BlockCursor* cursors, const std::uint8_t* segment, int blocksPerMacroblock);
void StartBlocks(BlockCursor* cursors, int blocksPerMacroblock, bool hd, std::uint8_t* work,
                 WeightSelector weights);
void DecodeSpareBits(BlockCursor* cursors, int blocksPerMacroblock);
void ClearBlocks(std::uint8_t* buffer, int count);
int DecodeBlockArea(BlockCursor& cursor);
int ContinueInSpareBits(BlockCursor& cursor, BlockCursor* spare);
void DequantizeBlock(std::int16_t* coefficients, const std::int32_t* weights, std::int32_t shift);
void InterleaveFieldBlocks(std::uint8_t* upper, std::uint8_t* lower);
void TransformBlocksSD(BlockCursor* cursors);
void TransformBlocks50(BlockCursor* cursors);
void TransformBlocks1080(BlockCursor* cursors);
void TransformBlocks720(BlockCursor* cursors);

}  // namespace qd::dv
