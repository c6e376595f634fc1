/*
 * Turns the compressed video of a DV frame into a packed or planar picture, or into a thumbnail
 * one eighth the size each way. The frame description picks a layout and a channel plan. Then, for
 * each sequence, 27 segments pass one at a time through a shared work area: a segment decoder
 * fills it with signed samples, and a segment writer puts the five macroblocks where the shuffle
 * says they belong. Decoder and writer must be picked for the same layout, because both index the
 * work area by blocks per macroblock (6 or 8). Chroma smoothing comes last, since it reads across
 * macroblock borders. ProbeFrameSize stands apart and works from raw bytes without a frame
 * description.
 */
#include "mediafiles/dv/DVFrameDecoder.h"

#include <emmintrin.h>

#include <cstring>

#include "framework/os/ProcessorFeatures.h"
#include "mediafiles/dv/DVFrameHeader.h"
#include "mediafiles/dv/DVSegmentDecoder.h"

namespace qd::dv {

namespace {

using qd::bitmap::FourCC;

// Used as a template argument, so the placement arithmetic is chosen at compile time. A new value
// needs its own branch in PlaceMacroblock and a case in WriterFor; the switches with a default
// would otherwise treat it as standard definition when decoding and as 4:2:2 when smoothing.
enum class Layout { k525x411, k625x420, k625x411, k50x525, k50x625, k1080x60, k1080x50, k720 };

// Macroblock shapes as they sit in the picture.
enum Shape : std::uint8_t {
  kNone,
  kWide411,    // 32 x 8, 4:1:1
  kSquare411,  // 16 x 16 in the rightmost 4:1:1 column
  kSquare420,  // 16 x 16, 4:2:0
  kHalf422,    // 16 x 8, 4:2:2
  kSquareHd,   // 16 x 16, 4:2:2 from eight blocks
  kStripHd,    // 32 x 8 in the bottom row of 1080-line pictures
};

// Both tables are indexed by Shape, so their order must follow the enum. WriteSegment uses them to
// keep a macroblock from running over the picture's edge.
constexpr int kShapeWidth[] = {0, 32, 16, 16, 16, 16, 32};
constexpr int kShapeHeight[] = {0, 8, 16, 16, 8, 16, 8};

// Top left corner in luma pixels of the full-size picture, even when a thumbnail is written; the
// writers scale it for chroma planes and thumbnails.
struct Place {
  std::int32_t x, y;
  Shape shape;
};

// The format is tested before the line system because the high-rate formats exist for both. Among
// 25 Mbit/s frames, 525 lines means 4:1:1 whatever the format says, while 625 lines is 4:1:1 just
// for kFormatDvcpro25 and 4:2:0 otherwise.
Layout LayoutOf(const DVFrameInfo& info) {
  if (info.format == kFormatDvcpro50) return info.is525 ? Layout::k50x525 : Layout::k50x625;
  if (info.format == kFormatHd1080) return info.is525 ? Layout::k1080x60 : Layout::k1080x50;
  if (info.format == kFormatHd720) return Layout::k720;
  if (info.is525) return Layout::k525x411;
  return info.format == kFormatDvcpro25 ? Layout::k625x411 : Layout::k625x420;
}

int BlocksPerMacroblock(Layout layout) {
  return (layout == Layout::k1080x60 || layout == Layout::k1080x50 || layout == Layout::k720) ? 8 : 6;
}

// The five macroblocks of a segment come from five distant parts of the picture, so one damaged
// segment does not wipe out one area. kOff gives the vertical offset of each macroblock and the
// kCol tables its starting column; the kSerp tables run down one column and up the next.
constexpr int kOff[5] = {2, 6, 8, 0, 4};
constexpr int kSerp3[6] = {0, 1, 2, 2, 1, 0};
constexpr int kSerp6[12] = {0, 1, 2, 3, 4, 5, 5, 4, 3, 2, 1, 0};
constexpr int kCol5[5] = {18, 9, 27, 0, 36};
constexpr int kCol411[5] = {9, 4, 13, 0, 18};
constexpr int kCol720[5] = {24, 12, 36, 0, 48};
constexpr int kColHd[5] = {36, 18, 54, 0, 72};
// Starting rows of the ten bands of a 720-line picture. The steps alternate between 4 and 5
// because a band of 27 macroblocks, six to a row, fills four and a half rows and shares its half
// row with a neighbour.
constexpr int kRows720[10] = {0, 4, 9, 13, 18, 22, 27, 31, 36, 40};

// Undoes the shuffling: where macroblock m of segment v of sequence s of
// channel c goes, for every layout.
template <Layout L>
Place PlaceMacroblock(int c, int s, int v, int m) {
  if constexpr (L == Layout::k625x420) {
    // The 27 segments cover an area nine columns wide and three rows high. For s = 1, v = 7, m =
    // 0: column 18 + 7 / 3 = 20, row 1 + 3 * ((1 + 2) % 12) = 10, so the macroblock lands at (320,
    // 160).
    const int col = kCol5[m] + v / 3;
    const int row = kSerp3[v % 6] + 3 * ((s + kOff[m]) % 12);
    return {col * 16, row * 16, kSquare420};
  } else if constexpr (L == Layout::k525x411 || L == Layout::k625x411) {
    const int sequences = L == Layout::k525x411 ? 10 : 12;
    const int i = (s + kOff[m]) % sequences;
    // Areas here are four and a half columns wide, so neighbours share a column. Starting
    // macroblocks 1 and 2 three places later gives them its lower half: in column 13, macroblock 0
    // ends with k = 24 to 26 (rows 0 to 2) and macroblock 2 begins with k = 3 to 5 (rows 3 to 5).
    const int k = (m == 1 || m == 2) ? v + 3 : v;
    const int col = kCol411[m] + k / 6;
    if (col == 22) return {704, (2 * kSerp6[k % 12] + 6 * i) * 8, kSquare411};
    return {col * 32, (kSerp6[k % 12] + 6 * i) * 8, kWide411};
  } else if constexpr (L == Layout::k50x525 || L == Layout::k50x625) {
    const int sequences = L == Layout::k50x525 ? 10 : 12;
    const int col = kCol5[m] + v / 3;
    // The two channels take turns down the picture in bands of three rows, 24 lines each: channel
    // 0 has the even bands and channel 1 the odd ones.
    const int row = kSerp3[v % 6] + 3 * (2 * ((s + kOff[m]) % sequences) + c);
    return {col * 16, row * 8, kHalf422};
  } else if constexpr (L == Layout::k720) {
    // Running number of the segment over all channels, counted with ten sequences a channel. For c
    // = 0, s = 0, v = 1, m = 0 it is 1, so i = (2 + 2) % 10 = 4, k = 0, and the macroblock goes to
    // column 24, row 18.
    const int b = (10 * c + s) * 27 + v;
    const int i = (4 * c + s / 5 + 2 * b + kOff[m]) % 10;
    // Odd bands start three places in, behind the half row that the even band above has filled, so
    // k reaches 29 there and 26 in even bands.
    const int k = (b / 5) % 27 + 3 * (i % 2);
    const int col = kCol720[m] + k % 6 + 6 * (c % 2);
    const int row = kRows720[i] + k / 6;
    return {col * 16, row * 16, kSquareHd};
  } else if constexpr (L == Layout::k1080x60) {
    const int b = (10 * c + s) * 27 + v;
    const int i = (4 * c + s / 5 + 2 * b + kOff[m]) % 10;
    const int k = (b / 5) % 27;
    int col = kColHd[m] + 9 * (c % 2) + k % 9;
    // Gives rows 4 to 63; the channel's upper bit picks even or odd rows. Rows 0 to 3 and the
    // bottom of the picture are filled from the columns that overflow below.
    int row = 2 * (3 * i + k / 9) + c / 2 + 4;
    // The shuffle spans 90 columns but the picture has 80. The ten extra columns are folded into
    // the free rows: 32 source rows fill rows 0 to 3, the next 24 fill rows 64 to 66, and the last
    // 4 become strips. For example, row 37, column 82 moves to column 2, row 65.
    if (col >= 80) {
      const int r = row, extra = col - 80;
      if (r >= 4 && r <= 35) {
        col = 10 * ((r - 4) / 4) + extra;
        row = (r - 4) % 4;
      } else if (r >= 36 && r <= 59) {
        col = 10 * ((r - 36) / 3) + extra;
        row = 64 + (r - 36) % 3;
      } else if (r >= 60 && r <= 63) {
        return {(20 * (r - 60) + 2 * extra) * 16, 67 * 16, kStripHd};
      } else {
        return {0, 0, kNone};
      }
    }
    return {col * 16, row * 16, kSquareHd};
  } else {  // Layout::k1080x50
    // The twelfth sequence falls outside the regular shuffle. In channel 0 its 135 macroblocks
    // fill what the others leave: 90 for the top row and 45 strips for the last 8 lines. In the
    // other channels it carries no picture.
    if (s == 11) {
      if (c != 0) return {0, 0, kNone};
      const int x = 27 * m + v;
      if (x < 90) return {x * 16, 0, kSquareHd};
      return {2 * (x - 90) * 16, 67 * 16, kStripHd};
    }
    // Eleven sequences a channel count here, as the twelfth was handled above. For c = s = v = m =
    // 0: i = 2, k = 0, so column 36 and row 2 * 6 + 1 = 13. Rows run from 1 to 66, clear of the
    // top row and the strips.
    const int b = (11 * c + s) * 27 + v;
    const int i = (4 * c + b + kOff[m]) % 11;
    const int k = (b / 11) % 27;
    const int col = kColHd[m] + 9 * (c % 2) + k % 9;
    const int row = 2 * (3 * i + k / 9) + c / 2 + 1;
    return {col * 16, row * 16, kSquareHd};
  }
}

// ---- writing macroblocks -----------------------------------------------------

inline std::uint8_t Out(std::int8_t sample) { return static_cast<std::uint8_t>(sample) ^ 0x80; }

// Block b of a macroblock in the work area. Blocks 0 to 3 are luma; with six blocks, 4 is Cr and 5
// is Cb; with eight, 4 and 5 are Cr, 6 and 7 are Cb.
inline const std::int8_t* Block(const std::uint8_t* mb, int b) {
  return reinterpret_cast<const std::int8_t*>(mb + b * kBlockSlotBytes);
}

// Copies `rows` rows of `cols` samples (source rows 8 apart) into a plane.
inline void CopyToPlane(std::uint8_t* dst, std::int32_t stride, const std::int8_t* src, int rows, int cols,
                        int srcStep = 8) {
  if (cols == 8) {
    // Flipping the top bit turns signed samples into unsigned ones: -128 becomes 0, 0 becomes 128
    // and 127 becomes 255.
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    for (int r = 0; r < rows; ++r, dst += stride, src += srcStep)
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst),
                       _mm_xor_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src)), flip));
    return;
  }
  for (int r = 0; r < rows; ++r, dst += stride, src += srcStep)
    for (int i = 0; i < cols; ++i) dst[i] = Out(src[i]);
}

