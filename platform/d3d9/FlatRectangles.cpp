#include "d3d9/FlatRectangles.h"

#include <immintrin.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "d3d9/TestHooks.h"

namespace d3d9::raster {
namespace {

constexpr std::int64_t kSub = 256;  // positions are snapped to 1/256 pixel

std::int64_t CeilSub(std::int64_t v) {
  const std::int64_t q = v / kSub;
  return q * kSub < v ? q + 1 : q;
}

bool SnapCoordinate(float v, std::int64_t* out) {
  const double s = static_cast<double>(v) * static_cast<double>(kSub);
  if (!(std::fabs(s) <= kMaxCoordinate * static_cast<double>(kSub))) return false;
  *out = static_cast<std::int64_t>(std::nearbyint(s));
  return true;
}

bool SameAttributes(const RasterVertex& a, const RasterVertex& b) {
  return a.diffuse == b.diffuse && std::memcmp(a.tex, b.tex, sizeof a.tex) == 0;
}

// Covered pixels of one rectangle, before clipping: columns and rows from
// the left and top edge inclusive to the right and bottom edge exclusive.
struct FlatRect {
  std::int32_t x0, y0, x1, y1;
  const RasterVertex* attributes;
};

// Six vertices with the same attributes on the four corners of an
// axis-aligned rectangle, as two triangles that share one diagonal.
bool AsFlatRect(const RasterVertex* v, FlatRect* r) {
  std::int64_t xs[6], ys[6];
  for (int k = 0; k < 6; ++k) {
    if (!SnapCoordinate(v[k].x, &xs[k]) || !SnapCoordinate(v[k].y, &ys[k])) return false;
    if (!SameAttributes(v[k], v[0])) return false;
  }
  const auto [xMin, xMax] = std::minmax_element(xs, xs + 6);
  const auto [yMin, yMax] = std::minmax_element(ys, ys + 6);
  const std::int64_t left = *xMin, right = *xMax, top = *yMin, bottom = *yMax;
  if (left == right || top == bottom) return false;
  unsigned seen[2] = {0, 0};
  for (int k = 0; k < 6; ++k) {
    if ((xs[k] != left && xs[k] != right) || (ys[k] != top && ys[k] != bottom)) return false;
    seen[k / 3] |= 1u << ((xs[k] == right ? 1 : 0) | (ys[k] == bottom ? 2 : 0));
  }
  const unsigned shared = seen[0] & seen[1];
  if (__builtin_popcount(seen[0]) != 3 || __builtin_popcount(seen[1]) != 3 || (seen[0] | seen[1]) != 0xF ||
      (shared != 0x9 && shared != 0x6))
    return false;
  r->x0 = static_cast<std::int32_t>(CeilSub(left));
  r->x1 = static_cast<std::int32_t>(CeilSub(right));
  r->y0 = static_cast<std::int32_t>(CeilSub(top));
  r->y1 = static_cast<std::int32_t>(CeilSub(bottom));
  r->attributes = v;
  return true;
}

// A channel's answers as (i * scale + offset) >> 24 for every value i, when
// some whole numbers give exactly the 256 answers (a blend over the pixel
// does: its answers grow along a straight line, rounded). The answers are
// the table's, so the arithmetic writes the same bytes.
struct LineFit {
  std::uint32_t scale = 0, offset = 0;
};

// Answers in 24-bit fixed point: i * scale + offset must fall in
// [answer << 24, (answer << 24) + 2^24 - 1] for every i. For one scale the
// offsets that do form the interval [lo, hi]; the room hi - lo is concave
// in the scale. Starting from the slope between the first and the last
// answer, each step moves the scale to where the room's tangent reaches 0,
// which never passes a scale that fits (the room lies below its tangent).
bool FitLine(const std::uint8_t answers[256], LineFit* fit) {
  constexpr std::int64_t kOne = std::int64_t{1} << 24;
  // Answers that fall somewhere along the values are no line of this kind.
  for (int i = 1; i < 256; ++i)
    if (answers[i] < answers[i - 1]) return false;
  std::int64_t scale = ((std::int64_t{answers[255]} - answers[0]) << 24) / 255;
  int lastDirection = 0;
  for (int step = 0; step < 64; ++step) {
    std::int64_t lo = INT64_MIN, hi = INT64_MAX;
    int atLo = 0, atHi = 0;
    for (std::int64_t i = 0; i < 256; ++i) {
      const std::int64_t base = (std::int64_t{answers[i]} << 24) - i * scale;
      if (base > lo) lo = base, atLo = static_cast<int>(i);
      if (base + kOne - 1 < hi) hi = base + kOne - 1, atHi = static_cast<int>(i);
    }
    if (hi >= lo) {
      // lo >= answers[0] << 24 >= 0, and every sum stays below 2^32.
      fit->scale = static_cast<std::uint32_t>(scale);
      fit->offset = static_cast<std::uint32_t>(lo);
      for (std::uint32_t i = 0; i < 256; ++i)
        if (((i * fit->scale + fit->offset) >> 24) != answers[i]) return false;
      return true;
    }
    // The room grows by (atLo - atHi) for each unit of scale.
    const std::int64_t slope = atLo - atHi;
    const int direction = slope > 0 ? 1 : slope < 0 ? -1 : 0;
    if (direction == 0 || direction == -lastDirection) return false;
    lastDirection = direction;
    const std::int64_t gain = std::abs(slope);
    scale += direction * ((lo - hi + gain - 1) / gain);
    if (scale < 0 || scale > kOne) return false;
  }
  return false;
}

// What the draw makes of each value of each channel: the rasteriser fills a
// rectangle with these attributes over a row whose pixel i holds i in every
// channel. Entry i of table k is channel k's answer, in its place.
struct ChannelTables {
  std::uint32_t t[4][256];
  bool uniform[4];  // the channel's answer does not depend on the pixel
  // Every channel's answers as a line (then `lines` holds them).
  bool linear = false;
  LineFit lines[4];

