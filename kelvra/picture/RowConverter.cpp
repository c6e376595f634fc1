/*
 * Converts single rows of pixels between picture formats and picks the routine for a pair of
 * format codes. GetRowConverter searches a copy table first and a conversion table second, both
 * holding plain function pointers. A planar source is first exchanged for its packed 4:2:2 format,
 * and the caller also receives an interleaver that builds that packed row before the converter
 * reads it. The converters take a count of pixels, not bytes, and carry nothing from one row to
 * the next. Formats whose chroma is shared by two pixels are handled in pairs, so several loops
 * run over count / 2.
 */
#include "picture/RowConverter.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "framework/os/ProcessorFeatures.h"

namespace qd::bitmap {

// Codes not listed give 0, planar ones among them, so a caller has to test for 0 before it divides
// or sizes a buffer. The 4:2:2 codes count as 2 because a pair of pixels fills 4 bytes.
// GetRowConverter compares these sizes to tell widening from narrowing.
std::uint32_t RowBytesPerPixel(std::uint32_t code) {
  switch (code) {
    case fmt::R3G3B2:
    case fmt::A8:
    case fmt::P8:
    case fmt::L8:
    case fmt::A4L4:
      return 1;
    case fmt::R5G6B5:
    case fmt::X1R5G5B5:
    case fmt::A1R5G5B5:
    case fmt::A4R4G4B4:
    case fmt::X4R4G4B4:
    case fmt::A8L8:
    case fmt::L16:
    case fmt::YUY2:
    case fmt::U709:
    case fmt::UYVY:
    case fmt::UYV7:
    case fmt::YVYU:
    case fmt::PBPR:
      return 2;
    case fmt::R8G8B8:
    case fmt::BGR8:
    case fmt::Y444:
    case fmt::Y709:
      return 3;
    case fmt::A8R8G8B8:
    case fmt::X8R8G8B8:
    case fmt::A2B10G10R10:
    case fmt::A8B8G8R8:
    case fmt::X8B8G8R8:
    case fmt::AL16:
    case fmt::CMYK:
    case fmt::CMYB:
    case fmt::YA14:
    case fmt::YA94:
      return 4;
    case fmt::BGR2:
      return 6;
    case fmt::A16B16G16R16:
      return 8;
    default:
      return 0;
  }
}

namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

// The bounds come before the cast because the cast alone keeps the low eight bits: 256 would turn
// into 0 and -1 into 255.
inline u8 Clamp(int v) { return static_cast<u8>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
// Rounds toward minus infinity, as an arithmetic right shift does.
inline int Floor16(int v) { return v >> 16; }
// Built from single bytes, low byte first, so a row may start at an odd address and the result
// does not depend on the processor's byte order.
inline u16 LoadWord(const u8* p) { return static_cast<u16>(p[0] | p[1] << 8); }
// Keeps the low 16 bits of v and drops anything above them, so callers must keep their fields
// within 16 bits.
inline void StoreWord(u8* p, u32 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
}

// ---- copies ----
template <u32 kSize>
void CopyRow(void* dst, const void* src, u32 count) {
  // A row converted onto itself needs no work. Rows that overlap in part are still copied
  // correctly, because memmove allows for overlap where memcpy does not.
  if (dst == src) return;
  std::memmove(dst, src, static_cast<std::size_t>(count) * kSize);
}

// ---- RGB byte moves ----
// 3 bytes to 4, colour order kept; `kAlpha` < 0 leaves the fourth byte alone.
template <int kAlpha, bool kSwap>
void Widen3To4(void* dstv, const void* srcv, u32 count) {
  // Runs forward and writes faster than it reads. With both rows in one buffer, the source has to
  // lie far enough behind the destination's start; an offset of count bytes is enough. From the
  // same address, storing pixel 0 in bytes 0 to 3 would destroy byte 3, where pixel 1 begins.
  auto* d = static_cast<u8*>(dstv);
  const auto* s = static_cast<const u8*>(srcv);
  for (u32 i = 0; i < count; ++i, d += 4, s += 3) {
    const u8 a = s[0], b = s[1], c = s[2];
    d[0] = kSwap ? c : a;
    d[1] = b;
    d[2] = kSwap ? a : c;
    if (kAlpha >= 0) d[3] = static_cast<u8>(kAlpha);
  }
}

// The swap is its own inverse, so one function serves both directions between 20 and BGR8. The
// three bytes are held in locals, which lets dst and src be the same row.
void SwapRB24(void* dstv, const void* srcv, u32 count) {
  auto* d = static_cast<u8*>(dstv);
  const auto* s = static_cast<const u8*>(srcv);
  for (u32 i = 0; i < count; ++i, d += 3, s += 3) {
    const u8 a = s[0], b = s[1], c = s[2];
    d[0] = c;
    d[1] = b;
    d[2] = a;
  }
}

// Drops the fourth byte. The write position falls one byte further behind the read position with
// each pixel, so going forward works within one buffer.
template <bool kSwap>
void Narrow4To3(void* dstv, const void* srcv, u32 count) {
  auto* d = static_cast<u8*>(dstv);
  const auto* s = static_cast<const u8*>(srcv);
  for (u32 i = 0; i < count; ++i, d += 3, s += 4) {
    const u8 a = s[0], b = s[1], c = s[2];
    d[0] = kSwap ? c : a;
    d[1] = b;
    d[2] = kSwap ? a : c;
  }
}

void SwapRB32(void* dstv, const void* srcv, u32 count) {  // M8
  auto* d = static_cast<u8*>(dstv);
  const auto* s = static_cast<const u8*>(srcv);
  // In one buffer the plain copy below would lose a channel: d[0] = s[2] overwrites the byte that
  // d[2] = s[0] needs later. Swapping the two ends in place avoids that and leaves bytes 1 and 3
  // as they are.
  if (d == s) {
    for (u32 i = 0; i < count; ++i, d += 4) std::swap(d[0], d[2]);
    return;
  }
  for (u32 i = 0; i < count; ++i, d += 4, s += 4) {
    d[0] = s[2];
    d[1] = s[1];
    d[2] = s[0];
    d[3] = s[3];
  }
}

void OpaqueAlpha32(void* dstv, const void* srcv, u32 count) {  // M9
  auto* d = static_cast<u8*>(dstv);
  const auto* s = static_cast<const u8*>(srcv);
  for (u32 i = 0; i < count; ++i, d += 4, s += 4) {
    // memcpy must not be given overlapping ranges, so when the row is converted in place the
    // colour bytes stay put and just the fourth byte is set.
    if (d != s) std::memcpy(d, s, 3);
    d[3] = 255;
  }
}

// ---- 16-bit RGB ----
// Offsets of blue, green and red in a source pixel of kStep bytes.
template <u32 kStep, u32 kB, u32 kG, u32 kR>
void To565(void* dstv, const void* srcv, u32 count) {  // P1, P2, P3
  // Low bits are cut off, not rounded or carried on. Red 255, green 128, blue 8 becomes 31 << 11 |
  // 32 << 5 | 1, which is 0xFC01. The channels are read before the word is stored, so the row can
  // be narrowed in place.
  auto* d = static_cast<u8*>(dstv);
  const auto* s = static_cast<const u8*>(srcv);
  for (u32 i = 0; i < count; ++i, d += 2, s += kStep) {
    const u32 b = s[kB], g = s[kG], r = s[kR];
    StoreWord(d, (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
  }
}

template <u32 kB, u32 kG, u32 kR>
void To4444From24(void* dstv, const void* srcv, u32 count) {  // P4
  auto* d = static_cast<u8*>(dstv);
  const auto* s = static_cast<const u8*>(srcv);
  for (u32 i = 0; i < count; ++i, d += 2, s += 3) {
    const u32 b = s[kB], g = s[kG], r = s[kR];
    // The source has no alpha, so the top four bits are set to 15, fully opaque.
    StoreWord(d, 0xF000u | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4));
  }
}

// P5: carries the part each 4-bit field drops into the next pixel. A channel
// plus its carry is held at 255, so a bright pixel never wraps to black.
void A8R8G8B8To4444(void* dstv, const void* srcv, u32 count) {
  auto* d = static_cast<u8*>(dstv);
  const auto* s = static_cast<const u8*>(srcv);
  // One carry per channel, alpha included, starting at zero for each row, so a row's result does
  // not depend on the row before it. A constant 136 gives field 8 with carry 8, then 136 + 8 = 144
  // gives field 9 with carry 0; the fields alternate 8, 9 and average the 8.5 that four bits
  // cannot hold.
  u32 carry[4] = {0, 0, 0, 0};
  for (u32 i = 0; i < count; ++i, d += 2, s += 4) {
    u32 field[4];
    for (int c = 0; c < 4; ++c) {
      const u32 sum = std::min<u32>(255, s[c] + carry[c]);
      field[c] = (sum >> 4) & 15;
      carry[c] = sum & 15;
    }
    // Field 3 comes from the fourth source byte and goes into the top bits, so B, G, R, A in
    // memory ends up as A, R, G, B from high bits to low.
    StoreWord(d, field[3] << 12 | field[2] << 8 | field[1] << 4 | field[0]);
  }
}

void R5G6B5To24(void* dstv, const void* srcv, u32 count) {  // P6
  auto* d = static_cast<u8*>(dstv);
  const auto* s = static_cast<const u8*>(srcv);
  for (u32 i = 0; i < count; ++i, d += 3, s += 2) {
    const u32 w = LoadWord(s);
    // The freed low bits stay 0 and the top bits are not repeated into them, so full white comes
    // out as 248, 252, 248 and not 255.
    d[0] = static_cast<u8>((w & 31) << 3);
    d[1] = static_cast<u8>(((w >> 5) & 63) << 2);
    d[2] = static_cast<u8>((w >> 11) << 3);
  }
}

void X1R5G5B5To24(void* dstv, const void* srcv, u32 count) {  // P7
  auto* d = static_cast<u8*>(dstv);
  const auto* s = static_cast<const u8*>(srcv);
  for (u32 i = 0; i < count; ++i, d += 3, s += 2) {
    const u32 w = LoadWord(s);
    d[0] = static_cast<u8>((w & 31) << 3);
    // Green has five bits here, not six, so red starts at bit 10. The mask on red also discards
    // bit 15, which w >> 10 would otherwise leave in the value.
    d[1] = static_cast<u8>(((w >> 5) & 31) << 3);
    d[2] = static_cast<u8>(((w >> 10) & 31) << 3);
  }
}

// ---- 16-bit channels ----
// Source pixel of kStep bytes with red, green, blue at kR, kG, kB and alpha at
// kA (or none when kA < 0); writes R, G, B, A words.
template <u32 kStep, u32 kR, u32 kG, u32 kB, int kA>
void ToRgba64(void* dstv, const void* srcv, u32 count) {  // W1, W2
  auto* d = static_cast<u8*>(dstv);
  const auto* s = static_cast<const u8*>(srcv);
  for (u32 i = 0; i < count; ++i, d += 8, s += kStep) {
    // The 8-bit sample becomes the high byte and the low byte is 0, so 255 maps to 65280.
    // FromWideRgb takes the high byte back, which makes the round trip exact.
    StoreWord(d, s[kR] << 8);
    StoreWord(d + 2, s[kG] << 8);
    StoreWord(d + 4, s[kB] << 8);
    // With no source alpha the word is 65535, while a source alpha of 255 becomes 65280. The inner
    // test on kA keeps the index at 0 or above even in the instantiations where that branch is not
    // taken.
    StoreWord(d + 6, kA < 0 ? 65535u : static_cast<u32>(s[kA < 0 ? 0 : kA]) << 8);
  }
}

template <u32 kStep, u32 kR, u32 kG, u32 kB>
void ToRgb48(void* dstv, const void* srcv, u32 count) {  // W3
  auto* d = static_cast<u8*>(dstv);
  const auto* s = static_cast<const u8*>(srcv);
  for (u32 i = 0; i < count; ++i, d += 6, s += kStep) {
    StoreWord(d, s[kR] << 8);
    StoreWord(d + 2, s[kG] << 8);
    StoreWord(d + 4, s[kB] << 8);
  }
}

// W4 from 16-bit words (R, G, B[, A] at word offsets) to 8-bit pixels written
// at byte offsets; kDA < 0 writes no alpha.
template <u32 kSrcStep, u32 kDstStep, u32 kDR, u32 kDG, u32 kDB, int kDA>
void FromWideRgb(void* dstv, const void* srcv, u32 count) {
  auto* d = static_cast<u8*>(dstv);
  const auto* s = static_cast<const u8*>(srcv);
  for (u32 i = 0; i < count; ++i, d += kDstStep, s += kSrcStep) {
    // Words are stored low byte first, so offsets 1, 3, 5 and 7 are the high bytes of R, G, B and
    // A. The low bytes are dropped without rounding: 0x12FF becomes 0x12.
    d[kDR] = s[1];
    d[kDG] = s[3];
    d[kDB] = s[5];
    if (kDA >= 0) d[kDA < 0 ? 0 : kDA] = s[7];
  }
}

void Rgba64ToRgb48(void* dstv, const void* srcv, u32 count) {
  auto* d = static_cast<u8*>(dstv);
  const auto* s = static_cast<const u8*>(srcv);
  // Source and target can overlap in one buffer: pixel 1 moves from bytes 8 to 13 down to bytes 6
  // to 11, hence memmove. Going forward keeps the writes behind the pixels still to be read.
  for (u32 i = 0; i < count; ++i, d += 6, s += 8) std::memmove(d, s, 6);
}

void Rgb48ToRgba64(void* dstv, const void* srcv, u32 count) {
  auto* d = static_cast<u8*>(dstv);
  const auto* s = static_cast<const u8*>(srcv);
  for (u32 i = count; i-- > 0;) {  // backward: the words may lie where they are read
    u8 px[6];
    std::memcpy(px, s + 6 * i, 6);
    // The pixel passes through px because its old and new places can overlap: in one buffer pixel
    // 1 moves from byte 6 to byte 8. The added alpha word is opaque.
    std::memcpy(d + 8 * i, px, 6);
    StoreWord(d + 8 * i + 6, 65535);
  }
}

// ---- grey ----
// G1, G2: grey from the high byte of a kIn-byte sample, backward.
template <u32 kIn, u32 kOut, int kAlpha>
void GreyToRgb(void* dstv, const void* srcv, u32 count) {
  auto* d = static_cast<u8*>(dstv);
  const auto* s = static_cast<const u8*>(srcv);
  for (u32 i = count; i-- > 0;) {
    // For a one-byte sample the offset is 0, and for a two-byte one it is 1, the high byte. Pixel
    // i is written at i * kOut, at or beyond its own source, so a backward pass leaves the earlier
    // samples intact when the rows share a start.
    const u8 l = s[i * kIn + kIn - 1];
    u8* p = d + i * kOut;
    p[0] = p[1] = p[2] = l;
    // With kAlpha below 0 the fourth byte keeps whatever the destination held.
    if (kOut == 4 && kAlpha >= 0) p[3] = static_cast<u8>(kAlpha);
  }
}

// Maps full-range grey onto the 16 to 235 luma range, rounding down: 0 gives 16, 128 gives 16 +
// 109 = 125 and 255 gives 235.
inline u8 StudioLuma8(u32 l) { return static_cast<u8>(16 + 219 * l / 255); }
// The largest product, 219 * 65535 = 14352165, fits in 32 bits, so no wider type is needed.
inline u8 StudioLuma16(u32 l) { return static_cast<u8>(16 + 219 * l / 65535); }

template <bool kChromaFirst>
void L8To422(void* dstv, const void* srcv, u32 count) {  // G3, backward
  auto* d = static_cast<u8*>(dstv);
  const auto* s = static_cast<const u8*>(srcv);
  // Works on whole pairs, so with an odd count the last pixel is not written. Chroma is 128, the
  // neutral value, which keeps the picture grey.
  for (u32 k = count / 2; k-- > 0;) {
    const u8 y0 = StudioLuma8(s[2 * k]), y1 = StudioLuma8(s[2 * k + 1]);
    u8* p = d + 4 * k;
    if (kChromaFirst) {
      p[0] = 128, p[1] = y0, p[2] = 128, p[3] = y1;
    } else {
      p[0] = y0, p[1] = 128, p[2] = y1, p[3] = 128;
    }
  }
}

void L8ToY444(void* dstv, const void* srcv, u32 count) {  // G4, backward
  auto* d = static_cast<u8*>(dstv);
  const auto* s = static_cast<const u8*>(srcv);
  for (u32 i = count; i-- > 0;) {
    const u8 y = StudioLuma8(s[i]);
    d[3 * i] = y, d[3 * i + 1] = 128, d[3 * i + 2] = 128;
  }
}

template <bool kChromaFirst>
void L16To422(void* dstv, const void* srcv, u32 count) {  // G5, forward
  auto* d = static_cast<u8*>(dstv);
  const auto* s = static_cast<const u8*>(srcv);
  // Both formats take 4 bytes per pair, so direction does not matter here. What matters is that
  // both lumas are computed before any of the four bytes is stored.
  for (u32 k = 0; k < count / 2; ++k) {
    const u8 y0 = StudioLuma16(LoadWord(s + 4 * k)), y1 = StudioLuma16(LoadWord(s + 4 * k + 2));
    u8* p = d + 4 * k;
    if (kChromaFirst) {
      p[0] = 128, p[1] = y0, p[2] = 128, p[3] = y1;
    } else {
      p[0] = y0, p[1] = 128, p[2] = y1, p[3] = 128;
    }
  }
}

void L16ToY444(void* dstv, const void* srcv, u32 count) {  // G5, backward
  auto* d = static_cast<u8*>(dstv);
  const auto* s = static_cast<const u8*>(srcv);
  for (u32 i = count; i-- > 0;) {
    const u8 y = StudioLuma16(LoadWord(s + 2 * i));
    d[3 * i] = y, d[3 * i + 1] = 128, d[3 * i + 2] = 128;
  }
}

enum class G6To { L8, L16, Grey32, Grey24, Rgba64 };
template <G6To kTo>
void FromA8L8(void* dstv, const void* srcv, u32 count) {  // G6
  auto* d = static_cast<u8*>(dstv);
  const auto* s = static_cast<const u8*>(srcv);
  auto one = [&](u32 i) {
    // Both bytes are taken out before the switch writes anything, because with one buffer the
    // output of pixel 0 lies over them. The switch tests a template constant, so each
    // instantiation has one fixed case.
    const u8 l = s[2 * i], a = s[2 * i + 1];
    switch (kTo) {
      case G6To::L8:
        d[i] = l;
        break;
      case G6To::L16:
        StoreWord(d + 2 * i, static_cast<u32>(l) << 8);
        break;
      case G6To::Grey32:
        d[4 * i] = d[4 * i + 1] = d[4 * i + 2] = l, d[4 * i + 3] = a;
        break;
      case G6To::Grey24:
        d[3 * i] = d[3 * i + 1] = d[3 * i + 2] = l;
        break;
      case G6To::Rgba64:
        StoreWord(d + 8 * i, static_cast<u32>(l) << 8);
        StoreWord(d + 8 * i + 2, static_cast<u32>(l) << 8);
        StoreWord(d + 8 * i + 4, static_cast<u32>(l) << 8);
        StoreWord(d + 8 * i + 6, static_cast<u32>(a) << 8);
        break;
    }
  };
  // Widening goes backward, narrowing forward, so one buffer serves both.
  if (kTo == G6To::L8) {
    for (u32 i = 0; i < count; ++i) one(i);
  } else {
    for (u32 i = count; i-- > 0;) one(i);
  }
}

enum class G7To { Argb, Grey24, A8L8 };
template <G7To kTo>
void FromAL16(void* dstv, const void* srcv, u32 count) {  // G7
  auto* d = static_cast<u8*>(dstv);
  const auto* s = static_cast<const u8*>(srcv);
  for (u32 i = 0; i < count; ++i) {
    // Takes the high bytes of the luma and alpha words. No target has more than 4 bytes per pixel,
    // so the forward loop does not overrun samples still to be read in a shared row.
    const u8 l = s[4 * i + 1], a = s[4 * i + 3];
    if (kTo == G7To::Argb) d[4 * i] = d[4 * i + 1] = d[4 * i + 2] = l, d[4 * i + 3] = a;
    if (kTo == G7To::Grey24) d[3 * i] = d[3 * i + 1] = d[3 * i + 2] = l;
    if (kTo == G7To::A8L8) d[2 * i] = l, d[2 * i + 1] = a;
  }
}

// ---- RGB to YUV ----
void Rgb24ToYuy2(void* dstv, const void* srcv, u32 count) {  // Y1
  auto* d = static_cast<u8*>(dstv);
  const auto* s = static_cast<const u8*>(srcv);
  for (u32 k = 0; k < count / 2; ++k, s += 6, d += 4) {
    const int b0 = s[0], g0 = s[1], r0 = s[2], b1 = s[3], g1 = s[4], r1 = s[5];
    const int sb = b0 + b1, sg = g0 + g1, sr = r0 + r1;
    // The factors are fractions of 65536 and the sum is cut, not rounded. White gives 255 * 56282
    // >> 16 = 218, plus 16, so its luma is 234.
    d[0] = static_cast<u8>(((16828 * r0 + 33038 * g0 + 6416 * b0) >> 16) + 16);
    // The chroma factors are half size because they multiply the sum of two pixels. They add up to
    // 1, so a grey pair gives at most 510 / 65536 = 0 and lands exactly on 128. Division cuts
    // toward zero, where a shift would pull small negative values down to 127.
    d[1] = static_cast<u8>((14392 * sb - 9535 * sg - 4856 * sr) / 65536 + 128);
    d[2] = static_cast<u8>(((16828 * r1 + 33038 * g1 + 6416 * b1) >> 16) + 16);
    d[3] = static_cast<u8>((14392 * sr - 12051 * sg - 2340 * sb) / 65536 + 128);
  }
}

template <u32 kStep>
void BgrToY444(void* dstv, const void* srcv, u32 count) {  // Y2
  auto* d = static_cast<u8*>(dstv);
  const auto* s = static_cast<const u8*>(srcv);
  for (u32 i = 0; i < count; ++i, s += kStep, d += 3) {
    const int b = s[0], g = s[1], r = s[2];
    d[0] = static_cast<u8>(((16828 * r + 33038 * g + 6416 * b) >> 16) + 16);
    // Same factors as in Rgb24ToYuy2, but applied to one pixel instead of a sum of two, so the
    // divisor is halved to 32768. Pure blue gives 3669960 / 32768 = 111, plus 128, which is 239 in
    // both functions.
    d[1] = static_cast<u8>((14392 * b - 9535 * g - 4856 * r) / 32768 + 128);
    d[2] = static_cast<u8>((14392 * r - 12051 * g - 2340 * b) / 32768 + 128);
  }
}

// B, G, R pixels as the video textures' luma-chroma-alpha texels (V, U, Y,
// A), with BgrToY444's matrix: pictures an importer gives as BGRA show in
// the monitor as they are, not as their bytes read as YUV. A B, G, R, A
// source keeps its alpha.
template <u32 kStep, bool kAlpha>
void BgrToYa(void* dstv, const void* srcv, u32 count) {
  auto* d = static_cast<u8*>(dstv);
  const auto* s = static_cast<const u8*>(srcv);
  for (u32 i = 0; i < count; ++i, s += kStep, d += 4) {
    u8 yuv[3];
    BgrToY444<kStep>(yuv, s, 1);
    // yuv holds Y, U, V and the texel wants V, U, Y, so the order is reversed. kAlpha may be true
    // just for a four-byte source; with three bytes s[3] would already belong to the next pixel.
    d[0] = yuv[2], d[1] = yuv[1], d[2] = yuv[0], d[3] = kAlpha ? s[3] : 255;
  }
}

struct RgbToYuvSet {
  // Scaled to 16384, since the converter multiplies by 4 before it divides by 65536. The u and v
  // factors are halved because they are applied to the sum of a pair.
  int y[3], u[3], v[3];  // factors for B, G, R
};
constexpr RgbToYuvSet kRgbToYuv601{{1604, 8259, 4207}, {3598, -2383, -1214}, {-585, -3012, 3598}};
constexpr RgbToYuvSet kRgbToYuv709{{1010, 10027, 2978}, {3584, -2759, -824}, {-329, -3254, 3584}};

template <const RgbToYuvSet& kSet>
void Bgrx32To422(void* dstv, const void* srcv, u32 count) {  // Y3
  auto* d = static_cast<u8*>(dstv);
  const auto* s = static_cast<const u8*>(srcv);
  // Each product is floored by itself before the terms are added, so merging the terms into one
  // sum would change results. For a grey pair of 128 the U terms are 56, -38 and -19, giving 127,
  // where Rgb24ToYuy2 gives 128.
  auto term = [](int c, int k) { return Floor16(4 * c * k); };
  auto luma = [&](const u8* p) {
    return 16 + term(p[0], kSet.y[0]) + term(p[1], kSet.y[1]) + term(p[2], kSet.y[2]);
  };
  for (u32 k = 0; k < count / 2; ++k, s += 8, d += 4) {
    const int sb = s[0] + s[4], sg = s[1] + s[5], sr = s[2] + s[6];
    const int y0 = luma(s), y1 = luma(s + 4);
    const int u = 128 + term(sb, kSet.u[0]) + term(sg, kSet.u[1]) + term(sr, kSet.u[2]);
    const int v = 128 + term(sb, kSet.v[0]) + term(sg, kSet.v[1]) + term(sr, kSet.v[2]);
    d[0] = static_cast<u8>(y0);
    d[1] = static_cast<u8>(u);
    d[2] = static_cast<u8>(y1);
    d[3] = static_cast<u8>(v);
  }
}

// ---- YUV to RGB ----
struct YuvToRgbSet {
  // The sets are filled by position, and this order differs from that of R2Set, so factors cannot
  // be copied from one struct to the other as they stand. Values are fractions of 65536.
  int kY, rU, rV, gU, gV, bU, bV;
};
constexpr YuvToRgbSet kR1601{76309, 0, 104597, -25674, -53278, 132201, 0};
constexpr YuvToRgbSet kR1709{76608, 53, 117977, -14025, -35057, 139009, 140};

template <const YuvToRgbSet& kM, bool kRgbOrder>
void Yuv422ToRgb24(void* dstv, const void* srcv, u32 count) {  // R1, backward
  auto* d = static_cast<u8*>(dstv);
  const auto* s = static_cast<const u8*>(srcv);
  // Four source bytes become six, so pairs are taken from the end to let both rows share a start.
  // An odd last pixel is left unwritten.
  for (u32 k = count / 2; k-- > 0;) {
    const u8* p = s + 4 * k;
    const int y[2] = {p[0] - 16, p[2] - 16};
    const int u = p[1] - 128, v = p[3] - 128;
    u8 out[6];
    for (int j = 0; j < 2; ++j) {
      // The whole sum is formed first and then cut toward zero. Luma 235 with neutral chroma under
      // kR1601 gives 219 * 76309 / 65536 = 254; luma 236 gives 256, which Clamp holds at 255.
      const u8 r = Clamp((kM.kY * y[j] + kM.rU * u + kM.rV * v) / 65536);
      const u8 g = Clamp((kM.kY * y[j] + kM.gU * u + kM.gV * v) / 65536);
      const u8 b = Clamp((kM.kY * y[j] + kM.bU * u + kM.bV * v) / 65536);
      out[3 * j] = kRgbOrder ? r : b;
      out[3 * j + 1] = g;
      out[3 * j + 2] = kRgbOrder ? b : r;
    }
    std::memcpy(d + 6 * k, out, 6);
  }
}

struct R2Set {
  // Factors are fractions of 8192: the sample is multiplied by 8 and the product divided by 65536.
  // Blue comes first here, unlike in YuvToRgbSet.
  int kY, bU, bV, gU, gV, rU, rV;
};
constexpr R2Set kR2601{9538, 16525, 0, -3209, -6659, 0, 13074};
constexpr R2Set kR2709{9576, 17376, 17, -1753, -4382, 6, 14747};

template <const R2Set& kM, bool kChromaFirst, int kAlpha>
void Yuv422ToBgrxPairs(u8* d, const u8* s, u32 pairs) {
  // Adding 7 lifts the sample by seven eighths of a step before the floor, and it does so even for
  // a sample of 0. Y 16 with U and V 128 therefore gives ty 1, tb 1, tg -2 and tr 1, so the pixel
  // is B 2, G 0, R 2.
  auto t = [](int x, int k) { return Floor16((8 * x + 7) * k); };
  for (u32 k = 0; k < pairs; ++k, s += 4, d += 8) {
    int y0, y1, u, v;
    if (kChromaFirst) {
      u = s[0], y0 = s[1], v = s[2], y1 = s[3];
    } else {
      y0 = s[0], u = s[1], y1 = s[2], v = s[3];
    }
    u -= 128, v -= 128;
    // The chroma terms are shared by both pixels of the pair, so they are computed once and added
    // to each luma.
    const int tb = t(u, kM.bU) + t(v, kM.bV);
    const int tg = t(u, kM.gU) + t(v, kM.gV);
    const int tr = t(u, kM.rU) + t(v, kM.rV);
    const int ty[2] = {t(y0 - 16, kM.kY), t(y1 - 16, kM.kY)};
    for (int j = 0; j < 2; ++j) {
      u8* p = d + 4 * j;
      p[0] = Clamp(ty[j] + tb);
      p[1] = Clamp(ty[j] + tg);
      p[2] = Clamp(ty[j] + tr);
      // With kAlpha below 0 the fourth byte repeats green, while the block path stores 0 there.
      // Code that uses these rows must not rely on the pad byte.
      p[3] = kAlpha >= 0 ? static_cast<u8>(kAlpha) : p[1];
    }
  }
}

// The 16-pixel path of Rec. 601 YUY2 rows: halved factors on 16 x the
// sample, no rounding term, fourth byte 0 (255 for A8R8G8B8). Unaligned
// loads and stores, so no row has to start on a 16-byte boundary.
template <int kAlpha>
void Yuy2ToBgrxBlocks(u8* d, const u8* s, u32 blocks) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lumaMask = _mm_set1_epi16(0x00FF);
  const __m128i k16 = _mm_set1_epi16(16), k128 = _mm_set1_epi16(128);
  const __m128i kY = _mm_set1_epi16(4769), kBu = _mm_set1_epi16(8262), kGu = _mm_set1_epi16(-1604),
                kGv = _mm_set1_epi16(-3329), kRv = _mm_set1_epi16(6537);
  // The shift is done unsigned because 255 << 24 does not fit a signed int.
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(static_cast<u32>(kAlpha < 0 ? 0 : kAlpha) << 24));
  for (u32 blk = 0; blk < blocks; ++blk, s += 32, d += 64) {
    for (int half = 0; half < 2; ++half) {
      // 8 pixels: Y0 U Y1 V x 4
      const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * half));
      // The factor 16 gives the high-half multiply enough precision and still fits a signed 16-bit
      // lane: the extremes are 239 * 16 = 3824 for luma and -128 * 16 = -2048 for chroma.
      const __m128i y = _mm_slli_epi16(_mm_sub_epi16(_mm_and_si128(px, lumaMask), k16), 4);
      const __m128i c = _mm_srli_epi16(px, 8);  // U V U V U V U V
      // Spread every U and V over the two pixels of its pair.
      const __m128i cs = _mm_slli_epi16(_mm_sub_epi16(c, k128), 4);
      // Selector 0xA0 takes words 0, 0, 2, 2 of each half and 0xF5 takes 1, 1, 3, 3, so each pixel
      // lane gets the U or V of its own pair.
      const __m128i u2 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(cs, 0xA0), 0xA0);  // U U U U ..
      const __m128i v2 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(cs, 0xF5), 0xF5);  // V V V V ..
      // mulhi keeps the upper 16 bits of the product, a floor division by 65536. Luma 235 gives
      // 3504 * 4769 >> 16 = 254.
      const __m128i ty = _mm_mulhi_epi16(y, kY);
      const __m128i b = _mm_add_epi16(ty, _mm_mulhi_epi16(u2, kBu));
      const __m128i g = _mm_add_epi16(_mm_add_epi16(ty, _mm_mulhi_epi16(u2, kGu)), _mm_mulhi_epi16(v2, kGv));
      const __m128i r = _mm_add_epi16(ty, _mm_mulhi_epi16(v2, kRv));
      // The pack saturates signed words to 0 to 255 and so does the work of Clamp. The sums before
      // it must stay within a signed word, which the ranges above ensure.
      const __m128i b8 = _mm_packus_epi16(b, zero), g8 = _mm_packus_epi16(g, zero),
                    r8 = _mm_packus_epi16(r, zero);
      // Interleaving B with G and R with zero, then joining the words, gives B, G, R, 0 per pixel.
      // The zero byte is what lets alpha be added with a plain OR.
      const __m128i bg = _mm_unpacklo_epi8(b8, g8);
      const __m128i r0 = _mm_unpacklo_epi8(r8, zero);
      const __m128i lo = _mm_or_si128(_mm_unpacklo_epi16(bg, r0), alpha);
      const __m128i hi = _mm_or_si128(_mm_unpackhi_epi16(bg, r0), alpha);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32 * half), lo);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32 * half + 16), hi);
    }
  }
}

