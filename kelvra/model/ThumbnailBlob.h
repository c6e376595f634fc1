#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture/Bitmap.h"

// A clip's thumbnail as the project database stores it: the 84-byte record
// of the 32-bit bitmap description (width, height, eight row strides, bytes
// per pixel and flags, pixel format, eight plane words written as 0, display
// aspect), little-endian field by field, then row stride x height pixel bytes.
namespace kelvra::ui {

inline constexpr std::size_t kThumbnailRecordBytes = 84;

// The blob of `thumbnail` (whose plane 0 holds its pixels); empty when it has
// no size or its pixel bytes cannot be counted.
std::vector<std::uint8_t> EncodeThumbnailBlob(const qd::bitmap::bitmap_t& thumbnail);

// The description read from a stored blob, its plane 0 pointing into
// `bytes`. False for a damaged blob: shorter than the record, a negative
// stride, or fewer pixel bytes than stride x height (counted without
// overflow).
bool DecodeThumbnailBlob(const std::uint8_t* bytes, std::size_t size, qd::bitmap::bitmap_t& thumbnail);

}  // namespace kelvra::ui