  void Probe(const DrawCall& call, const RasterVertex& attributes) {
    std::uint32_t row[256];
    for (std::uint32_t i = 0; i < 256; ++i) row[i] = i * 0x01010101u;
    DrawCall probe = call;
    probe.target =
        RasterTarget{reinterpret_cast<std::uint8_t*>(row), static_cast<std::int32_t>(sizeof row), 256, 1};
    probe.depth = nullptr;
    const std::int32_t clip[4] = {0, 0, 256, 1};
    std::memcpy(probe.clip, clip, sizeof clip);
    RasterVertex v[6];
    const float xs[4] = {-0.5f, 255.5f, -0.5f, 255.5f}, ys[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
    const int corners[6] = {0, 1, 2, 1, 3, 2};
    for (int k = 0; k < 6; ++k) {
      v[k] = attributes;
      v[k].x = xs[corners[k]];
      v[k].y = ys[corners[k]];
    }
    DrawTriangles(probe, v, 2);
    for (int k = 0; k < 4; ++k) {
      const std::uint32_t mask = 0xFFu << (8 * k);
      for (int i = 0; i < 256; ++i) t[k][i] = row[i] & mask;
      uniform[k] = std::all_of(t[k], t[k] + 256, [&](std::uint32_t e) { return e == t[k][0]; });
    }
    linear = HaveAvx2() && !testing::GetHooks().flatTablesOnly;
    for (int k = 0; k < 4 && linear; ++k) {
      std::uint8_t answers[256];
      for (int i = 0; i < 256; ++i) answers[i] = static_cast<std::uint8_t>(t[k][i] >> (8 * k));
      linear = FitLine(answers, &lines[k]);
    }
  }

  static bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
  }
};

// Two pixels (eight channels) in, eight 32-bit answers out.
__attribute__((target("avx2"), always_inline)) inline __m256i LinePair(const std::uint8_t* p, __m256i scale,
                                                                       __m256i offset) {
  const __m256i v = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  return _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(v, scale), offset), 24);
}

// A row through the channels' lines, eight pixels at a time: each channel
// value widened to 32 bits, times its scale plus its offset, the top byte
// kept.
__attribute__((target("avx2"))) void FillRowLinear(const LineFit lines[4], std::uint8_t* line,
                                                   std::int32_t width) {
  const __m256i scale = _mm256_setr_epi32(static_cast<int>(lines[0].scale), static_cast<int>(lines[1].scale),
                                          static_cast<int>(lines[2].scale), static_cast<int>(lines[3].scale),
                                          static_cast<int>(lines[0].scale), static_cast<int>(lines[1].scale),
                                          static_cast<int>(lines[2].scale), static_cast<int>(lines[3].scale));
  const __m256i offset = _mm256_setr_epi32(
      static_cast<int>(lines[0].offset), static_cast<int>(lines[1].offset), static_cast<int>(lines[2].offset),
      static_cast<int>(lines[3].offset), static_cast<int>(lines[0].offset), static_cast<int>(lines[1].offset),
      static_cast<int>(lines[2].offset), static_cast<int>(lines[3].offset));
  std::int32_t x = 0;
  for (; x + 8 <= width; x += 8, line += 32) {
    const __m256i a = LinePair(line, scale, offset), b = LinePair(line + 8, scale, offset),
                  c = LinePair(line + 16, scale, offset), d = LinePair(line + 24, scale, offset);
    // The packs work within each 128-bit half: the pixels come out as
    // 0 2 4 6 1 3 5 7, which the permutation puts in order.
    const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(a, b), _mm256_packus_epi32(c, d));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(line),
                        _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
  }
  for (; x < width; ++x, line += 4) {
    for (int k = 0; k < 4; ++k)
      line[k] = static_cast<std::uint8_t>((line[k] * lines[k].scale + lines[k].offset) >> 24);
  }
}

