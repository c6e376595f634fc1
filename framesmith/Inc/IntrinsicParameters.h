#pragma once

#include <cstddef>
#include <cstdint>

namespace QV {

// The built-in motion and opacity of one layer at one instant. Anchor and
// position are relative to the frame (0.5 the centre). Its bytes are hashed
// into frame keys, so every byte is a field: the padding is spelled out and
// zero in every record made here.
struct IntrinsicParameters {
  float positionX = 0.5f;
  float positionY = 0.5f;
  float anchorX = 0.5f;
  float anchorY = 0.5f;
  float scaleX = 1.0f;
  float scaleY = 1.0f;
  double rotation = 0.0;
  float opacity = 1.0f;
  std::uint32_t padding0 = 0;
  // Anti-flicker filtering.
  double filterAmount = 0.0;
  // Moves the picture up by one line (the odd-line flag).
  std::uint8_t shiftOneLine = 0;
  std::uint8_t padding1[3] = {0, 0, 0};
  // 18 plain compositing; other modes blend with `blendOpacity` in place of
  // `opacity` where there is a lower frame.
  std::uint32_t blendMode = 18;
  float blendOpacity = 1.0f;
  std::uint32_t padding2 = 0;
};
static_assert(sizeof(IntrinsicParameters) == 64);
static_assert(offsetof(IntrinsicParameters, rotation) == 24 &&
              offsetof(IntrinsicParameters, filterAmount) == 40 &&
              offsetof(IntrinsicParameters, blendMode) == 52 &&
              offsetof(IntrinsicParameters, padding2) == 60);

inline constexpr std::uint32_t kBlendMode_Normal = 18;

// The defaults above, written into `out`.
inline IntrinsicParameters& MakeDefaultIntrinsicParameters(IntrinsicParameters& out) {
  out = IntrinsicParameters();
  return out;
}

// Equal geometry: position, anchor, scale, rotation, opacity, anti-flicker
// and the odd-line flag compared exactly; blend mode and blend opacity are
// not.
inline bool RenderTransformEquals(const IntrinsicParameters& a, const IntrinsicParameters& b) {
  return a.positionX == b.positionX && a.positionY == b.positionY && a.anchorX == b.anchorX &&
         a.anchorY == b.anchorY && a.scaleX == b.scaleX && a.scaleY == b.scaleY && a.rotation == b.rotation &&
         a.opacity == b.opacity && a.filterAmount == b.filterAmount && a.shiftOneLine == b.shiftOneLine;
}

// True for the two interlaced field orders, 1 (upper first) and 2 (lower
// first); progressive (0) and every other value are not one.
inline bool IsFieldOrderType(std::uint32_t fieldType) { return fieldType == 1 || fieldType == 2; }

// The other field order: 2 for 1, 1 for 2, anything else as it is.
inline std::uint32_t ReverseFieldType(std::uint32_t fieldType) {
  if (fieldType == 1) return 2;
  if (fieldType == 2) return 1;
  return fieldType;
}

}  // namespace QV