// kBlocks may be true just together with kR2601 and kChromaFirst false, because the block routine
// ignores both parameters and assumes those values.
template <const R2Set& kM, bool kChromaFirst, int kAlpha, bool kBlocks>
void Yuv422ToBgrx(void* dstv, const void* srcv, u32 count) {  // R2
  auto* d = static_cast<u8*>(dstv);
  const auto* s = static_cast<const u8*>(srcv);
  // The row is not split: it goes through the blocks as a whole or not at all. The two paths round
  // differently, so width affects values. White (Y 235, chroma 128) gives 254, 254, 254 in a row
  // of 16 pixels, but B 255, G 254, R 255 in a row of 18.
  if (kBlocks && count != 0 && count % 16 == 0) {
    Yuy2ToBgrxBlocks<kAlpha>(d, s, count / 16);
    return;
  }
  Yuv422ToBgrxPairs<kM, kChromaFirst, kAlpha>(d, s, count / 2);
}

template <u32 kDstStep, int kAlpha>
void Y444ToRgb(void* dstv, const void* srcv, u32 count) {  // R3
  auto* d = static_cast<u8*>(dstv);
  const auto* s = static_cast<const u8*>(srcv);
  auto one = [&](u32 i) {
    const int y = s[3 * i] - 16, u = s[3 * i + 1] - 128, v = s[3 * i + 2] - 128;
    const u8 r = Clamp((76309 * y + 104597 * v) / 65536);
    const u8 g = Clamp((76309 * y - 53278 * v - 25674 * u) / 65536);
    const u8 b = Clamp((76309 * y + 132201 * u) / 65536);
    u8* p = d + kDstStep * i;
    p[0] = b, p[1] = g, p[2] = r;
    if (kDstStep == 4 && kAlpha >= 0) p[3] = static_cast<u8>(kAlpha);
  };
  // Equal pixel sizes can go forward. Growing from 3 to 4 bytes goes backward so that a shared row
  // is not overwritten before it is read; one() loads all three samples before it stores.
  if (kDstStep == 3) {
    for (u32 i = 0; i < count; ++i) one(i);
  } else {
    for (u32 i = count; i-- > 0;) one(i);
  }
}