// Planes are Y, Cb, Cr in that order, while the blocks hold Cr first, so the chroma block numbers
// look swapped in every case below. The Cb stride also serves for the Cr offset, so both chroma
// planes must have the same stride.
void WritePlanar(const WriteTarget& t, const std::uint8_t* mb, const Place& p) {
  std::uint8_t* y = t.planes[0] + static_cast<std::ptrdiff_t>(p.y) * t.strides[0] + p.x;
  switch (p.shape) {
    case kWide411: {
      for (int k = 0; k < 4; ++k) CopyToPlane(y + 8 * k, t.strides[0], Block(mb, k), 8, 8);
      const std::ptrdiff_t c = static_cast<std::ptrdiff_t>(p.y) * t.strides[1] + p.x / 4;
      CopyToPlane(t.planes[1] + c, t.strides[1], Block(mb, 5), 8, 8);
      CopyToPlane(t.planes[2] + c, t.strides[2], Block(mb, 4), 8, 8);
      break;
    }
    case kSquare411: {
      CopyToPlane(y, t.strides[0], Block(mb, 0), 8, 8);
      CopyToPlane(y + 8, t.strides[0], Block(mb, 1), 8, 8);
      CopyToPlane(y + 8 * t.strides[0], t.strides[0], Block(mb, 2), 8, 8);
      CopyToPlane(y + 8 * t.strides[0] + 8, t.strides[0], Block(mb, 3), 8, 8);
      // A chroma block covers 32 x 8 pixels in 4:1:1, but this macroblock is 16 x 16. Its left
      // four columns belong to the upper eight lines and its right four to the lower eight.
      for (int plane = 1; plane <= 2; ++plane) {
        const std::int8_t* src = Block(mb, plane == 1 ? 5 : 4);
        std::uint8_t* c = t.planes[plane] + static_cast<std::ptrdiff_t>(p.y) * t.strides[plane] + p.x / 4;
        CopyToPlane(c, t.strides[plane], src, 8, 4);
        CopyToPlane(c + 8 * t.strides[plane], t.strides[plane], src + 4, 8, 4);
      }
      break;
    }
    case kSquare420: {
      CopyToPlane(y, t.strides[0], Block(mb, 0), 8, 8);
      CopyToPlane(y + 8, t.strides[0], Block(mb, 1), 8, 8);
      CopyToPlane(y + 8 * t.strides[0], t.strides[0], Block(mb, 2), 8, 8);
      CopyToPlane(y + 8 * t.strides[0] + 8, t.strides[0], Block(mb, 3), 8, 8);
      const std::ptrdiff_t c = static_cast<std::ptrdiff_t>(p.y / 2) * t.strides[1] + p.x / 2;
      CopyToPlane(t.planes[1] + c, t.strides[1], Block(mb, 5), 8, 8);
      CopyToPlane(t.planes[2] + c, t.strides[2], Block(mb, 4), 8, 8);
      break;
    }
    case kHalf422: {
      CopyToPlane(y, t.strides[0], Block(mb, 0), 8, 8);
      // Luma comes from blocks 0 and 2; blocks 1 and 3 are not used by this shape.
      CopyToPlane(y + 8, t.strides[0], Block(mb, 2), 8, 8);
      const std::ptrdiff_t c = static_cast<std::ptrdiff_t>(p.y) * t.strides[1] + p.x / 2;
      CopyToPlane(t.planes[1] + c, t.strides[1], Block(mb, 5), 8, 8);
      CopyToPlane(t.planes[2] + c, t.strides[2], Block(mb, 4), 8, 8);
      break;
    }
    case kSquareHd: {
      CopyToPlane(y, t.strides[0], Block(mb, 0), 8, 8);
      CopyToPlane(y + 8, t.strides[0], Block(mb, 1), 8, 8);
      CopyToPlane(y + 8 * t.strides[0], t.strides[0], Block(mb, 2), 8, 8);
      CopyToPlane(y + 8 * t.strides[0] + 8, t.strides[0], Block(mb, 3), 8, 8);
      const std::ptrdiff_t c = static_cast<std::ptrdiff_t>(p.y) * t.strides[1] + p.x / 2;
      // Each chroma component has two blocks, one above the other, because 4:2:2 keeps the full
      // vertical resolution over 16 lines.
      CopyToPlane(t.planes[1] + c, t.strides[1], Block(mb, 6), 8, 8);
      CopyToPlane(t.planes[1] + c + 8 * t.strides[1], t.strides[1], Block(mb, 7), 8, 8);
      CopyToPlane(t.planes[2] + c, t.strides[2], Block(mb, 4), 8, 8);
      CopyToPlane(t.planes[2] + c + 8 * t.strides[2], t.strides[2], Block(mb, 5), 8, 8);
      break;
    }
    case kStripHd: {
      for (int k = 0; k < 4; ++k) CopyToPlane(y + 8 * k, t.strides[0], Block(mb, k), 8, 8);
      const std::ptrdiff_t c = static_cast<std::ptrdiff_t>(p.y) * t.strides[1] + p.x / 2;
      CopyToPlane(t.planes[1] + c, t.strides[1], Block(mb, 6), 8, 8);
      // In a strip the two chroma blocks lie side by side: 32 pixels of luma need 16 chroma
      // samples on each line.
      CopyToPlane(t.planes[1] + c + 8, t.strides[1], Block(mb, 7), 8, 8);
      CopyToPlane(t.planes[2] + c, t.strides[2], Block(mb, 4), 8, 8);
      CopyToPlane(t.planes[2] + c + 8, t.strides[2], Block(mb, 5), 8, 8);
      break;
    }
    case kNone:
      break;
  }
}

