#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "yulmediatypes/FieldType.h"
#include "yulmediatypes/PixelAspectRatio.h"
#include "yulmediatypes/PixelFormat.h"
#include "yulmediatypes/RenderQuality.h"

namespace JQ {

// A frame's rectangle in pixels, right and bottom exclusive.
struct FrameRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  friend constexpr bool operator==(const FrameRect&, const FrameRect&) = default;
};

// The format a caller asks a frame in. Its 40 bytes are hashed as they stand
// into frame-cache keys, so the record has no padding and every member is
// initialised: equal formats give equal keys in every run.
struct FrameFormat {
  yulmediatypes::PixelFormat pixelFormat{};
  FrameRect rect{};
  yulmediatypes::PixelAspectRatio pixelAspectRatio{};
  yulmediatypes::FieldType fieldType{};
  yulmediatypes::RenderQuality renderQuality{};
  friend constexpr bool operator==(const FrameFormat&, const FrameFormat&) = default;
};

static_assert(sizeof(FrameFormat) == 40);
static_assert(offsetof(FrameFormat, pixelFormat) == 0);
static_assert(offsetof(FrameFormat, rect) == 8);
static_assert(offsetof(FrameFormat, pixelAspectRatio) == 24);
static_assert(offsetof(FrameFormat, fieldType) == 32);
static_assert(offsetof(FrameFormat, renderQuality) == 36);
// No padding: every byte belongs to a member.
static_assert(std::has_unique_object_representations_v<FrameFormat>);
static_assert(std::is_trivially_copyable_v<FrameFormat>);

}  // namespace JQ