// ---- YUV repacking ----
void Yuv422To444(void* dstv, const void* srcv, u32 count) {  // V1
  auto* d = static_cast<u8*>(dstv);
  const auto* s = static_cast<const u8*>(srcv);
  for (u32 k = 0; k < count / 2; ++k, s += 4, d += 6) {
    // Both pixels get the pair's chroma unchanged, with no blending toward the next pair. An odd
    // last pixel is not written.
    d[0] = s[0], d[1] = s[1], d[2] = s[3];
    d[3] = s[2], d[4] = s[1], d[5] = s[3];
  }
}

// The same as Yuv422ToYa below, eight pairs at a time.
__attribute__((target("avx2"))) void Yuv422ToYaAvx2(u8* d, const u8* s, u32 pairs) {
  const __m256i chroma = _mm256_set1_epi32(0x0000FF00), luma1 = _mm256_set1_epi32(0x00FF0000);
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u)), low = _mm256_set1_epi32(0xFF);
  for (u32 k = 0; k < pairs; k += 8, s += 32, d += 64) {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    // In a loaded 32-bit pair Y0 is the lowest byte and V the highest. Shifting right by 24 brings
    // V to byte 0, U already sits in byte 1, and alpha fills byte 3; just byte 2, the luma,
    // differs between the two pixels.
    const __m256i common =
        _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi32(w, 24), _mm256_and_si256(w, chroma)), alpha);
    const __m256i p0 = _mm256_or_si256(common, _mm256_slli_epi32(_mm256_and_si256(w, low), 16));
    const __m256i p1 = _mm256_or_si256(common, _mm256_and_si256(w, luma1));
    // The unpacks work within each 128-bit half: pairs 0-1 and 4-5, then
    // 2-3 and 6-7.
    const __m256i a = _mm256_unpacklo_epi32(p0, p1), b = _mm256_unpackhi_epi32(p0, p1);
    // Selector 0x20 joins the low halves, pairs 0 to 3, and 0x31 the high halves, pairs 4 to 7,
    // which restores the row's order.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_permute2x128_si256(a, b, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32), _mm256_permute2x128_si256(a, b, 0x31));
  }
}