// Sixteen pixels of a packed line: luma from two rows of 8 samples, the
// chroma of pair q from cb[q / Share] and cr[q / Share].
template <int Share, bool Vector>
inline void PackLine(std::uint8_t* dst, const std::int8_t* lumaLeft, const std::int8_t* lumaRight,
                     const std::int8_t* cb, const std::int8_t* cr) {
  // Both branches must produce the same bytes in the order Y, Cb, Y, Cr. Share is the number of
  // pixel pairs that use one chroma sample: 2 for 4:1:1, 1 otherwise.
  if constexpr (Vector) {
    const __m128i y = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lumaLeft)),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lumaRight)));
    __m128i c = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb)),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr)));
    // Repeats the first four Cb/Cr pairs and drops the other four, matching q / 2 in the scalar
    // branch.
    if constexpr (Share == 2) c = _mm_unpacklo_epi16(c, c);
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_xor_si128(_mm_unpacklo_epi8(y, c), flip));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), _mm_xor_si128(_mm_unpackhi_epi8(y, c), flip));
  } else {
    for (int q = 0; q < 8; ++q) {
      const std::int8_t* l = (2 * q < 8) ? lumaLeft + 2 * q : lumaRight + 2 * q - 8;
      dst[4 * q] = Out(l[0]);
      dst[4 * q + 1] = Out(cb[q / Share]);
      dst[4 * q + 2] = Out(l[1]);
      dst[4 * q + 3] = Out(cr[q / Share]);
    }
  }
}

