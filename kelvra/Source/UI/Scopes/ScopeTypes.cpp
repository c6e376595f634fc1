/*
 * Holds the fixed tables behind the scope panels and the lookups into them. A type number from 0
 * to 15 picks a row of names and usage labels, a renderer class and a graticule; the graticule
 * number in turn picks a picture and the geometry that lines it up with the trace. The vectorscope
 * is the exception: its graticule follows the picture's fourcc, by one rule at set-up and another
 * on later notices.
 */
#include "Source/UI/Scopes/ScopeTypes.h"

#include "analysis/scopes/BHistogramRenderer.h"
#include "analysis/scopes/BScopeRenderer.h"
#include "analysis/scopes/ChromaScopeRenderer.h"
#include "analysis/scopes/GHistogramRenderer.h"
#include "analysis/scopes/GScopeRenderer.h"
#include "analysis/scopes/HistogramParadeRenderer.h"
#include "analysis/scopes/LumaScopeRenderer.h"
#include "analysis/scopes/ParadeScopeRenderer.h"
#include "analysis/scopes/RGBParadeScopeRenderer.h"
#include "analysis/scopes/RHistogramRenderer.h"
#include "analysis/scopes/RScopeRenderer.h"
#include "analysis/scopes/UScopeRenderer.h"
#include "analysis/scopes/VScopeRenderer.h"
#include "analysis/scopes/YScopeRenderer.h"
#include "picture/Bitmap.h"