void Yuv422ToYa(void* dstv, const void* srcv, u32 count) {  // V2
  auto* d = static_cast<u8*>(dstv);
  const auto* s = static_cast<const u8*>(srcv);
  u32 k = 0;
  // Being static, the processor is queried on the first call and the answer is kept for later
  // rows.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) {
    // Rounds down to whole groups of eight pairs. For 30 pixels there are 15 pairs: 8 go through
    // AVX2, 4 through the next loop and 3 through the last one. k counts pairs throughout, so s
    // moves 4 bytes and d 8 bytes per pair.
    k = count / 2 / 8 * 8;
    Yuv422ToYaAvx2(d, s, k);
    s += 4 * k, d += 8 * k;
  }
  // Four pairs at a time: each 32-bit pair Y0 U Y1 V gives V U Y0 255 and
  // V U Y1 255.
  const __m128i chroma = _mm_set1_epi32(0x0000FF00), luma1 = _mm_set1_epi32(0x00FF0000);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u)), low = _mm_set1_epi32(0xFF);
  for (; k + 4 <= count / 2; k += 4, s += 16, d += 32) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i common = _mm_or_si128(_mm_or_si128(_mm_srli_epi32(w, 24), _mm_and_si128(w, chroma)), alpha);
    const __m128i p0 = _mm_or_si128(common, _mm_slli_epi32(_mm_and_si128(w, low), 16));
    const __m128i p1 = _mm_or_si128(common, _mm_and_si128(w, luma1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi32(p0, p1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_unpackhi_epi32(p0, p1));
  }
  for (; k < count / 2; ++k, s += 4, d += 8) {
    d[0] = s[3], d[1] = s[1], d[2] = s[0], d[3] = 255;
    d[4] = s[3], d[5] = s[1], d[6] = s[2], d[7] = 255;
  }
}