template <bool Vector>
void WritePacked(const WriteTarget& t, const std::uint8_t* mb, const Place& p) {
  const std::int32_t stride = t.strides[0];
  // Packed pixels take two bytes each, hence 2 * p.x.
  std::uint8_t* base = t.planes[0] + static_cast<std::ptrdiff_t>(p.y) * stride + 2 * p.x;
  switch (p.shape) {
    case kWide411:
      for (int r = 0; r < 8; ++r) {
        std::uint8_t* row = base + r * stride;
        const std::int8_t* cb = Block(mb, 5) + 8 * r;
        const std::int8_t* cr = Block(mb, 4) + 8 * r;
        PackLine<2, Vector>(row, Block(mb, 0) + 8 * r, Block(mb, 1) + 8 * r, cb, cr);
        // The second 16 pixels use the right half of the same chroma row, since eight samples span
        // all 32 pixels.
        PackLine<2, Vector>(row + 32, Block(mb, 2) + 8 * r, Block(mb, 3) + 8 * r, cb + 4, cr + 4);
      }
      break;
    case kSquare411:
      for (int r = 0; r < 16; ++r) {
        const int top = r < 8 ? 0 : 2, line = r % 8, half = r < 8 ? 0 : 4;
        PackLine<2, Vector>(base + r * stride, Block(mb, top) + 8 * line, Block(mb, top + 1) + 8 * line,
                            Block(mb, 5) + 8 * line + half, Block(mb, 4) + 8 * line + half);
      }
      break;
    case kSquare420:
      for (int r = 0; r < 16; ++r) {
        const int top = r < 8 ? 0 : 2, line = r % 8;
        // 4:2:0 has one chroma row for two lines, so r / 2 repeats each row. SmoothPacked can
        // later replace the repeats with averages.
        PackLine<1, Vector>(base + r * stride, Block(mb, top) + 8 * line, Block(mb, top + 1) + 8 * line,
                            Block(mb, 5) + 8 * (r / 2), Block(mb, 4) + 8 * (r / 2));
      }
      break;
    case kHalf422:
      for (int r = 0; r < 8; ++r)
        PackLine<1, Vector>(base + r * stride, Block(mb, 0) + 8 * r, Block(mb, 2) + 8 * r,
                            Block(mb, 5) + 8 * r, Block(mb, 4) + 8 * r);
      break;
    case kSquareHd:
      for (int r = 0; r < 16; ++r) {
        const int top = r < 8 ? 0 : 2, line = r % 8, lower = r < 8 ? 0 : 1;
        PackLine<1, Vector>(base + r * stride, Block(mb, top) + 8 * line, Block(mb, top + 1) + 8 * line,
                            Block(mb, 6 + lower) + 8 * line, Block(mb, 4 + lower) + 8 * line);
      }
      break;
    case kStripHd:
      for (int r = 0; r < 8; ++r) {
        std::uint8_t* row = base + r * stride;
        PackLine<1, Vector>(row, Block(mb, 0) + 8 * r, Block(mb, 1) + 8 * r, Block(mb, 6) + 8 * r,
                            Block(mb, 4) + 8 * r);
        PackLine<1, Vector>(row + 32, Block(mb, 2) + 8 * r, Block(mb, 3) + 8 * r, Block(mb, 7) + 8 * r,
                            Block(mb, 5) + 8 * r);
      }
      break;
    case kNone:
      break;
  }
}

