/*
 * Draws a picture, placed and faded by motion transforms, onto a lower frame or onto an output
 * frame of its own. RenderFrameOntoLower brings the inputs into a drawable format and picks the
 * destination, RenderMotion decides between one pass and two, and RenderMotionPass hands the pixel
 * buffers to the IR routines. ApplyMotion is the way in when there is no lower frame. A failed
 * conversion or drawing comes back as an empty frame, while broken preconditions throw.
 */
#include "framesmith/Inc/MotionCompositing.h"

#include "Pictline/PixelFormatMaps.h"
#include "Pictline/VideoFrameManipulators.h"
#include "Stillmill/Motion.h"
#include "framesmith/Inc/CutlistRenderer.h"
#include "yulcore/Contract.h"
#include "yulmediatypes/WorkingPixelFormat.h"

namespace QV {
namespace {

constexpr const char* kSource = "CutlistRenderer";

// The comparison is exact, so opacities of 0.5 and 0.501 count as different and lead to two passes
// over a lower frame.
bool SameBlend(const MotionTransform& a, const MotionTransform& b) {
  return a.blendMode == b.blendMode && a.blendOpacity == b.blendOpacity;
}

}  // namespace

// One shared instance, built on the first call and valid from then on, so callers may keep the
// reference.
const MotionTransform& IdentityMotionTransform() {
  static const MotionTransform identity;
  return identity;
}

YW::VideoFrameRef RenderFrameOntoLower(YW::VideoFrameRef upper, const MotionTransform& first,
                                       const MotionTransform& second, YW::VideoFrameRef lower,
                                       const RenderParams& params) {
  if (!upper) yulcore::debug::ThrowInputContractViolation("inFrame", kSource, __LINE__);
  if (lower && !FrameAlreadyConformsToOutput(lower, params))
    yulcore::debug::ThrowInputContractViolation(
        "!inLowerFrame || FrameAlreadyConformsToOutput(inLowerFrame, inRenderParams)", kSource, __LINE__);
  // At quality 5 both frames are composited in linear light: converted to
  // premultiplied linear float first, the motion routine then mixing in it.
  const bool linear = params.quality == yulmediatypes::kRenderQuality_FullLinear;
  // Only this copy gets the linear format; `params` keeps the caller's format, which the output
  // frame is created with.
  RenderParams working = params;
  if (linear) {
    working.pixelFormat = yulmediatypes::kPixelFormat_BGRP_4444_32f_Linear;
    upper = ConvertFramePixelFormat(working, upper, working.pixelFormat, {});
  }
  upper = ConformFrame(upper, working);
  if (!upper) return {};
  // The motion routines draw 4:4:4:4 pictures only: a frame in a format of
  // its own (a compressed DV frame straight from its file) is converted to
  // the request's first.
  if (!(yulmediatypes::Select4444PixelFormat(upper->GetPixelFormat(), params.quality) ==
        upper->GetPixelFormat())) {
    upper = ConvertFramePixelFormat(working, upper, working.pixelFormat, {});
    if (!upper) return {};
  }
  const bool hasLower = static_cast<bool>(lower);
  if (hasLower) {
    const YW::Rect region = upper->GetValidRegion();
    // Nothing of the upper picture is visible, so the lower frame is the result. This has to come
    // before the linear conversion below, so that the caller gets the lower frame in its own
    // format.
    if (region == YW::Rect{0, 0, 0, 0}) return lower;
    if (linear) {
      lower = ConformFrame(ConvertFramePixelFormat(working, lower, working.pixelFormat, {}), working);
      if (!lower) return {};
    }
  }
  // This is the exact opposite of the single-pass test in RenderMotion, and the two must change
  // together: here it keeps a two-pass render from drawing into the lower frame itself.
  const bool twoPasses = !RenderTransformEquals(first, second) || (hasLower && !SameBlend(first, second));
  YW::VideoFrameRef destination;
  // A frame in the shared cache is anybody's: it is drawn onto a copy.
  if (hasLower && !lower->IsReadOnly() && !lower->IsCached() &&
      lower->GetPixelFormat() == working.pixelFormat && !twoPasses) {
    destination = lower;
  } else {
    destination = CreateOutputFrame(params, !hasLower, !hasLower);
    if (!destination) return {};
    destination->SetFieldType(static_cast<yulmediatypes::FieldType>(params.fieldType));
    if (hasLower) PQ::VideoFrameManipulators::CopyFrame(*lower, *destination, params.quality);
  }
  // This function's hold on the lower frame ends before drawing. When the frame is drawn in place,
  // `destination` still keeps it alive.
  lower.Reset();
  if (!RenderMotion(upper, destination, first, second, params, hasLower)) return {};
  return destination;
}

// When there is nothing to do, the very same frame is returned and not a copy, so its pixels stay
// shared with the caller's.
YW::VideoFrameRef ApplyMotion(const YW::VideoFrameRef& frame, const MotionTransform& first,
                              const MotionTransform& second, const RenderParams& params) {
  if (RenderTransformEquals(first, second) && RenderTransformEquals(first, IdentityMotionTransform()) &&
      FrameAlreadyConformsToOutput(frame, params))
    return frame;
  MotionTransform a = first, b = second;
  // With no lower frame there is nothing to blend with, so both transforms get neutral blend
  // settings. The separate `opacity` is left alone and still fades the picture.
  a.blendMode = b.blendMode = kBlendMode_Normal;
  a.blendOpacity = b.blendOpacity = 1.0f;
  return RenderFrameOntoLower(frame, a, b, {}, params);
}

bool RenderMotion(const YW::VideoFrameRef& upper, const YW::VideoFrameRef& destination,
                  const MotionTransform& first, const MotionTransform& second, const RenderParams& params,
                  bool hasLower) {
  // A blend difference counts only over a lower frame. Equal transforms are drawn once with pass
  // mode 0; otherwise `first` is drawn with mode 1 and `second` with mode 2 into the same
  // destination, and a failed first pass stops the second.
  if (RenderTransformEquals(first, second) && (SameBlend(first, second) || !hasLower))
    return RenderMotionPass(upper, destination, first, params, hasLower, 0);
  if (!RenderMotionPass(upper, destination, first, params, hasLower, 1)) return false;
  return RenderMotionPass(upper, destination, second, params, hasLower, 2);
}

// Returns true when the routine reports success and also when the picture has no valid region to
// draw. A frame lacking the buffer or layout interface throws.
bool RenderMotionPass(const YW::VideoFrameRef& upper, const YW::VideoFrameRef& destination,
                      const MotionTransform& transform, const RenderParams& params, bool hasLower,
                      std::int32_t passMode) {
  auto ub = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(upper.operator->(), YW::kIID_IVideoFrameBuffer);
  auto ul = YW::QueryFrameInterface<YW::IVideoFrameLayout>(upper.Get(), YW::kIID_IVideoFrameLayout);
  auto db =
      YW::QueryFrameInterface<YW::IVideoFrameBuffer>(destination.operator->(), YW::kIID_IVideoFrameBuffer);
  auto dl = YW::QueryFrameInterface<YW::IVideoFrameLayout>(destination.Get(), YW::kIID_IVideoFrameLayout);
  if (!ub || !ul || !db || !dl) throw KWB::NullInterfaceException();
  const std::int32_t wU = upper->GetWidth(), hU = upper->GetHeight();
  const std::int32_t wD = destination->GetWidth(), hD = destination->GetHeight();
  const std::uint32_t fieldU = upper->GetFieldType();
  std::uint32_t fieldOut = params.fieldType;
  // If the request names no field type but a field pass is under way, an upper picture of type 1
  // or 2 passes its type on to the output, and the destination is labelled to match.
  if (params.fieldType == 0 && (fieldU == 1 || fieldU == 2) && params.fieldPass != 0) {
    fieldOut = fieldU;
    destination->SetFieldType(static_cast<yulmediatypes::FieldType>(fieldU));
  }
  const YW::Rect region = upper->GetValidRegion();
  IR_Rect irRegion{region.left, region.top, region.right, region.bottom};
  const IR_Rect* usedRegion = nullptr;
  // A null region tells the routine to use the whole picture. The empty case leaves before
  // MarkModified, so the destination stays untouched.
  if (!(region == upper->GetBounds())) {
    if (region == YW::Rect{0, 0, 0, 0}) return true;
    usedRegion = &irRegion;
  }
  MotionTransform t = transform;
  std::int32_t x = 0, y = 0;
  upper->GetDisplayOffset(&x, &y);
  // An offset of -1, -1 stands for none. Otherwise it is turned into a fraction of the upper
  // picture's size: at a request width of 1920 and a picture width of 960, x = -480 gives 480 /
  // 960 - 0.5 = 0, no shift, and x = 0 gives 0.5, half a picture width. The vertical part is
  // subtracted because positionY runs the other way.
  if (!(x == -1 && y == -1) && wU > 0 && hU > 0) {
    t.positionX += static_cast<float>((params.width * 0.5 + x) / wU - 0.5);
    t.positionY -= static_cast<float>((params.height * 0.5 + y) / hU - 0.5);
  }
  // One line as a fraction of the picture height: 1/540 for 540 lines.
  if (t.shiftOneLine != 0 && hU > 0) t.anchorY -= 1.0f / static_cast<float>(hU);
  if (!destination->MarkModified()) return false;
  const std::uint32_t formatU = PQ::JQPixelFormatToIRPixelFormat(upper->GetPixelFormat());
  const std::uint32_t formatD = PQ::JQPixelFormatToIRPixelFormat(destination->GetPixelFormat());
  const std::int32_t num = params.pixelAspectRatio.numerator, den = params.pixelAspectRatio.denominator;
  std::int32_t result = 0;
  // The blend routine takes `blendOpacity` and the mode, the plain one takes `opacity` and whether
  // a lower frame is present. A blend mode without a lower frame therefore goes to the plain
  // routine.
  if (hasLower && t.blendMode != kBlendMode_Normal) {
    result =
        IR_MotionWithBlendMode(ub->GetPixels(), ul->GetRowBytes(), wU, hU, formatU, fieldU, usedRegion,
                               db->GetPixels(), dl->GetRowBytes(), wD, hD, formatD, fieldOut, num, den,
                               t.anchorX, t.anchorY, t.positionX, t.positionY, t.scaleX, t.scaleY, t.rotation,
                               t.blendOpacity, t.filterAmount, 1, passMode, t.blendMode, params.quality);
  } else {
    result = IR_Motion(ub->GetPixels(), ul->GetRowBytes(), wU, hU, formatU, fieldU, usedRegion,
                       db->GetPixels(), dl->GetRowBytes(), wD, hD, formatD, fieldOut, num, den, t.anchorX,
                       t.anchorY, t.positionX, t.positionY, t.scaleX, t.scaleY, t.rotation, t.opacity,
                       hasLower ? 1 : 0, t.filterAmount, 1, passMode, params.quality);
  }
  // The IR routines answer 0 for success; any other value becomes false, which
  // RenderFrameOntoLower turns into an empty frame.
  return result == 0;
}

}  // namespace QV