// Y, U, V pixels to the 4:4:4 luma-chroma-alpha texels the video pictures
// upload (V, U, Y, 255 in memory: red luma, green Cb, blue Cr).
void Yuv444ToYa(void* dstv, const void* srcv, u32 count) {
  auto* d = static_cast<u8*>(dstv);
  const auto* s = static_cast<const u8*>(srcv);
  for (u32 i = 0; i < count; ++i, s += 3, d += 4) {
    const u8 y = s[0], u = s[1], v = s[2];
    d[0] = v, d[1] = u, d[2] = y, d[3] = 255;
  }
}

void SwapPairs(void* dstv, const void* srcv, u32 count) {  // V3
  auto* d = static_cast<u8*>(dstv);
  const auto* s = static_cast<const u8*>(srcv);
  u32 i = 0;
  for (; i + 8 <= count; i += 8, s += 16, d += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    // Shifting 16-bit lanes both ways and joining them swaps the two bytes of each pixel. This
    // turns luma-first 4:2:2 into chroma-first and back again, so one function serves both
    // directions.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)));
  }
  // The remainder goes in whole pairs, and an odd last pixel is not written. Four locals are
  // loaded first so that the swap also works in place.
  for (; i + 2 <= count; i += 2, s += 4, d += 4) {
    const u8 a = s[0], b = s[1], c = s[2], e = s[3];
    d[0] = b, d[1] = a, d[2] = e, d[3] = c;
  }
}