// Thumbnails: one pixel per block, from the block's first sample.
void WriteThumbnail(const WriteTarget& t, const std::uint8_t* mb, const Place& p) {
  // An 8 x 8 block becomes one pixel, so positions shrink by eight: a macroblock at (32, 16)
  // starts at byte 8 of row 2.
  const std::int32_t stride = t.strides[0];
  std::uint8_t* base = t.planes[0] + static_cast<std::ptrdiff_t>(p.y / 8) * stride + 2 * (p.x / 8);
  const auto v = [&](int b) { return Out(Block(mb, b)[0]); };
  const auto pair = [&](std::uint8_t* d, int y0, int y1, int cb, int cr) {
    d[0] = v(y0);
    d[1] = v(cb);
    d[2] = v(y1);
    d[3] = v(cr);
  };
  switch (p.shape) {
    case kWide411:
      // The macroblock has one chroma sample here, so both pixel pairs receive the same one.
      pair(base, 0, 1, 5, 4);
      pair(base + 4, 2, 3, 5, 4);
      break;
    case kSquare411:
    case kSquare420:
      pair(base, 0, 1, 5, 4);
      pair(base + stride, 2, 3, 5, 4);
      break;
    case kHalf422:
      pair(base, 0, 2, 5, 4);
      break;
    case kSquareHd:
      pair(base, 0, 1, 6, 4);
      pair(base + stride, 2, 3, 7, 5);
      break;
    case kStripHd:
      pair(base, 0, 1, 6, 4);
      pair(base + 4, 2, 3, 7, 5);
      break;
    case kNone:
      break;
  }
}

enum class Writing { kPacked, kPlanar, kThumbnail };

// Writes the five macroblocks of one decoded segment. Layout and output form are template
// arguments, so DecodeWith needs a single function pointer for each picture and no per-block
// choice of layout.
template <Layout L, Writing W>
void WriteSegment(const WriteTarget& t, const std::uint8_t* work, int channel, int sequence, int segment) {
  // Must agree with the decoder that filled `work`, or every macroblock after the first would be
  // read from the wrong slots.
  constexpr int kBlocks = (L == Layout::k1080x60 || L == Layout::k1080x50 || L == Layout::k720) ? 8 : 6;
  // The target of a thumbnail is measured in thumbnail pixels, so the full-size edges are divided
  // before they are compared with it.
  constexpr int kScale = W == Writing::kThumbnail ? 8 : 1;
  Place places[5];
  for (int m = 0; m < 5; ++m) places[m] = PlaceMacroblock<L>(channel, sequence, segment, m);
  for (int m = 0; m < 5; ++m) {
    const Place& p = places[m];
    // A place outside the picture (an inconsistent frame description) is skipped.
    if (p.shape == kNone || p.x < 0 || p.y < 0 || (p.x + kShapeWidth[p.shape]) / kScale > t.width ||
        (p.y + kShapeHeight[p.shape]) / kScale > t.height)
      continue;
    const std::uint8_t* mb = work + m * kBlocks * kBlockSlotBytes;
    if constexpr (W == Writing::kPacked) {
      // Both forms store the same bytes; the vector one is chosen when the processor has it.
      if (qd::CpuFeatures::sse2) {
        WritePacked<true>(t, mb, p);
      } else {
        WritePacked<false>(t, mb, p);
      }
    } else if constexpr (W == Writing::kPlanar) {
      WritePlanar(t, mb, p);
    } else {
      WriteThumbnail(t, mb, p);
    }
  }
}

template <Writing W>
SegmentWriter WriterFor(Layout layout) {
  switch (layout) {
    case Layout::k525x411:
      return WriteSegment<Layout::k525x411, W>;
    case Layout::k625x420:
      return WriteSegment<Layout::k625x420, W>;
    case Layout::k625x411:
      return WriteSegment<Layout::k625x411, W>;
    case Layout::k50x525:
      return WriteSegment<Layout::k50x525, W>;
    case Layout::k50x625:
      return WriteSegment<Layout::k50x625, W>;
    case Layout::k1080x60:
      return WriteSegment<Layout::k1080x60, W>;
    case Layout::k1080x50:
      return WriteSegment<Layout::k1080x50, W>;
    case Layout::k720:
      return WriteSegment<Layout::k720, W>;
  }
  return nullptr;
}

using SegmentDecoder = void (*)(const std::uint8_t*, std::uint8_t*);

// Must return a decoder whose block count matches that of WriteSegment for the layout; the default
// covers the three 4:1:1 and 4:2:0 layouts.
SegmentDecoder DecoderFor(Layout layout) {
  switch (layout) {
    case Layout::k50x525:
    case Layout::k50x625:
      return DecodeSegment50;
    case Layout::k1080x60:
    case Layout::k1080x50:
      return DecodeSegment1080;
    case Layout::k720:
      return DecodeSegment720;
    default:
      return DecodeSegmentSD;
  }
}

