/*
 * Translates pixel formats between the media types, the plug-in kit's four-character codes and the
 * image renderer's codes. One constant table, kRows, serves all three, and each lookup walks it
 * from the top and takes the first match. The order of rows therefore matters: several formats
 * stand in more than one row, and the topmost gives the code written out, while the lower ones
 * only let further codes be read. Nothing here changes at run time, so the functions need no lock.
 */
#include "Pictline/PixelFormatMaps.h"

#include "Stillmill/ImageRenderer.h"

namespace PQ {

namespace {

using yulmediatypes::MakeFourCC;
using yulmediatypes::PixelFormat;

// One pairing of codes. `sdk` should be unique in the table, because a second row with the same
// code would not be reached by SDKToJQPixelFormat; `format` may repeat.
struct Row {
  PixelFormat format;
  CvPixelFormat sdk;
  // IR_PixelFormat_Invalid where the renderer has no code; the row still serves the plug-in side.
  std::uint32_t ir;
};

// One row a format: the plug-in kit's code, the renderer's code. Importer
// plug-ins that bring formats of their own add rows here.
constexpr Row kRows[] = {
    {yulmediatypes::kPixelFormat_BGRA_4444_8u, MakeFourCC('B', 'G', 'R', 'A'), IR_PixelFormat_BGRA_8u},
    {yulmediatypes::kPixelFormat_BGRA_4444_16u, MakeFourCC('B', 'G', 'R', 'W'), IR_PixelFormat_BGRA_16u},
    {yulmediatypes::kPixelFormat_BGRA_4444_32f, MakeFourCC('B', 'G', 'R', 'F'), IR_PixelFormat_BGRA_32f},
    {yulmediatypes::kPixelFormat_BGRP_4444_32f_Linear, MakeFourCC('B', 'G', 'P', 'L'),
     IR_PixelFormat_BGRP_32f_Linear},
    {yulmediatypes::kPixelFormat_ARGB_4444_8u, MakeFourCC('A', 'R', 'G', 'B'), IR_PixelFormat_Invalid},
    {yulmediatypes::kPixelFormat_ARGB_4444_16u, MakeFourCC('A', 'R', 'G', 'W'), IR_PixelFormat_Invalid},
    {yulmediatypes::kPixelFormat_VUYA_4444_8u, MakeFourCC('V', 'U', 'Y', 'A'), IR_PixelFormat_VUYA_601},
    {yulmediatypes::kPixelFormat_VUYA_4444_8u_709, MakeFourCC('V', 'U', 'Y', '7'), IR_PixelFormat_VUYA_709},
    {yulmediatypes::kPixelFormat_VUYA_4444_16u, MakeFourCC('V', 'U', 'Y', 'W'), IR_PixelFormat_VUYA_16u_601},
    {yulmediatypes::kPixelFormat_VUYA_4444_32f, MakeFourCC('V', 'U', 'Y', 'F'), IR_PixelFormat_VUYA_32f_601},
    {yulmediatypes::kPixelFormat_VUYA_4444_32f_709, MakeFourCC('V', 'U', 'F', '7'),
     IR_PixelFormat_VUYA_32f_709},
    {yulmediatypes::kPixelFormat_YUY2_422_8u_601, MakeFourCC('Y', 'U', 'Y', '2'), IR_PixelFormat_YUY2_601},
    {yulmediatypes::kPixelFormat_YUY2_422_8u_709, MakeFourCC('Y', 'U', 'Y', '7'), IR_PixelFormat_YUY2_709},
    {yulmediatypes::kPixelFormat_UYVY_422_8u_601, MakeFourCC('U', 'Y', 'V', 'Y'), IR_PixelFormat_UYVY_601},
    {yulmediatypes::kPixelFormat_UYVY_422_8u_709, MakeFourCC('U', 'Y', 'V', '7'), IR_PixelFormat_UYVY_709},
    {yulmediatypes::kPixelFormat_V210_422_10u_601, MakeFourCC('v', '2', '1', '0'), IR_PixelFormat_Invalid},
    {yulmediatypes::kPixelFormat_V210_422_10u_709, MakeFourCC('v', '2', '1', '7'), IR_PixelFormat_Invalid},
    {yulmediatypes::kPixelFormat_YUV_420_Planar_8u_601, MakeFourCC('I', '4', '2', '0'),
     IR_PixelFormat_I420_601},
    {yulmediatypes::kPixelFormat_YUV_420_Planar_8u_709, MakeFourCC('I', '4', '2', '7'),
     IR_PixelFormat_I420_709},
    {yulmediatypes::kPixelFormat_DV_525, MakeFourCC('d', 'v', 's', 'd'), IR_PixelFormat_DV25_525},
    {yulmediatypes::kPixelFormat_DV_625, MakeFourCC('d', 'v', 's', 'p'), IR_PixelFormat_DV25_625},
    // The QuickTime importer's codes: its DV frames as stored and, after the
    // codes above, the names it gives the standard formats.
    {yulmediatypes::kPixelFormat_DV_525, MakeFourCC('d', 'v', 'n', '2'), IR_PixelFormat_DV25_525},
    {yulmediatypes::kPixelFormat_DV_625, MakeFourCC('d', 'v', 'p', '2'), IR_PixelFormat_DV25_625},
    {yulmediatypes::kPixelFormat_DV50_525, MakeFourCC('d', 'v', 'n', '5'), IR_PixelFormat_Invalid},
    {yulmediatypes::kPixelFormat_DV50_625, MakeFourCC('d', 'v', 'p', '5'), IR_PixelFormat_Invalid},
    {yulmediatypes::kPixelFormat_DVCProHD_1080_60, MakeFourCC('d', 'v', 'n', '1'), IR_PixelFormat_Invalid},
    {yulmediatypes::kPixelFormat_DVCProHD_1080_50, MakeFourCC('d', 'v', 'p', '1'), IR_PixelFormat_Invalid},
    {yulmediatypes::kPixelFormat_DVCProHD_720_60, MakeFourCC('d', 'v', 'n', '7'), IR_PixelFormat_Invalid},
    {yulmediatypes::kPixelFormat_DVCProHD_720_50, MakeFourCC('d', 'v', 'p', '7'), IR_PixelFormat_Invalid},
    // The replay importer's decoded MPEG-2 pictures: the renderer's 4:2:0
    // planes under their stream name.
    {yulmediatypes::kPixelFormat_YUV_420_Planar_8u_601, MakeFourCC('y', 'v', '1', '2'),
     IR_PixelFormat_I420_601},
    // The same planes of an interlaced picture (the P2 importer's AVC-Intra
    // 50 frames of 1080i).
    {yulmediatypes::kPixelFormat_YUV_420_Planar_8u_601, MakeFourCC('y', 'v', 'i', '2'),
     IR_PixelFormat_I420_601},
    {yulmediatypes::kPixelFormat_BGRA_4444_8u, MakeFourCC('b', 'g', 'r', 'a'), IR_PixelFormat_BGRA_8u},
    {yulmediatypes::kPixelFormat_UYVY_422_8u_601, MakeFourCC('u', 'y', 'v', 'y'), IR_PixelFormat_UYVY_601},
    {yulmediatypes::kPixelFormat_UYVY_422_8u_709, MakeFourCC('u', 'y', 'v', '7'), IR_PixelFormat_UYVY_709},
    {yulmediatypes::kPixelFormat_V210_422_10u_709, MakeFourCC('v', '2', '1', '1'), IR_PixelFormat_Invalid},
    // The AVI importer's names of YUY2 in Rec. 601 and Rec. 709.
    {yulmediatypes::kPixelFormat_YUY2_422_8u_601, MakeFourCC('y', 'u', 'y', '2'), IR_PixelFormat_YUY2_601},
    {yulmediatypes::kPixelFormat_YUY2_422_8u_709, MakeFourCC('y', 'u', 'y', '3'), IR_PixelFormat_YUY2_709},
    // The MPEG importer's name of planar 4:2:0 in Rec. 709.
    {yulmediatypes::kPixelFormat_YUV_420_Planar_8u_709, MakeFourCC('y', 'v', 'i', '7'),
     IR_PixelFormat_I420_709},
};

// Gives the topmost row of a format, or null when it has none. For kPixelFormat_DV_525 that is the
// 'dvsd' row, not the later 'dvn2' one, so a new alias belongs below the row whose code is to be
// written out. The pointer is into the constant table and stays valid.
const Row* ByFormat(const PixelFormat& format) {
  for (const Row& r : kRows)
    if (r.format == format) return &r;
  return nullptr;
}

}  // namespace

// Accepts aliases, so going there and back can change the code: 'yuy2' gives
// kPixelFormat_YUY2_422_8u_601, which JQToSDKPixelFormat writes as 'YUY2'. The case of the letters
// counts.
PixelFormat SDKToJQPixelFormat(CvPixelFormat format) {
  if (format == kCvPixelFormat_Any) return yulmediatypes::kPixelFormat_Any;
  for (const Row& r : kRows)
    if (r.sdk == format) return r.format;
  return yulmediatypes::kPixelFormat_Invalid;
}

CvPixelFormat JQToSDKPixelFormat(const PixelFormat& format) {
  if (format == yulmediatypes::kPixelFormat_Any) return kCvPixelFormat_Any;
  const Row* r = ByFormat(format);
  return r != nullptr ? r->sdk : kCvPixelFormat_Invalid;
}

// Searches the rows alone, so kCvPixelFormat_Any is refused here although SDKToJQPixelFormat
// translates it. The 'badf' code is refused too.
bool IsValidSDKPixelFormat(CvPixelFormat format) {
  for (const Row& r : kRows)
    if (r.sdk == format) return true;
  return false;
}

// An invalid answer has two causes: the format has no row, or its row has no renderer code, as
// with V210 and ARGB. Rows that share a format also share `ir`, so which alias is found makes no
// difference.
std::uint32_t JQPixelFormatToIRPixelFormat(const PixelFormat& format) {
  const Row* r = ByFormat(format);
  return r != nullptr ? r->ir : IR_PixelFormat_Invalid;
}

// Standard does not mean that the renderer can take it: kPixelFormat_DV50_525 is standard and has
// no renderer code.
bool IsStandardJQPixelFormat(const PixelFormat& format) { return ByFormat(format) != nullptr; }

// Any and Invalid have no row either, so they are ruled out first; otherwise both would count as
// custom formats.
bool IsCustomJQPixelFormat(const PixelFormat& format) {
  return format != yulmediatypes::kPixelFormat_Any && format != yulmediatypes::kPixelFormat_Invalid &&
         !IsStandardJQPixelFormat(format);
}

}  // namespace PQ