void Y444To422(void* dstv, const void* srcv, u32 count) {  // V4
  auto* d = static_cast<u8*>(dstv);
  const auto* s = static_cast<const u8*>(srcv);
  for (u32 k = 0; k < count / 2; ++k, s += 6, d += 4) {
    // All six bytes are read before the first store: in a shared row, writing y1 to d[2] would
    // destroy v0, which the chroma mean still needs.
    const u8 y0 = s[0], u0 = s[1], v0 = s[2], y1 = s[3], u1 = s[4], v1 = s[5];
    d[0] = y0;
    // The sum is formed as an int, so 255 + 255 does not overflow, and the mean is rounded down.
    d[1] = static_cast<u8>((u0 + u1) >> 1);
    d[2] = y1;
    d[3] = static_cast<u8>((v0 + v1) >> 1);
  }
}

// ---- ink ----
template <bool kInverted, u32 kDstStep>
void InkToRgb(void* dstv, const void* srcv, u32 count) {  // K1, K2
  auto* d = static_cast<u8*>(dstv);
  const auto* s = static_cast<const u8*>(srcv);
  for (u32 i = 0; i < count; ++i, s += 4, d += kDstStep) {
    const int c = s[0], m = s[1], y = s[2], k = s[3];
    int r, g, b;
    if (kInverted) {
      // Here 255 means no ink, so the samples multiply directly. C 155 with K 200 gives 155 * 200
      // / 255 = 121, the same as C 100 with K 55 in the other branch.
      r = c * k / 255, g = m * k / 255, b = y * k / 255;
    } else {
      r = (255 - c) * (255 - k) / 255, g = (255 - m) * (255 - k) / 255, b = (255 - y) * (255 - k) / 255;
    }
    d[0] = static_cast<u8>(b), d[1] = static_cast<u8>(g), d[2] = static_cast<u8>(r);
    if (kDstStep == 4) d[3] = 255;
  }
}

// ---- planar interleavers ----
void Interleave420(void* dstv, const PlanarRow* src, u32 count) {  // I1
  auto* d = static_cast<u8*>(dstv);
  for (u32 i = 0; i < count / 2; ++i, d += 4) {
    d[0] = src->y[2 * i], d[1] = src->u[i], d[2] = src->y[2 * i + 1], d[3] = src->v[i];
  }
}

// I2: every other chroma sample. An odd last pixel gets its luma and U, the
// two bytes that belong to it, so nothing is read or written past the row.
void Interleave444(void* dstv, const PlanarRow* src, u32 count) {
  auto* d = static_cast<u8*>(dstv);
  u32 i = 0;
  for (; i < count / 2; ++i, d += 4) {
    // U and V both come from the pair's first pixel; the second pixel's chroma is dropped, not
    // averaged.
    d[0] = src->y[2 * i], d[1] = src->u[2 * i], d[2] = src->y[2 * i + 1], d[3] = src->v[2 * i];
  }
  if (count & 1) d[0] = src->y[2 * i], d[1] = src->u[2 * i];
}

// I3: one chroma pair per four pixels. The blocks repeat a group's chroma in
// its second pair; the single groups after them take the mean with the next
// group. A last group shorter than four pixels is cut at the row's end.
void Interleave411(void* dstv, const PlanarRow* src, u32 count) {
  auto* d = static_cast<u8*>(dstv);
  // Rounded up, so a partial last group still takes a chroma sample from each plane: 10 pixels
  // need 3.
  const u32 groups = (count + 3) / 4;
  // The block size changes the result, not just the speed, because it decides where repeated
  // chroma ends and averaged chroma begins. With 48 pixels, aligned rows repeat chroma in 8 groups
  // and other rows in 12.
  const u32 block = (qd::CpuFeatures::sse2 && (reinterpret_cast<std::uintptr_t>(src->y) & 15) == 0 &&
                     (reinterpret_cast<std::uintptr_t>(dstv) & 15) == 0)
                        ? 32
                        : 16;
  const u32 blockGroups = (count / block) * (block / 4);
  for (u32 j = 0; j < groups; ++j) {
    const u8 u = src->u[j], v = src->v[j];
    u8 u2 = u, v2 = v;
    // The test on j + 1 keeps the last group from reading a chroma sample beyond the row; that
    // group repeats its own.
    if (j >= blockGroups && j + 1 < groups) {
      u2 = static_cast<u8>((u + src->u[j + 1]) >> 1);
      v2 = static_cast<u8>((v + src->v[j + 1]) >> 1);
    }
    const u32 first = 4 * j;
    const u32 pixels = std::min<u32>(4, count - first);
    // Indexed by pixel within the group: even pixels carry U and odd ones V, which matches the Y0
    // U Y1 V layout. A group cut short simply uses the first entries.
    const u8 chroma[4] = {u, v, u2, v2};
    for (u32 p = 0; p < pixels; ++p) {
      d[2 * (first + p)] = src->y[first + p];
      d[2 * (first + p) + 1] = chroma[p];
    }
  }
}