std::uint32_t PackedCode(const DVFrameInfo& info) {
  return info.standard == 1 ? FourCC("U709") : FourCC("YUY2");
}

// The planar code follows the layout that is really written, so that the
// planes always have the shape the writer fills.
std::uint32_t PlanarCode(const DVFrameInfo& info) {
  switch (LayoutOf(info)) {
    case Layout::k625x420:
      return FourCC("QD40");
    case Layout::k525x411:
    case Layout::k625x411:
      return FourCC("QD41");
    default:
      return info.standard == 1 ? FourCC("QD52") : FourCC("QD42");
  }
}

// Bounds the values that later size the bitmap and drive the offsets and loops. It also keeps the
// shift by picturesPerFrame - 1 in PlanChannels to 0 or 1.
bool PlausibleInfo(const DVFrameInfo& info) {
  return info.width > 0 && info.width <= 1920 && info.height > 0 && info.height <= 1088 &&
         info.sequences > 0 && info.sequences <= 12 && info.channels > 0 && info.channels <= 4 &&
         info.picturesPerFrame >= 1 && info.picturesPerFrame <= 2;
}

// Keeps the bitmap's memory when format, size and direction already match, which spares an
// allocation per frame. The old pixels then stay, so parts that a short frame does not cover still
// show the earlier picture. Returns false when allocation fails, after the old pixels have been
// freed.
bool PrepareBitmap(qd::bitmap::bitmap_t& bitmap, std::uint32_t code, std::uint32_t width,
                   std::uint32_t height, const DVFrameInfo& info) {
  bool reuse = bitmap.HasPixels() && bitmap.fourcc == code && bitmap.width == width &&
               bitmap.height == height && !(bitmap.flags & qd::bitmap::bitmap_t::kBottomUp);
  // Rows narrower than a picture row cannot be written in place.
  for (int p = 0; reuse && p < bitmap.PlaneCount(); ++p)
    reuse = bitmap.planes[p] != nullptr && bitmap.rowBytes[p] >= 0 &&
            static_cast<std::size_t>(bitmap.rowBytes[p]) >= bitmap.PlaneRowBytes(p);
  if (!reuse) {
    bitmap.Free();
    bitmap.fourcc = code;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.bytesPerPixel = qd::bitmap::BytesPerPixel(code);
    // The writers go downwards from row 0, so a bottom-up bitmap has to be replaced by a top-down
    // one.
    bitmap.flags &= static_cast<std::uint16_t>(~qd::bitmap::bitmap_t::kBottomUp);
    bitmap.SetStride(16);
    if (!bitmap.Allocate(0)) return false;
  }
  // Set on reuse too, because the aspect can change between frames of the same size.
  bitmap.displayAspect = info.wide ? 16.0f / 9.0f : 4.0f / 3.0f;
  return true;
}

// The result merely points into the bitmap, so it must not outlive the bitmap's pixels.
WriteTarget TargetOf(qd::bitmap::bitmap_t& bitmap) {
  WriteTarget t{};
  for (int i = 0; i < 3; ++i) {
    t.planes[i] = bitmap.planes[i];
    t.strides[i] = bitmap.rowBytes[i];
  }
  t.width = static_cast<std::int32_t>(bitmap.width);
  t.height = static_cast<std::int32_t>(bitmap.height);
  return t;
}

// Which DIF channels to read and from where, for a picture of the frame.
struct ChannelPlan {
  int first;          // number of the first channel decoded
  int count;          // channels decoded
  std::size_t start;  // byte offset of the first decoded sequence
  int sequences;      // sequences decoded per channel
};

ChannelPlan PlanChannels(const std::uint8_t* frame, std::size_t length, const DVFrameInfo& info,
                         int pictureIndex) {
  ChannelPlan plan{};
  // Two pictures in a frame split its channels evenly: four channels give two for each picture.
  plan.count = info.channels >> (info.picturesPerFrame - 1);
  if (pictureIndex < 0 || pictureIndex > 1 || info.picturesPerFrame < 2) pictureIndex = 0;
  // Only a 720-line stream may hand over the second picture alone; any other
  // frame that says so is read as a first picture.
  if (IsSecondPictureAlone(frame, length, info)) {
    // The buffer begins with the second picture, but its shuffle is still that of channels 2 and
    // 3. That is why the channel number and the byte offset are set separately.
    plan.first = 2;
    plan.start = 0;
  } else {
    plan.first = 2 * pictureIndex;
    // Skips the channels of the first picture. With 10 sequences and 2 channels a picture, index 1
    // starts 20 sequences in.
    plan.start = static_cast<std::size_t>(info.sequences) * plan.count * pictureIndex * kDifSequenceBytes;
  }
  // 720-line pictures occupy ten sequences a channel. If the frame has more, DecodeWith passes
  // over the rest, because it steps between channels by info.sequences.
  plan.sequences = info.format == kFormatHd720 ? 10 : info.sequences;
  return plan;
}

