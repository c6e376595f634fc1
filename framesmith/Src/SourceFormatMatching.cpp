/*
 * Decides which of a source's pixel formats can serve a target format and which of them to prefer.
 * FormatCanFeed holds the rules for one pair and BestSourceFormat runs them over a list. The last
 * two functions add special cases and a fallback on top. Results depend on the arguments alone.
 */
#include "framesmith/Inc/SourceFormatMatching.h"

#include <cstdint>

namespace QV {

namespace {

using yulmediatypes::PixelFormat;

enum class Depth { k8, k16, k32f, kOther };

Depth DepthOf(const PixelFormat& format) {
  // Bits 1 to 3 hold the sample code and bit 4 marks float. Properties of 0x1A give code 5 with
  // the float bit, so k32f; 0x04 gives code 2 without it, so k16.
  const std::uint32_t sample = (format.properties >> 1) & 7;
  const bool floatBit = (format.properties & 0x10) != 0;
  if (sample == 0 && !floatBit) return Depth::k8;
  if (sample == 2 && !floatBit) return Depth::k16;
  if (sample == 5 && floatBit) return Depth::k32f;
  return Depth::kOther;
}

bool Packed(const PixelFormat& format) { return (format.properties & 0x600) != 0; }

bool Upgrades(const PixelFormat& best, const PixelFormat& candidate) {
  using namespace yulmediatypes;
  return (best == kPixelFormat_BGRA_4444_8u && candidate == kPixelFormat_BGRA_4444_16u) ||
         (best == kPixelFormat_ARGB_4444_8u && candidate == kPixelFormat_ARGB_4444_16u) ||
         (best == kPixelFormat_VUYA_4444_8u && candidate == kPixelFormat_VUYA_4444_16u);
}

}  // namespace

bool FormatCanFeed(const PixelFormat& candidate, const PixelFormat& target) {
  const Depth to = DepthOf(target);
  if (to == Depth::k32f && !Packed(target)) return true;
  if (Packed(target) && to != Depth::kOther) return false;
  // Past the two tests above, the target is full 8, full 16 or of depth kOther. The lowest bit has
  // to agree only from here on: a full 32f target has already taken either value.
  if ((candidate.properties & 1) != (target.properties & 1)) return false;
  const Depth from = DepthOf(candidate);
  const bool fullTarget = !Packed(target);
  if (Packed(candidate)) {
    if (from == Depth::k8) return true;
    if (from == Depth::k16) return fullTarget && to == Depth::k16;
    return false;  // packed 32f reaches only full 32f, handled above
  }
  if (from == Depth::k8) return fullTarget && to == Depth::k16;
  return false;  // full 16 reaches only full 32f
}

PixelFormat BestSourceFormat(const PixelFormat& target, const std::vector<PixelFormat>& candidates) {
  PixelFormat best = yulmediatypes::kPixelFormat_Invalid;
  bool found = false;
  for (const PixelFormat& candidate : candidates) {
    if (!FormatCanFeed(candidate, target)) continue;
    // The first usable candidate wins, and a later one replaces it only as the 16-bit form of the
    // same layout. For a full 32f target, BGRA 8u then BGRA 16u gives the 16u, but ARGB 8u then
    // BGRA 16u keeps the ARGB.
    if (!found || Upgrades(best, candidate)) {
      best = candidate;
      found = true;
    }
  }
  return best;
}

bool SourceCanDeliver(const PixelFormat& target, const std::vector<PixelFormat>& offered) {
  using namespace yulmediatypes;
  if (target == kPixelFormat_BGRA_4444_8u || target == kPixelFormat_BGRA_4444_16u ||
      target == kPixelFormat_BGRA_4444_32f) {
    return true;
  }
  if (BestSourceFormat(target, offered) != kPixelFormat_Invalid) return true;
  if (target != kPixelFormat_VUYA_4444_8u) return false;
  for (const PixelFormat& format : offered) {
    if (format == kPixelFormat_V210_422_10u_709 || format == kPixelFormat_V210_422_10u_601) return true;
  }
  return false;
}

PixelFormat SourceFormatFor(const PixelFormat& target, const std::vector<PixelFormat>& offered) {
  const PixelFormat best = BestSourceFormat(target, offered);
  // Falls back to the first offer when none can feed the target, so the answer is invalid for an
  // empty list.
  if (best != yulmediatypes::kPixelFormat_Invalid || offered.empty()) return best;
  return offered.front();
}

}  // namespace QV