// The source code comes first here, whereas GetRowConverter takes the destination first.
struct ConverterRow {
  u32 src;
  u32 dst;
  RowConverter fn;
};

// Pairs with two different codes are listed in one direction. 21 to 22 is a plain copy because the
// fourth byte becomes padding, but 22 to 21 belongs in kConversionTable, as that byte must be set
// to 255.
constexpr ConverterRow kCopyTable[] = {
    {28, 28, CopyRow<1>},
    {27, 27, CopyRow<1>},
    {41, 41, CopyRow<1>},
    {50, 50, CopyRow<1>},
    {52, 52, CopyRow<1>},
    {81, 81, CopyRow<2>},
    {51, 51, CopyRow<2>},
    {23, 23, CopyRow<2>},
    {24, 24, CopyRow<2>},
    {25, 25, CopyRow<2>},
    {25, 24, CopyRow<2>},
    {26, 26, CopyRow<2>},
    {30, 30, CopyRow<2>},
    {26, 30, CopyRow<2>},
    {fmt::YUY2, fmt::YUY2, CopyRow<2>},
    {fmt::U709, fmt::U709, CopyRow<2>},
    {fmt::UYVY, fmt::UYVY, CopyRow<2>},
    {fmt::YVYU, fmt::YVYU, CopyRow<2>},
    {fmt::PBPR, fmt::PBPR, CopyRow<2>},
    {20, 20, CopyRow<3>},
    {fmt::BGR8, fmt::BGR8, CopyRow<3>},
    {fmt::Y444, fmt::Y444, CopyRow<3>},
    {fmt::Y709, fmt::Y709, CopyRow<3>},
    {fmt::YA14, fmt::YA14, CopyRow<4>},
    {fmt::YA94, fmt::YA94, CopyRow<4>},
    {21, 21, CopyRow<4>},
    {32, 32, CopyRow<4>},
    {21, 22, CopyRow<4>},
    {31, 31, CopyRow<4>},
    {22, 22, CopyRow<4>},
    {36, 36, CopyRow<8>},
};

// Searched from the top after kCopyTable, so the first match wins. Template arguments must fit the
// byte order of both codes: 20 and BGR8 use the same functions with blue and red offsets
// exchanged.
constexpr ConverterRow kConversionTable[] = {
    // 20 (B, G, R)
    {20, fmt::BGR8, SwapRB24},
    {20, 22, Widen3To4<-1, false>},
    {20, 21, Widen3To4<255, false>},
    {20, 23, To565<3, 0, 1, 2>},
    {20, 26, To4444From24<0, 1, 2>},
    {20, fmt::YUY2, Rgb24ToYuy2},
    {20, fmt::Y444, BgrToY444<3>},
    {20, fmt::YA14, BgrToYa<3, false>},
    {20, 36, ToRgba64<3, 2, 1, 0, -1>},
    {20, fmt::BGR2, ToRgb48<3, 2, 1, 0>},
    // BGR8 (R, G, B)
    {fmt::BGR8, 20, SwapRB24},
    {fmt::BGR8, 22, Widen3To4<-1, true>},
    {fmt::BGR8, 21, Widen3To4<255, true>},
    {fmt::BGR8, 26, To4444From24<2, 1, 0>},
    {fmt::BGR8, 23, To565<3, 2, 1, 0>},
    {fmt::BGR8, 36, ToRgba64<3, 0, 1, 2, -1>},
    {fmt::BGR8, fmt::BGR2, ToRgb48<3, 0, 1, 2>},
    // 21 (B, G, R, A)
    {21, 23, To565<4, 0, 1, 2>},
    {21, 26, A8R8G8B8To4444},
    {21, 20, Narrow4To3<false>},
    {21, fmt::BGR8, Narrow4To3<true>},
    {21, fmt::YUY2, Bgrx32To422<kRgbToYuv601>},
    {21, fmt::U709, Bgrx32To422<kRgbToYuv709>},
    {21, fmt::Y444, BgrToY444<4>},
    {21, fmt::YA14, BgrToYa<4, true>},
    {21, 32, SwapRB32},
    {21, 36, ToRgba64<4, 2, 1, 0, 3>},
    {21, fmt::BGR2, ToRgb48<4, 2, 1, 0>},
    // 22 (B, G, R, pad)
    {22, 23, To565<4, 0, 1, 2>},
    {22, fmt::YUY2, Bgrx32To422<kRgbToYuv601>},
    {22, fmt::U709, Bgrx32To422<kRgbToYuv709>},
    {22, fmt::Y444, BgrToY444<4>},
    {22, fmt::YA14, BgrToYa<4, false>},
    {22, fmt::BGR2, ToRgb48<4, 2, 1, 0>},
    {22, 21, OpaqueAlpha32},
    {22, 20, Narrow4To3<false>},
    {22, fmt::BGR8, Narrow4To3<true>},
    // 32 (R, G, B, A)
    {32, 36, ToRgba64<4, 0, 1, 2, 3>},
    {32, fmt::BGR2, ToRgb48<4, 0, 1, 2>},
    {32, 21, SwapRB32},
    {32, 20, Narrow4To3<true>},
    {32, fmt::BGR8, Narrow4To3<false>},
    {32, 23, To565<4, 2, 1, 0>},
    // 33 (R, G, B, pad)
    {33, 23, To565<4, 2, 1, 0>},
    {23, 20, R5G6B5To24},
    {24, 20, X1R5G5B5To24},
    // L8
    {50, 20, GreyToRgb<1, 3, -1>},
    {50, fmt::BGR8, GreyToRgb<1, 3, -1>},
    {50, 22, GreyToRgb<1, 4, -1>},
    {50, 21, GreyToRgb<1, 4, 255>},
    {50, fmt::YUY2, L8To422<false>},
    {50, fmt::U709, L8To422<false>},
    {50, fmt::UYVY, L8To422<true>},
    {50, fmt::Y444, L8ToY444},
    // L16
    {81, 20, GreyToRgb<2, 3, -1>},
    {81, fmt::BGR8, GreyToRgb<2, 3, -1>},
    {81, 22, GreyToRgb<2, 4, -1>},
    {81, 21, GreyToRgb<2, 4, 255>},
    {81, fmt::YUY2, L16To422<false>},
    {81, fmt::U709, L16To422<false>},
    {81, fmt::UYVY, L16To422<true>},
    {81, fmt::Y444, L16ToY444},
    // A8L8
    {51, 50, FromA8L8<G6To::L8>},
    {51, 81, FromA8L8<G6To::L16>},
    {51, 21, FromA8L8<G6To::Grey32>},
    {51, 22, FromA8L8<G6To::Grey32>},
    {51, 32, FromA8L8<G6To::Grey32>},
    {51, 33, FromA8L8<G6To::Grey32>},
    {51, fmt::BGR8, FromA8L8<G6To::Grey24>},
    {51, 20, FromA8L8<G6To::Grey24>},
    {51, 36, FromA8L8<G6To::Rgba64>},
    // AL16
    {fmt::AL16, 21, FromAL16<G7To::Argb>},
    {fmt::AL16, 20, FromAL16<G7To::Grey24>},
    {fmt::AL16, 51, FromAL16<G7To::A8L8>},
    // 16-bit channels
    {36, 21, FromWideRgb<8, 4, 2, 1, 0, 3>},
    {36, 32, FromWideRgb<8, 4, 0, 1, 2, 3>},
    {36, 20, FromWideRgb<8, 3, 2, 1, 0, -1>},
    {36, fmt::BGR8, FromWideRgb<8, 3, 0, 1, 2, -1>},
    {36, fmt::BGR2, Rgba64ToRgb48},
    {fmt::BGR2, 36, Rgb48ToRgba64},
    {fmt::BGR2, 20, FromWideRgb<6, 3, 2, 1, 0, -1>},
    {fmt::BGR2, fmt::BGR8, FromWideRgb<6, 3, 0, 1, 2, -1>},
    // ink
    {fmt::CMYK, 20, InkToRgb<false, 3>},
    {fmt::CMYK, 21, InkToRgb<false, 4>},
    {fmt::CMYB, 20, InkToRgb<true, 3>},
    {fmt::CMYB, 21, InkToRgb<true, 4>},
    // YUY2
    {fmt::YUY2, 20, Yuv422ToRgb24<kR1601, false>},
    {fmt::YUY2, fmt::BGR8, Yuv422ToRgb24<kR1601, true>},
    {fmt::YUY2, 22, Yuv422ToBgrx<kR2601, false, -1, true>},
    {fmt::YUY2, 21, Yuv422ToBgrx<kR2601, false, 255, true>},
    {fmt::YUY2, fmt::Y444, Yuv422To444},
    {fmt::YUY2, fmt::YA14, Yuv422ToYa},
    {fmt::YUY2, fmt::UYVY, SwapPairs},
    // U709
    {fmt::U709, 20, Yuv422ToRgb24<kR1709, false>},
    {fmt::U709, fmt::BGR8, Yuv422ToRgb24<kR1709, true>},
    {fmt::U709, 22, Yuv422ToBgrx<kR2709, false, -1, false>},
    {fmt::U709, 21, Yuv422ToBgrx<kR2709, false, 255, false>},
    {fmt::U709, fmt::Y709, Yuv422To444},
    {fmt::U709, fmt::YA94, Yuv422ToYa},
    {fmt::U709, fmt::UYV7, SwapPairs},
    // uyvy
    {fmt::UYVY, 22, Yuv422ToBgrx<kR2601, true, -1, false>},
    {fmt::UYVY, 21, Yuv422ToBgrx<kR2601, true, 255, false>},
    {fmt::UYVY, fmt::YUY2, SwapPairs},
    {fmt::UYV7, fmt::U709, SwapPairs},
    // Y444
    {fmt::Y444, 20, Y444ToRgb<3, -1>},
    {fmt::Y444, 21, Y444ToRgb<4, 255>},
    {fmt::Y444, 22, Y444ToRgb<4, -1>},
    {fmt::Y444, fmt::YUY2, Y444To422},
    {fmt::Y444, fmt::YA14, Yuv444ToYa},
    {fmt::Y709, fmt::YA94, Yuv444ToYa},
};