namespace kelvra::ui::scopetypes {

namespace {

constexpr const char* kWaveform = "Waveform Monitor";
constexpr const char* kHistogram = "Histogram";

// Indexed by type number, so the row order must agree with the cases in CreateRenderer and the
// type numbers in the panels' flyouts. A parade's mask is the union of its single channels:
// 0x40008 | 0x40010 | 0x40020 = 0x40038.
const ScopeType kTypes[kTypeCount] = {
    {"$$$/VideoScope/Tabname/Scope_Chroma=Vectorscope", 0x880, kVector601, false, "Vectorscope",
     "Open - Type_Chroma"},
    {"$$$/VideoScope/Tabname/Scope_WF_Y=Waveform: Y", 0x1001, kYuvY, false, kWaveform, "Change - Type_Y"},
    {"$$$/VideoScope/Tabname/Scope_WF_U=Waveform: Cb", 0x1002, kYuvCbCr, false, kWaveform, "Change - Type_U"},
    {"$$$/VideoScope/Tabname/Scope_WF_V=Waveform: Cr", 0x1004, kYuvCbCr, false, kWaveform, "Change - Type_V"},
    {"$$$/VideoScope/Tabname/Scope_WF_YUVParade=Waveform: YCbCr Parade", 0x1007, kYuvParade, false, kWaveform,
     "Change - Type_YUVParade"},
    {"$$$/VideoScope/Tabname/Scope_WF_Y_IRE_0=Waveform: IRE Y (0 Setup)", 0x1001, kIreY0, false, kWaveform,
     "Change - Type_Y_IRE_0"},
    {"$$$/VideoScope/Tabname/Scope_WF_Y_IRE_75=Waveform: IRE Y (7.5 Setup)", 0x1001, kIreY75, false,
     kWaveform, "Change - Type_Y_IRE_75"},
    {"$$$/VideoScope/Tabname/Scope_WF_R=Waveform: Red", 0x40008, kRgbSingle, false, kWaveform,
     "Change - Type_R"},
    {"$$$/VideoScope/Tabname/Scope_WF_G=Waveform: Green", 0x40010, kRgbSingle, false, kWaveform,
     "Change - Type_G"},
    {"$$$/VideoScope/Tabname/Scope_WF_B=Waveform: Blue", 0x40020, kRgbSingle, false, kWaveform,
     "Change - Type_B"},
    {"$$$/VideoScope/Tabname/Scope_WF_RGBParade=Waveform: RGB Parade", 0x40038, kRgbParade, false, kWaveform,
     "Change - Type_RGBParade"},
    {"$$$/VideoScope/Tabname/Scope_Hist_Y=Histogram: Y", 0x1040, kHistYuvSingle, true, kHistogram,
     "Change - Type_Y"},
    {"$$$/VideoScope/Tabname/Scope_Hist_R=Histogram: Red", 0x40100, kHistRgbSingle, true, kHistogram,
     "Change - Type_R"},
    {"$$$/VideoScope/Tabname/Scope_Hist_G=Histogram: Green", 0x40200, kHistRgbSingle, true, kHistogram,
     "Change - Type_G"},
    {"$$$/VideoScope/Tabname/Scope_Hist_B=Histogram: Blue", 0x40400, kHistRgbSingle, true, kHistogram,
     "Change - Type_B"},
    {"$$$/VideoScope/Tabname/Scope_Hist_RGBParade=Histogram: RGB Parade", 0x40700, kHistRgbParade, true,
     kHistogram, "Change - Type_RGBParade"},
};

// The renderer's used area (offset, image size, used size), then the
// picture's plot area (offset, picture size, plot size).
constexpr mezzanine::GraticuleDescriptor Scale(const char16_t* path, float px, float py, float pw, float ph,
                                               float sw, float sh) {
  // These scales use the whole 256 by 256 image, hence the fixed offset 0. The two vectorscope
  // rows are written out in full because they use 224 from offset 16, which leaves 16 on each
  // side.
  return {path, 0, 0, 256, 256, 256, 256, px, py, pw, ph, sw, sh};
}

// Indexed by Graticule, so a new enumerator needs its row at the same place. The array size
// rejects a row too many, but a missing one would compile and leave an empty descriptor at the
// end.
const mezzanine::GraticuleDescriptor kGraticules[kGraticuleCount] = {
    {u"res://?PNG/Scope_Vector_601.png", 16, 16, 256, 256, 224, 224, 35, 35, 520, 520, 450, 449},
    {u"res://?PNG/Scope_Vector_709.png", 16, 16, 256, 256, 224, 224, 35, 35, 520, 520, 450, 449},
    Scale(u"res://?PNG/Scope_Wf_YUV_Y.png", 7, 12, 559, 367, 496, 337),
    Scale(u"res://?PNG/Scope_Wf_YUV_Cb-Cr.png", 7, 11, 561, 361, 496, 338),
    Scale(u"res://?PNG/Scope_Wf_YUV_Parade.png", 60, 12, 615, 363, 494, 336),
    Scale(u"res://?PNG/Scope_Wf_IRE_Y_0.png", 7, 12, 559, 367, 496, 337),
    Scale(u"res://?PNG/Scope_Wf_IRE_Y_75.png", 7, 12, 559, 367, 496, 337),
    Scale(u"res://?PNG/Scope_Wf_RGB_SingleChannel.png", 5, 12, 541, 398, 488, 370),
    Scale(u"res://?PNG/Scope_Wf_RGB_Parade.png", 7, 12, 541, 434, 487, 370),
    Scale(u"res://?PNG/Scope_Hist_YUV_SingleChannel.png", 10, 13, 547, 414, 488, 363),
    Scale(u"res://?PNG/Scope_Hist_RGB_SingleChannel.png", 11, 12, 548, 419, 488, 368),
    Scale(u"res://?PNG/Scope_Hist_RGB_Parade.png", 11, 14, 565, 419, 488, 369),
};

using qd::bitmap::FourCC;

}  // namespace

// The parameter is unsigned, so one comparison covers the range: 15 gives the last row, 16 gives
// null. The rows are static, so callers may keep the pointer and must not free it.
const ScopeType* Type(std::uint32_t type) { return type < kTypeCount ? &kTypes[type] : nullptr; }

// Each case must fit the kTypes row of the same number. Types 1, 5 and 6 share one renderer, since
// just the scale behind the trace differs.
qd::ctrl::VideoScopeRenderBase* CreateRenderer(std::uint32_t type) {
  switch (type) {
    case 0:
      return new qd::ctrl::ChromaScopeRenderer;
    case 1:
    case 5:
    case 6:
      return new qd::ctrl::YScopeRenderer;
    case 2:
      return new qd::ctrl::UScopeRenderer;
    case 3:
      return new qd::ctrl::VScopeRenderer;
    case 4:
      return new qd::ctrl::ParadeScopeRenderer;
    case 7:
      return new qd::ctrl::RScopeRenderer;
    case 8:
      return new qd::ctrl::GScopeRenderer;
    case 9:
      return new qd::ctrl::BScopeRenderer;
    case 10:
      return new qd::ctrl::RGBParadeScopeRenderer;
    case 11:
      return new qd::ctrl::LumaScopeRenderer;
    case 12:
      return new qd::ctrl::RHistogramRenderer;
    case 13:
      return new qd::ctrl::GHistogramRenderer;
    case 14:
      return new qd::ctrl::BHistogramRenderer;
    case 15:
      return new qd::ctrl::HistogramParadeRenderer;
    default:
      return nullptr;
  }
}

// An out-of-range value falls back to the Y waveform's row instead of reading past the table.
// kGraticuleCount, which a view holds before its first type is set, is such a value.
const mezzanine::GraticuleDescriptor& Descriptor(Graticule graticule) {
  return kGraticules[graticule < kGraticuleCount ? graticule : kYuvY];
}

namespace {

// Shares no code with IsSd's list; a fourcc in neither counts as unknown, and the two functions
// below treat that case differently.
bool IsHd(std::uint32_t fourcc) {
  return fourcc == FourCC("U709") || fourcc == FourCC("QD50") || fourcc == FourCC("QD52") ||
         fourcc == FourCC("QD54");
}

bool IsSd(std::uint32_t fourcc) {
  return fourcc == FourCC("YUY2") || fourcc == FourCC("QD40") || fourcc == FourCC("QD41") ||
         fourcc == FourCC("QD42") || fourcc == FourCC("QD44");
}

}  // namespace

Graticule VectorGraticuleFor(std::uint32_t fourcc) { return IsHd(fourcc) ? kVector709 : kVector601; }

// With kVector709 showing, YUY2 switches to 601, but an unlisted code keeps 709, where
// VectorGraticuleFor would answer 601.
Graticule VectorGraticuleOnNotice(std::uint32_t fourcc, Graticule current) {
  if (IsHd(fourcc)) return kVector709;
  if (IsSd(fourcc)) return kVector601;
  return current;
}

}  // namespace kelvra::ui::scopetypes