// Six blocks of 80 bytes open a sequence, and one audio block precedes every three segments of
// five blocks. Segment 4 therefore starts at 480 + 80 * 2 + 1600 = 2240.
inline std::size_t SegmentOffset(int v) { return 480 + 80 * (v / 3 + 1) + 400 * static_cast<std::size_t>(v); }

void DecodeWith(const std::uint8_t* frame, std::size_t length, const DVFrameInfo& info,
                const ChannelPlan& plan, SegmentDecoder decode, SegmentWriter write,
                const WriteTarget& target) {
  // Holds one segment at a time, so each decode must be followed by its write before the next one
  // overwrites it.
  alignas(16) std::uint8_t work[kWorkAreaBytes];
  for (int c = 0; c < plan.count; ++c) {
    const std::size_t channelStart =
        plan.start + static_cast<std::size_t>(c) * info.sequences * kDifSequenceBytes;
    for (int s = 0; s < plan.sequences; ++s) {
      const std::size_t seq = channelStart + static_cast<std::size_t>(s) * kDifSequenceBytes;
      // A sequence the buffer does not hold whole is left as the picture had it.
      if (seq + kDifSequenceBytes > length) return;
      for (int v = 0; v < 27; ++v) {
        decode(frame + seq + SegmentOffset(v), work);
        write(target, work, plan.first + c, s, v);
      }
    }
  }
}

// Works in place on packed pixels. It writes just the repeated chroma samples and reads just the
// original ones, so the order of rows does not matter and a second run changes nothing. A value of
// 2 for `chroma` means there is nothing to smooth.
void SmoothPacked(const WriteTarget& t, int chroma) {
  if (chroma == 1) {
    for (int y = 0; y < t.height; ++y) {
      std::uint8_t* row = t.planes[0] + static_cast<std::ptrdiff_t>(y) * t.strides[0];
      if (t.width <= 4) continue;
      // A group is four pixels, or eight bytes, sharing one chroma sample. The last group has no
      // right neighbour and keeps its repeated value; at a width of 720, 179 of the 180 groups are
      // changed.
      const int groups = (t.width - 5) / 4 + 1;
      for (int g = 0; g < groups; ++g) {
        std::uint8_t* p = row + 8 * g;
        if (8 * g + 8 + 3 >= 2 * t.width) break;
        // The second pair takes the mean of its own group's sample and the next group's: 100 and
        // 110 give 105.
        p[5] = static_cast<std::uint8_t>((p[1] + p[9]) / 2);
        p[7] = static_cast<std::uint8_t>((p[3] + p[11]) / 2);
      }
    }
  } else if (chroma == 0) {
    // Odd rows hold the repeats. The bound leaves the last row of an even height as it is, since
    // no row follows it.
    for (int y = 1; y + 1 < t.height; y += 2) {
      std::uint8_t* row = t.planes[0] + static_cast<std::ptrdiff_t>(y) * t.strides[0];
      const std::uint8_t* above = row - t.strides[0];
      const std::uint8_t* below = row + t.strides[0];
      for (int q = 0; q < t.width / 2; ++q) {
        row[4 * q + 1] = static_cast<std::uint8_t>((above[4 * q + 1] + below[4 * q + 1]) / 2);
        row[4 * q + 3] = static_cast<std::uint8_t>((above[4 * q + 3] + below[4 * q + 3]) / 2);
      }
    }
  }
}

int ChromaOfLayout(Layout layout) {
  switch (layout) {
    case Layout::k625x420:
      return 0;
    case Layout::k525x411:
    case Layout::k625x411:
      return 1;
    default:
      return 2;
  }
}

}  // namespace

SegmentWriter SelectPackedWriter(const DVFrameInfo& info) {
  return WriterFor<Writing::kPacked>(LayoutOf(info));
}

SegmentWriter SelectPlanarWriter(const DVFrameInfo& info) {
  return WriterFor<Writing::kPlanar>(LayoutOf(info));
}

// Stands in for a full decoder when making thumbnails. It copies the first byte of each compressed
// block, the upper eight bits of the signed DC coefficient and so the block's mean level, into the
// one sample that WriteThumbnail reads. No other sample in the slot is set.
void ThumbnailSegmentSD(const std::uint8_t* segment, std::uint8_t* work) {
  // Four luma blocks of 14 bytes and two chroma blocks of 10 follow the four leading bytes of each
  // 80-byte block.
  static constexpr int kStarts[6] = {4, 18, 32, 46, 60, 70};
  for (int m = 0; m < 5; ++m)
    for (int b = 0; b < 6; ++b) work[(m * 6 + b) * kBlockSlotBytes] = segment[80 * m + kStarts[b]];
}

// As for standard definition, but with eight blocks a macroblock; the slots are spaced by m * 8 to
// match the writer.
void ThumbnailSegmentHD(const std::uint8_t* segment, std::uint8_t* work) {
  static constexpr int kStarts[8] = {4, 14, 24, 34, 44, 54, 64, 72};
  for (int m = 0; m < 5; ++m)
    for (int b = 0; b < 8; ++b) work[(m * 8 + b) * kBlockSlotBytes] = segment[80 * m + kStarts[b]];
}

void SmoothChroma411(qd::bitmap::bitmap_t& bitmap) {
  // Expects packed 4:1:1 pixels: the bitmap's format is not checked. A bitmap without pixels is
  // left alone.
  if (bitmap.HasPixels()) SmoothPacked(TargetOf(bitmap), 1);
}

