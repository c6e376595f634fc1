#pragma once

#include <cstdint>

#include "yulmediatypes/PixelFormat.h"

namespace PQ {

// A pixel format as the plug-in kit writes it: a four-character code, first
// character in the lowest byte.
using CvPixelFormat = std::uint32_t;

inline constexpr CvPixelFormat kCvPixelFormat_Any = 0;
// What a plug-in format is set to before the plug-in fills it, and the
// answer for a format the kit cannot name: "badf".
inline constexpr CvPixelFormat kCvPixelFormat_Invalid = yulmediatypes::MakeFourCC('b', 'a', 'd', 'f');

// The plug-in kit's code of a format and back, one to one over the table
// in this folder's README; kPixelFormat_Any is 0 both ways, and a value
// outside the table gives kCvPixelFormat_Invalid / kPixelFormat_Invalid.
yulmediatypes::PixelFormat SDKToJQPixelFormat(CvPixelFormat format);
CvPixelFormat JQToSDKPixelFormat(const yulmediatypes::PixelFormat& format);
// Whether a plug-in value names a format of the table.
bool IsValidSDKPixelFormat(CvPixelFormat format);

// The image renderer's code of a format (IR_PixelFormat_* of Stillmill),
// IR_PixelFormat_Invalid (0) for a format it has no code for.
std::uint32_t JQPixelFormatToIRPixelFormat(const yulmediatypes::PixelFormat& format);

// Standard formats are the table's (the media types' formats and DV);
// custom formats are any other real format (a plug-in's own code).
bool IsStandardJQPixelFormat(const yulmediatypes::PixelFormat& format);
bool IsCustomJQPixelFormat(const yulmediatypes::PixelFormat& format);

}  // namespace PQ
