#include "yulmediatypes/PixelFormat.h"

#include <algorithm>
#include <cstdlib>

namespace yulmediatypes {

namespace {

// name, format, RGB, bits per sample, bytes and pixels of a group.
constexpr PixelFormatInfo kTable[] = {
    {kPixelFormat_BGRA_4444_8u, "BGRA_4444_8u", true, 8, 4, 1},
    {kPixelFormat_BGRA_4444_16u, "BGRA_4444_16u", true, 16, 8, 1},
    {kPixelFormat_BGRA_4444_32f, "BGRA_4444_32f", true, 32, 16, 1},
    {kPixelFormat_BGRP_4444_32f_Linear, "BGRP_4444_32f_Linear", true, 32, 16, 1},
    {kPixelFormat_ARGB_4444_8u, "ARGB_4444_8u", true, 8, 4, 1},
    {kPixelFormat_ARGB_4444_16u, "ARGB_4444_16u", true, 16, 8, 1},
    {kPixelFormat_VUYA_4444_8u, "VUYA_4444_8u", false, 8, 4, 1},
    {kPixelFormat_VUYA_4444_8u_709, "VUYA_4444_8u_709", false, 8, 4, 1},
    {kPixelFormat_VUYA_4444_16u, "VUYA_4444_16u", false, 16, 8, 1},
    {kPixelFormat_VUYA_4444_32f, "VUYA_4444_32f", false, 32, 16, 1},
    {kPixelFormat_VUYA_4444_32f_709, "VUYA_4444_32f_709", false, 32, 16, 1},
    {kPixelFormat_YUY2_422_8u_601, "YUY2_422_8u_601", false, 8, 4, 2},
    {kPixelFormat_YUY2_422_8u_709, "YUY2_422_8u_709", false, 8, 4, 2},
    {kPixelFormat_UYVY_422_8u_601, "UYVY_422_8u_601", false, 8, 4, 2},
    {kPixelFormat_UYVY_422_8u_709, "UYVY_422_8u_709", false, 8, 4, 2},
    {kPixelFormat_V210_422_10u_601, "V210_422_10u_601", false, 10, 16, 6},
    {kPixelFormat_V210_422_10u_709, "V210_422_10u_709", false, 10, 16, 6},
    {kPixelFormat_YUV_420_Planar_8u_601, "YUV_420_Planar_8u_601", false, 8, 3, 2},
    {kPixelFormat_YUV_420_Planar_8u_709, "YUV_420_Planar_8u_709", false, 8, 3, 2},
};

bool IsReal(const PixelFormat& f) { return f != kPixelFormat_Any && f != kPixelFormat_Invalid; }

bool Contains(const std::vector<PixelFormat>& list, const PixelFormat& f) {
  return std::find(list.begin(), list.end(), f) != list.end();
}

int DepthRank(std::int32_t bits) { return bits <= 8 ? 0 : bits <= 16 ? 1 : 2; }

// How far `candidate` is from `target`: what a conversion between them loses
// or costs. Losing precision weighs heavily at high quality; extra depth
// costs time, which weighs more at the cheap qualities.
int Distance(const PixelFormat& target, const PixelFormat& candidate, RenderQuality quality) {
  if (target == candidate) return 0;
  const PixelFormatInfo* t = FindPixelFormatInfo(target);
  const PixelFormatInfo* c = FindPixelFormatInfo(candidate);
  if (!t || !c) return 1000;
  const bool careful = quality >= kRenderQuality_High;
  int d = 0;
  if (t->rgb != c->rgb) d += 16;
  const int steps = DepthRank(c->bitsPerSample) - DepthRank(t->bitsPerSample);
  if (steps < 0) d += -steps * (careful ? 4 : 1);
  if (steps > 0) d += steps * (careful ? 1 : 3);
  const std::uint32_t tp = target.properties, cp = candidate.properties;
  const bool tAlpha = (tp & kPixelFormatProperty_AlphaMask) != 0,
             cAlpha = (cp & kPixelFormatProperty_AlphaMask) != 0;
  if (tAlpha && !cAlpha) d += 6;
  if (!tAlpha && cAlpha) d += 1;
  if ((tp & kPixelFormatProperty_LayoutMask) != (cp & kPixelFormatProperty_LayoutMask)) d += 2;
  if (!t->rgb && !c->rgb && (tp & kPixelFormatProperty_Rec709) != (cp & kPixelFormatProperty_Rec709)) d += 2;
  if ((tp & (kPixelFormatProperty_Linear | kPixelFormatProperty_AlphaMask)) !=
      (cp & (kPixelFormatProperty_Linear | kPixelFormatProperty_AlphaMask)))
    d += 2;
  if (target.fourCC != candidate.fourCC) d += 1;
  return d;
}

// The entry of `list` nearest to `target`; the earlier one of a tie.
PixelFormat Nearest(const std::vector<PixelFormat>& list, const PixelFormat& target, RenderQuality quality) {
  PixelFormat best = list.front();
  int bestDistance = Distance(target, best, quality);
  for (const PixelFormat& f : list) {
    const int d = Distance(target, f, quality);
    if (d < bestDistance) {
      best = f;
      bestDistance = d;
    }
  }
  return best;
}

}  // namespace

std::span<const PixelFormatInfo> GetPixelFormatTable() { return kTable; }

const PixelFormatInfo* FindPixelFormatInfo(const PixelFormat& format) {
  for (const PixelFormatInfo& info : kTable)
    if (info.format == format) return &info;
  return nullptr;
}

PixelFormat SelectNearestPixelFormat(const std::vector<PixelFormat>& wishes, const PixelFormat& current,
                                     const std::vector<PixelFormat>& offers, RenderQuality quality,
                                     bool wishesAlwaysAcceptable) {
  std::vector<PixelFormat> wanted, offered;
  bool anyWanted = wishes.empty(), anyOffered = false;
  for (const PixelFormat& f : wishes) {
    if (f == kPixelFormat_Any) anyWanted = true;
    if (IsReal(f) && !Contains(wanted, f)) wanted.push_back(f);
  }
  for (const PixelFormat& f : offers) {
    if (f == kPixelFormat_Any) anyOffered = true;
    if (IsReal(f) && !Contains(offered, f)) offered.push_back(f);
  }
  const bool unlimited = anyOffered || offered.empty();
  const auto isOffered = [&](const PixelFormat& f) { return unlimited || Contains(offered, f); };
  const bool haveCurrent = IsReal(current);

  // 1. The pictures stay as they are when that suits both sides.
  if (haveCurrent && (anyWanted || Contains(wanted, current)) && isOffered(current)) return current;
  // 2. A wish the producer offers: the one nearest the current format, or
  //    the most wanted.
  std::vector<PixelFormat> both;
  for (const PixelFormat& f : wanted)
    if (isOffered(f)) both.push_back(f);
  if (!both.empty()) return haveCurrent ? Nearest(both, current, quality) : both.front();
  // 3. Every format is wanted: the offer nearest the current format, or the
  //    first offer.
  if (anyWanted && !offered.empty())
    return haveCurrent ? Nearest(offered, current, quality) : offered.front();
  if (wanted.empty()) return kPixelFormat_Invalid;
  // 4. The caller converts: a wish wins even though nobody offers it.
  if (wishesAlwaysAcceptable) return haveCurrent ? Nearest(wanted, current, quality) : wanted.front();
  // 5. The offer nearest the most wanted format.
  return Nearest(offered, wanted.front(), quality);
}

}  // namespace yulmediatypes