void SmoothChroma420(qd::bitmap::bitmap_t& bitmap) {
  if (bitmap.HasPixels()) SmoothPacked(TargetOf(bitmap), 0);
}

bool DecodeChannels(const std::uint8_t* frame, std::size_t length, const DVFrameInfo& info,
                    const WriteTarget& target, bool planar, int pictureIndex, bool smoothing) {
  if (frame == nullptr || !PlausibleInfo(info)) return false;
  // Has to come before the first segment is decoded. Thumbnails do without it because they read
  // bytes directly.
  InitTables();
  const Layout layout = LayoutOf(info);
  const ChannelPlan plan = PlanChannels(frame, length, info, pictureIndex);
  // At least one whole sequence must be present. A frame cut off later still returns true, with
  // the picture filled as far as the data goes.
  if (plan.start + kDifSequenceBytes > length) return false;
  DecodeWith(frame, length, info, plan, DecoderFor(layout),
             planar ? WriterFor<Writing::kPlanar>(layout) : WriterFor<Writing::kPacked>(layout), target);
  // Planar output keeps chroma at its own resolution, so there are no repeated samples to smooth.
  if (smoothing && !planar) SmoothPacked(target, ChromaOfLayout(layout));
  return true;
}

bool DecodeFrame(const std::uint8_t* frame, std::size_t length, const DVFrameInfo& info,
                 qd::bitmap::bitmap_t& bitmap, bool planar, int pictureIndex, bool smoothing) {
  // Checked here as well as in DecodeChannels so that a bad description leaves the bitmap
  // untouched. A frame that is too short is found later, when the bitmap may already have been
  // reallocated.
  if (frame == nullptr || !PlausibleInfo(info)) return false;
  const std::uint32_t code = planar ? PlanarCode(info) : PackedCode(info);
  if (!PrepareBitmap(bitmap, code, static_cast<std::uint32_t>(info.width),
                     static_cast<std::uint32_t>(info.height), info))
    return false;
  return DecodeChannels(frame, length, info, TargetOf(bitmap), planar, pictureIndex, smoothing);
}

bool DecodeThumbnail(const std::uint8_t* frame, std::size_t length, const DVFrameInfo& info,
                     qd::bitmap::bitmap_t& bitmap, int pictureIndex, bool smoothing) {
  if (frame == nullptr || !PlausibleInfo(info)) return false;
  // A 720 x 480 frame gives a bitmap of 90 x 60. Thumbnails are packed for every layout.
  if (!PrepareBitmap(bitmap, PackedCode(info), static_cast<std::uint32_t>(info.width) >> 3,
                     static_cast<std::uint32_t>(info.height) >> 3, info))
    return false;
  const Layout layout = LayoutOf(info);
  const ChannelPlan plan = PlanChannels(frame, length, info, pictureIndex);
  if (plan.start + kDifSequenceBytes > length) return false;
  const WriteTarget target = TargetOf(bitmap);
  // The extractor is chosen by block count so that its slots line up with the thumbnail writer's.
  DecodeWith(frame, length, info, plan,
             BlocksPerMacroblock(layout) == 8 ? ThumbnailSegmentHD : ThumbnailSegmentSD,
             WriterFor<Writing::kThumbnail>(layout), target);
  if (smoothing) SmoothPacked(target, ChromaOfLayout(layout));
  return true;
}

// Returns the size of the whole frame from its beginning, or 0 when the bytes do not look like DV.
// The length needed reaches just past the first four bytes of the tenth sequence, so a partial
// frame is enough.
std::size_t ProbeFrameSize(const std::uint8_t* bytes, std::size_t length) {
  if (bytes == nullptr || length < 9 * kDifSequenceBytes + 4) return 0;
  for (int k = 0; k < 10; ++k) {
    const std::uint8_t* h = bytes + k * kDifSequenceBytes;
    // Each sequence must open with a header block carrying its own number in the upper four bits
    // of the second byte: 0x07 for the first, 0x37 for the fourth.
    if (h[0] != 0x1F || h[1] != 16 * k + 7) return 0;
  }
  // The top bit of the fourth byte marks the 625-line system, with 12 sequences a channel instead
  // of 10.
  const std::size_t sequences = (bytes[3] & 0x80) ? 12 : 10;
  int signal = 0;
  for (int b = 0; b < 3 && signal == 0; ++b) {
    const std::uint8_t* block = bytes + 320 + 80 * b;
    if ((block[0] >> 5) != 2) continue;
    for (int p = 0; p < 15; ++p) {
      const std::uint8_t* pack = block + 3 + 5 * p;
      // The low five bits of this pack's fourth byte name the format. Zero also means standard
      // definition, so the search goes on past a zero, and finding nothing leaves one channel.
      if (pack[0] == 0x60) {
        signal = pack[3] & 0x1F;
        if (signal != 0) break;
      }
    }
  }
  std::size_t channels = 1;
  if (signal == kFormatDvcpro50) channels = 2;
  if (signal == kFormatHd1080 || signal == kFormatHd1035 || signal == kFormatHd720) channels = 4;
  // Counts all channels: a 525-line frame with four channels is 10 * 4 = 40 sequences long.
  return sequences * kDifSequenceBytes * channels;
}

}  // namespace qd::dv