// packed must be the 4:2:2 layout that interleaver writes, since the converter chosen afterwards
// reads the row in that format.
struct PlanarRowInfo {
  u32 code;
  u32 packed;
  RowInterleaver interleaver;
};

constexpr PlanarRowInfo kPlanarTable[] = {
    {fmt::YV12, fmt::YUY2, Interleave420}, {fmt::YV16, fmt::YUY2, Interleave420},
    {fmt::QD40, fmt::YUY2, Interleave420}, {fmt::QD42, fmt::YUY2, Interleave420},
    {fmt::QD50, fmt::U709, Interleave420}, {fmt::QD52, fmt::U709, Interleave420},
    {fmt::QD44, fmt::YUY2, Interleave444}, {fmt::QD54, fmt::U709, Interleave444},
    {fmt::QD41, fmt::YUY2, Interleave411}, {fmt::QD51, fmt::U709, Interleave411},
};

}  // namespace

// Tells the caller which format the temporary row has when the source is planar. Any other code,
// known or not, comes back unchanged.
std::uint32_t PackedIntermediate(std::uint32_t code) {
  for (const PlanarRowInfo& p : kPlanarTable)
    if (p.code == code) return p.packed;
  return code;
}

RowConverter GetRowConverter(std::uint32_t dst, std::uint32_t src, std::uint32_t* flags,
                             RowInterleaver* interleaver) {
  u32 f = 0;
  for (const PlanarRowInfo& p : kPlanarTable) {
    if (p.code != src) continue;
    f = kRowPlanarSource;
    // A planar source cannot be converted by a row function alone. Without a place to return the
    // interleaver the search stops here, and the planar flag tells the caller why the result is
    // null.
    if (interleaver == nullptr) {
      if (flags) *flags = f;
      return nullptr;
    }
    *interleaver = p.interleaver;
    // From here on the search is for the packed format. YV12 to YUY2 thus ends at the plain YUY2
    // copy, with both the planar and the copy flag set.
    src = p.packed;
    break;
  }
  // Clearing it for a packed source lets the caller test the pointer instead of comparing format
  // codes.
  if (f == 0 && interleaver != nullptr) *interleaver = nullptr;

  for (const ConverterRow& row : kCopyTable) {
    if (row.src == src && row.dst == dst) {
      if (flags) *flags = (f & kRowPlanarSource) | kRowCopy;
      return row.fn;
    }
  }
  for (const ConverterRow& row : kConversionTable) {
    if (row.src == src && row.dst == dst) {
      // Just a strictly larger pixel counts as widening. Equal sizes, such as 21 to 32, are
      // reported as narrowing.
      if (flags) *flags = RowBytesPerPixel(dst) > RowBytesPerPixel(src) ? kRowWidening : kRowNarrowing;
      return row.fn;
    }
  }
  if (flags) *flags = f & kRowPlanarSource;
  return nullptr;
}

namespace rows {
// These named entry points reach fixed conversions without a table search. Each calls the same
// instantiation that the table holds for its pair, so the arguments here and in kConversionTable
// have to be changed together or the two routes will give different pixels.
void Yuy2ToX8R8G8B8(void* dst, const void* src, std::uint32_t count) {
  Yuv422ToBgrx<kR2601, false, -1, true>(dst, src, count);
}
void U709ToX8R8G8B8(void* dst, const void* src, std::uint32_t count) {
  Yuv422ToBgrx<kR2709, false, -1, false>(dst, src, count);
}
void UyvyToX8R8G8B8(void* dst, const void* src, std::uint32_t count) {
  Yuv422ToBgrx<kR2601, true, -1, false>(dst, src, count);
}
// Serves both directions between YUY2 and UYVY, since swapping twice restores the row.
void SwapBytePairs(void* dst, const void* src, std::uint32_t count) { SwapPairs(dst, src, count); }
void SwapRedBlue24(void* dst, const void* src, std::uint32_t count) { SwapRB24(dst, src, count); }
void R8G8B8ToYuy2(void* dst, const void* src, std::uint32_t count) { Rgb24ToYuy2(dst, src, count); }
void R8G8B8ToX8R8G8B8(void* dst, const void* src, std::uint32_t count) {
  Widen3To4<-1, false>(dst, src, count);
}
void X8R8G8B8ToYuy2(void* dst, const void* src, std::uint32_t count) {
  Bgrx32To422<kRgbToYuv601>(dst, src, count);
}
void L8ToYuy2(void* dst, const void* src, std::uint32_t count) { L8To422<false>(dst, src, count); }
// The fourth byte of each pixel is not written, so a caller that needs a defined value there has
// to set it beforehand.
void L8ToX8R8G8B8(void* dst, const void* src, std::uint32_t count) { GreyToRgb<1, 4, -1>(dst, src, count); }
}  // namespace rows

}  // namespace qd::bitmap
