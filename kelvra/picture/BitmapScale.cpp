/*
 * Resizes a bitmap in place by building each new picture in a fresh block and swapping it in.
 * ScaleTo first has Enlarge grow the axes that are too small, then shrinks in two stages:
 * ResampleArea takes off the fractional part of the ratio and BoxAverage divides by the whole
 * factors left. LayoutFor tells both directions where a format's channels lie, so the filters deal
 * only in single-byte samples. Each stage reads the bitmap through a View and ends in Adopt, which
 * replaces the pixels that view points to.
 */
#include "picture/BitmapScale.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "picture/PixelFormat.h"

namespace qd::bitmap {

namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;

// One channel of a row: its first byte, the bytes between its samples, and
// whether it has one sample per pair of pixels (4:2:2 chroma).
struct Channel {
  u32 offset;
  u32 step;
  bool perPair;
};

struct Layout {
  Channel channels[4];
  int count = 0;
  bool pairs = false;  // 4:2:2: widths are kept even
};

enum Step { kEnlarge, kShrink };

// The answer depends on the direction: X8B8G8R8 is filtered only when enlarging, R8G8B8 only when
// shrinking. On false `out` is left unfilled, so the result must be tested before the layout is
// used.
bool LayoutFor(u32 code, Step step, Layout& out) {
  auto perByte = [&](u32 bytes) {
    out.count = static_cast<int>(bytes);
    for (u32 c = 0; c < bytes; ++c) out.channels[c] = {c, bytes, false};
    return true;
  };
  // Four bytes hold two pixels, so luma repeats every 2 bytes and each chroma every 4. In YUY2,
  // pixel 3 has its luma at 0 + 3 x 2 = 6 and its pair, number 1, has U at 1 + 4 = 5.
  auto yuv = [&](u32 luma, u32 u, u32 v) {
    out.count = 3;
    out.pairs = true;
    out.channels[0] = {luma, 2, false};
    out.channels[1] = {u, 4, true};
    out.channels[2] = {v, 4, true};
    return true;
  };
  switch (code) {
    case fmt::A8:
    case fmt::L8:
      return perByte(1);
    case fmt::A8R8G8B8:
    case fmt::X8R8G8B8:
    case fmt::A8B8G8R8:
      return perByte(4);
    case fmt::X8B8G8R8:
    case 62:
      return step == kEnlarge && perByte(4);
    case fmt::R8G8B8:
    case fmt::BGR8:
    case fmt::Y444:
      return step == kShrink && perByte(3);
    case fmt::YUY2:
    case fmt::U709:
      return yuv(0, 1, 3);
    case fmt::PBPR:
    case fmt::YVYU:
      return step == kShrink && yuv(0, 1, 3);
    case fmt::UYVY:
      return yuv(1, 0, 2);
    default:
      return false;
  }
}

u32 Stride(u32 bytesPerPixel, u32 width) { return (bytesPerPixel * width + 15) & ~15u; }

// A new picture of the given size and format, its stride a multiple of 16.
struct Picture {
  u32 width = 0, height = 0, stride = 0;
  u8* pixels = nullptr;
  u8* Row(u32 y) const { return pixels + static_cast<std::size_t>(y) * stride; }
};

Picture View(const bitmap_t& b) { return {b.width, b.height, static_cast<u32>(b.rowBytes[0]), b.planes[0]}; }

u32 Samples(const Channel& c, u32 width) { return c.perPair ? width / 2 : width; }

// Linear interpolation of n samples to m (m > n), the ends copied.
void Interpolate(const u8* in, u32 inStep, u32 n, u8* out, u32 outStep, u32 m) {
  if (n == 0 || m == 0) return;
  // Enlarge's vertical pass reads and writes the same column of one block; without this copy it
  // would overwrite samples still to be read.
  std::vector<u8> copy(n);
  for (u32 i = 0; i < n; ++i) copy[i] = in[static_cast<std::size_t>(i) * inStep];
  // The source step in 16.16 fixed point. From 2 samples to 4 it is 32768: output 1 lands at 0.5
  // and becomes the mean of both, output 2 lands exactly on sample 1, and outputs 0 and 3 are the
  // copied ends.
  const std::uint64_t step = (static_cast<std::uint64_t>(n) << 16) / m;
  out[0] = copy[0];
  out[static_cast<std::size_t>(m - 1) * outStep] = copy[n - 1];
  for (u32 x = m - 1; x-- > 1;) {
    const std::uint64_t p = x * step;
    const u32 i = static_cast<u32>(p >> 16), f = static_cast<u32>(p & 0xFFFF);
    const u32 a = copy[std::min(i, n - 1)], b = copy[std::min(i + 1, n - 1)];
    out[static_cast<std::size_t>(x) * outStep] = static_cast<u8>((a * (65536 - f) + b * f) >> 16);
  }
}

// Footprint of output sample j in 1/256 weights over the input samples.
struct Footprint {
  u32 index[3];
  u32 weight[3];
  int count = 0;
  u32 total = 0;
};

// Positions are 16.16. From 3 samples to 2 the step is 98304 (1.5): output 0 takes sample 0 at 256
// and sample 1 at 128, output 1 takes sample 1 at 128 and sample 2 at 256. A step below 2 touches
// at most three samples, which is why three entries are enough.
Footprint FootprintOf(u32 j, u32 step, u32 n) {
  Footprint f;
  const std::uint64_t start = static_cast<std::uint64_t>(j) * step;
  const std::uint64_t end = start + step;
  const u32 first = static_cast<u32>(start >> 16), last = static_cast<u32>(end >> 16);
  for (u32 i = first; i <= last && f.count < 3; ++i) {
    u32 w = 256;
    if (i == first) w = 256 - static_cast<u32>((start & 0xFFFF) >> 8);
    if (i == last) w = static_cast<u32>((end & 0xFFFF) >> 8) - (i == first ? 256 - w : 0);
    if (w == 0 || i >= n) continue;
    f.index[f.count] = i;
    f.weight[f.count] = w;
    ++f.count;
    f.total += w;
  }
  return f;
}

Picture Allocate(u32 bytesPerPixel, u32 width, u32 height) {
  Picture p{width, height, Stride(bytesPerPixel, width), nullptr};
  p.pixels = static_cast<u8*>(AlignedAlloc(static_cast<std::size_t>(p.stride) * std::max(height, 1u)));
  if (p.pixels) std::memset(p.pixels, 0, static_cast<std::size_t>(p.stride) * height);
  return p;
}

// Flags are saved before Free and written back after Attach, so the row-order bit survives while
// kNotOwned ends up clear and the bitmap owns the new block. Call it last in a stage, because
// earlier views of the bitmap are stale afterwards.
void Adopt(bitmap_t& b, const Picture& p) {
  const std::uint16_t keep = static_cast<std::uint16_t>(b.flags & ~bitmap_t::kNotOwned);
  b.Free();
  b.width = p.width;
  b.height = p.height;
  b.rowBytes[0] = static_cast<std::int32_t>(p.stride);
  b.Attach(p.pixels, true, p.height);
  b.flags = keep;
}

void Enlarge(bitmap_t& b, u32 w2, u32 h2) {
  const u32 bpp = b.bytesPerPixel;
  const Picture src = View(b);
  // Neither axis shrinks here: 100x100 asked to become 200x50 grows to 200x100, and ScaleTo halves
  // the height afterwards.
  Picture dst = Allocate(bpp, std::max(src.width, w2), std::max(src.height, h2));
  if (!dst.pixels) return;
  Layout layout;
  const bool handled = LayoutFor(b.fourcc, kEnlarge, layout);
  for (u32 y = 0; y < src.height; ++y)
    std::memcpy(dst.Row(y), src.Row(y), static_cast<std::size_t>(bpp) * src.width);
  if (handled) {
    if (dst.width > src.width) {
      for (u32 y = 0; y < src.height; ++y) {
        for (int c = 0; c < layout.count; ++c) {
          const Channel& ch = layout.channels[c];
          Interpolate(src.Row(y) + ch.offset, ch.step, Samples(ch, src.width), dst.Row(y) + ch.offset,
                      ch.step, Samples(ch, dst.width));
        }
      }
    }
    // Runs after the width pass because it stretches the finished rows in dst. Going byte column
    // by byte column suits 4:2:2 too, since an offset means the same channel on every row.
    if (dst.height > src.height) {
      const u32 rowBytes = bpp * dst.width;
      for (u32 x = 0; x < rowBytes; ++x)
        Interpolate(dst.Row(0) + x, dst.stride, src.height, dst.Row(0) + x, dst.stride, dst.height);
    }
  }
  Adopt(b, dst);
}

// Area average of (width, height) down to (w2, h2), both ratios in [1, 2).
void ResampleArea(bitmap_t& b, const Layout& layout, u32 w2, u32 h2) {
  const Picture src = View(b);
  Picture dst = Allocate(b.bytesPerPixel, w2, h2);
  if (!dst.pixels) return;
  // The columns' footprints are the same on every row: worked out once per channel.
  std::vector<std::vector<Footprint>> columns(static_cast<std::size_t>(layout.count));
  for (int c = 0; c < layout.count; ++c) {
    const Channel& ch = layout.channels[c];
    const u32 n = Samples(ch, src.width), n2 = Samples(ch, w2);
    if (n2 == 0) continue;
    const u32 sx = (n << 16) / n2;
    columns[static_cast<std::size_t>(c)].reserve(n2);
    for (u32 x = 0; x < n2; ++x) columns[static_cast<std::size_t>(c)].push_back(FootprintOf(x, sx, n));
  }
  const u32 sy = (src.height << 16) / h2;
  for (u32 y = 0; y < h2; ++y) {
    const Footprint fy = FootprintOf(y, sy, src.height);
    for (int c = 0; c < layout.count; ++c) {
      const Channel& ch = layout.channels[c];
      const std::vector<Footprint>& footprints = columns[static_cast<std::size_t>(c)];
      for (u32 x = 0; x < footprints.size(); ++x) {
        const Footprint& fx = footprints[x];
        std::uint64_t sum = 0;
        for (int a = 0; a < fy.count; ++a)
          for (int k = 0; k < fx.count; ++k)
            sum += static_cast<std::uint64_t>(fy.weight[a]) * fx.weight[k] *
                   src.Row(fy.index[a])[ch.offset + fx.index[k] * ch.step];
        const std::uint64_t total = static_cast<std::uint64_t>(fy.total) * fx.total;
        dst.Row(y)[ch.offset + x * ch.step] = static_cast<u8>(total ? sum / total : 0);
      }
    }
  }
  Adopt(b, dst);
}

void BoxAverage(bitmap_t& b, const Layout& layout, u32 fx, u32 fy) {
  const Picture src = View(b);
  const u32 w2 = src.width / fx, h2 = src.height / fy;
  Picture dst = Allocate(b.bytesPerPixel, w2, h2);
  if (!dst.pixels) return;
  // A 16.16 reciprocal stands in for dividing each sum, and the 32768 added below rounds to
  // nearest. A 2x2 box gives 16384, so a sum of 10 (mean 2.5) becomes 196608 >> 16 = 3.
  const u32 factor = 65536 / (fx * fy);
  for (u32 y = 0; y < h2; ++y) {
    for (int c = 0; c < layout.count; ++c) {
      const Channel& ch = layout.channels[c];
      const u32 n2 = Samples(ch, w2);
      for (u32 x = 0; x < n2; ++x) {
        u32 sum = 0;
        for (u32 j = 0; j < fy; ++j)
          for (u32 i = 0; i < fx; ++i) sum += src.Row(y * fy + j)[ch.offset + (x * fx + i) * ch.step];
        dst.Row(y)[ch.offset + x * ch.step] = static_cast<u8>((sum * factor + 32768) >> 16);
      }
    }
  }
  Adopt(b, dst);
}

}  // namespace