void FillRows(const ChannelTables& tables, const RasterTarget& target, const std::int32_t box[4]) {
  const std::int32_t width = box[2] - box[0];
  if (std::all_of(tables.uniform, tables.uniform + 4, [](bool u) { return u; })) {
    const std::uint32_t value = tables.t[0][0] | tables.t[1][0] | tables.t[2][0] | tables.t[3][0];
    for (std::int32_t y = box[1]; y < box[3]; ++y) {
      auto* line =
          reinterpret_cast<std::uint32_t*>(target.pixels + static_cast<std::ptrdiff_t>(y) * target.pitch);
      std::fill(line + box[0], line + box[2], value);
    }
    return;
  }
  const std::uint32_t* t0 = tables.t[0];
  const std::uint32_t* t1 = tables.t[1];
  const std::uint32_t* t2 = tables.t[2];
  const std::uint32_t* t3 = tables.t[3];
  const bool alphaUniform = tables.uniform[3];
  const std::uint32_t alpha = t3[0];
  // The rows are apart in memory and a rectangle down the side of the
  // picture is a short piece of each: the processor sees no stream to fetch
  // ahead, so the piece two rows on is asked for.
  constexpr std::int32_t kAhead = 2;
  for (std::int32_t y = box[1]; y < box[3]; ++y) {
    std::uint8_t* line = target.pixels + static_cast<std::ptrdiff_t>(y) * target.pitch + 4 * box[0];
    if (y + kAhead < box[3])
      for (std::int32_t at = 0; at < 4 * width; at += 64)
        __builtin_prefetch(line + kAhead * static_cast<std::ptrdiff_t>(target.pitch) + at, 1);
    if (tables.linear) {
      FillRowLinear(tables.lines, line, width);
      continue;
    }
    for (std::int32_t x = 0; x < width; ++x, line += 4) {
      std::uint32_t p;
      std::memcpy(&p, line, 4);
      const std::uint32_t a = alphaUniform ? alpha : t3[p >> 24];
      p = t0[p & 0xFF] | t1[(p >> 8) & 0xFF] | t2[(p >> 16) & 0xFF] | a;
      std::memcpy(line, &p, 4);
    }
  }
}

}  // namespace

bool DrawFlatRectangles(const DrawCall& call, const RasterVertex* vertices, std::size_t triangleCount) {
  if (call.plan == nullptr || call.target.pixels == nullptr || call.depth != nullptr || call.cull != 0 ||
      !call.mergeRectangles || triangleCount == 0 || triangleCount % 2 != 0)
    return false;
  std::vector<FlatRect> rects(triangleCount / 2);
  for (std::size_t i = 0; i < rects.size(); ++i)
    if (!AsFlatRect(vertices + 6 * i, &rects[i])) return false;

  const std::int32_t clip[4] = {std::max(call.clip[0], 0), std::max(call.clip[1], 0),
                                std::min(call.clip[2], call.target.width),
                                std::min(call.clip[3], call.target.height)};
  ChannelTables tables;
  const RasterVertex* probed = nullptr;
  for (const FlatRect& r : rects) {
    const std::int32_t box[4] = {std::max(r.x0, clip[0]), std::max(r.y0, clip[1]), std::min(r.x1, clip[2]),
                                 std::min(r.y1, clip[3])};
    if (box[0] >= box[2] || box[1] >= box[3]) continue;
    if (probed == nullptr || !SameAttributes(*probed, *r.attributes)) {
      tables.Probe(call, *r.attributes);
      probed = r.attributes;
    }
    FillRows(tables, call.target, box);
  }
  return true;
}

}  // namespace d3d9::raster