bitmap_t& ScaleTo(bitmap_t& b, std::uint32_t w2, std::uint32_t h2) {
  if (w2 == 0 || h2 == 0) return b;
  Layout probe;
  // 4:2:2 needs whole pairs, so a width of 5 becomes 4 and 1 becomes 2. The kShrink table is asked
  // because it knows all the paired formats, kEnlarge only some.
  if (LayoutFor(b.fourcc, kShrink, probe) && probe.pairs) w2 = std::max(2u, w2 & ~1u);
  if (!b.HasPixels() || b.bytesPerPixel == 0) {
    b.width = w2;
    b.height = h2;
    return b;
  }
  if (w2 > b.width || h2 > b.height) Enlarge(b, w2, h2);
  if (b.width == w2 && b.height == h2) return b;

  Layout layout;
  const bool handled = LayoutFor(b.fourcc, kShrink, layout);
  // From 1000 to 300 the factor is 3: the area pass goes to 900, then the box averages threes.
  // Rounding down keeps the area ratio below 2, as Footprint requires. An exact multiple such as
  // 640 to 320 skips the area pass.
  const u32 fx = b.width / w2, fy = b.height / h2;
  if (!handled) {
    // The rows stay as they are; the picture just shows less of them.
    b.width = w2;
    b.height = h2;
    return b;
  }
  if (b.width != fx * w2 || b.height != fy * h2) ResampleArea(b, layout, fx * w2, fy * h2);
  if (fx >= 2 || fy >= 2) BoxAverage(b, layout, fx, fy);
  return b;
}

}  // namespace qd::bitmap
