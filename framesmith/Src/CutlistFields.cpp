/*
 * Moves pictures between whole frames and single fields, and builds progressive or interlaced
 * frames out of them. Whole and Field turn a frame into a plain description of memory (address,
 * row step, size, format), and the IR_ routines work on those descriptions. Frames for which
 * NeedsWholeFrameAccess is true are handed over whole with a field selector, while the others can
 * have a field described as every other row. InterlaceFrames and DeinterlaceFrame sit on top and
 * pick the path by field, size and time.
 */
#include <cstdint>

#include "Pictline/PixelFormatMaps.h"
#include "Pictline/VideoFrames.h"
#include "Stillmill/FieldRoutines.h"
#include "Stillmill/ImageRenderer.h"
#include "framesmith/Inc/CutlistRenderer.h"

namespace QV {

namespace {

// What the image library is told of a picture.
struct Picture {
  // First stored row, borrowed from the frame's buffer, so the frame must outlive the description.
  std::uint8_t* address = nullptr;
  std::int32_t stride = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint32_t format = 0;
};

Picture Whole(const YW::VideoFrameRef& frame) {
  auto buffer =
      YW::QueryFrameInterface<YW::IVideoFrameBuffer>(frame.operator->(), YW::kIID_IVideoFrameBuffer);
  auto layout = YW::QueryFrameInterface<YW::IVideoFrameLayout>(frame.Get(), YW::kIID_IVideoFrameLayout);
  Picture picture;
  picture.address = buffer->GetPixels();
  picture.stride = layout->GetRowBytes();
  picture.width = frame->GetWidth();
  picture.height = frame->GetHeight();
  picture.format = PQ::JQPixelFormatToIRPixelFormat(frame->GetPixelFormat());
  return picture;
}

// One field of a line-addressable frame: every other row from the field's
// first stored row. Of an odd number of lines the field stored first holds
// one line more, so neither field reaches past the buffer.
Picture Field(const YW::VideoFrameRef& frame, bool lowerField) {
  Picture picture = Whole(frame);
  const bool bottomUp = IR_IsOriginBottomLeft(picture.format);
  // Picture line 0 is stored last in a bottom-up frame: the upper field's
  // rows start one row in exactly when the height is even.
  const bool startsOneRowIn = bottomUp ? (lowerField == (picture.height % 2 != 0)) : lowerField;
  const std::int32_t storedFirst = startsOneRowIn ? picture.height / 2 : (picture.height + 1) / 2;
  // Must come before the stride is doubled: the step to the second row is one original row.
  if (startsOneRowIn) picture.address += picture.stride;
  picture.stride *= 2;
  picture.height = storedFirst;
  return picture;
}

// Selector 0 takes the source rows as described; 1 picks the upper and 2 the lower field out of a
// whole source.
void ScaleConvert(const Picture& s, std::int32_t selector, const Picture& d, const RenderParams& params) {
  IR_ScaleConvert(s.address, s.stride, s.width, s.height, s.format, selector, d.address, d.stride, d.width,
                  d.height, d.format, 0, static_cast<std::int32_t>(params.quality));
}

}  // namespace

void ScaleConvertFrame(const YW::VideoFrameRef& source, const YW::VideoFrameRef& destination, bool lowerField,
                       const RenderParams& params) {
  ScaleConvert(Whole(source), lowerField ? 2 : 1, Whole(destination), params);
}

// Fills only the rows of the named field in the destination, so the other field's rows keep what
// they held. The source is described whole and its field is picked by the selector.
void ScaleFrameIntoField(const YW::VideoFrameRef& source, const YW::VideoFrameRef& destination,
                         bool lowerField, const RenderParams& params) {
  if (!destination->MarkModified()) return;
  ScaleConvert(Whole(source), lowerField ? 2 : 1, Field(destination, lowerField), params);
}

void ScaleFieldToField(const YW::VideoFrameRef& source, const YW::VideoFrameRef& destination, bool lowerField,
                       const RenderParams& params) {
  // Stepping over every other row means nothing for such a source, so its field is picked by
  // selector instead.
  if (NeedsWholeFrameAccess(source)) {
    ScaleFrameIntoField(source, destination, lowerField, params);
    return;
  }
  if (!destination->MarkModified()) return;
  ScaleConvert(Field(source, lowerField), 0, Field(destination, lowerField), params);
}

// A field that keeps its parity is only scaled into place. One that changes parity goes through
// IR_DeinterlaceCopy, which is given the whole destination picture and not just one field of it.
void CopyFieldToField(const YW::VideoFrameRef& source, bool sourceLower, const YW::VideoFrameRef& destination,
                      bool destinationLower, const RenderParams& params) {
  if (sourceLower == destinationLower) {
    ScaleFieldToField(source, destination, sourceLower, params);
    return;
  }
  const Picture d = Whole(destination);
  if (!destination->MarkModified()) return;
  if (!NeedsWholeFrameAccess(source)) {
    // Nothing is scaled on this path: the size handed over is the source's own.
    const Picture s = Whole(source);
    IR_DeinterlaceCopy(s.address, s.stride, s.format, d.address, d.stride, d.format, s.width, s.height,
                       sourceLower ? 1 : 0, static_cast<std::int32_t>(params.deinterlaceQuality));
    return;
  }
  // The source field, scaled to the destination's width and to as many lines
  // as that field has in the destination, shown to the routine as the
  // matching lines of an interleaved picture of half the row bytes.
  RenderParams fieldParams = params;
  fieldParams.width = static_cast<std::uint32_t>(d.width);
  // CreateOutputFieldFrame halves this height, so it is made even first. For 5 destination lines
  // the lower field asks for 4 and gets 2, the upper asks for 6 and gets 3.
  fieldParams.height = static_cast<std::uint32_t>(sourceLower ? d.height / 2 * 2 : (d.height + 1) / 2 * 2);
  fieldParams.pixelFormat = destination->GetPixelFormat();
  YW::VideoFrameRef field = CreateOutputFieldFrame(fieldParams, false, false);
  ScaleConvertFrame(source, field, sourceLower, params);
  const Picture t = Whole(field);
  const std::int32_t half = t.stride / 2;
  const bool back =
      (sourceLower && IR_IsOriginTopLeft(t.format)) || (!sourceLower && IR_IsOriginBottomLeft(t.format));
  // The line before the field frame's first row is never read: only the
  // source field's lines are.
  const auto start =
      reinterpret_cast<std::uintptr_t>(t.address) - (back ? static_cast<std::uintptr_t>(half) : 0u);
  // The start is worked out as an integer because it may lie ahead of the buffer, where pointer
  // arithmetic is undefined.
  IR_DeinterlaceCopy(reinterpret_cast<const void*>(start), half, t.format, d.address, d.stride, d.format,
                     d.width, d.height, sourceLower ? 1 : 0,
                     static_cast<std::int32_t>(params.deinterlaceQuality));
}

// Yields a frame that can be written and holds the field to keep. A new target receives only that
// field's rows, leaving the rest to the deinterlacer; a writable source is conformed and reused
// instead.
YW::VideoFrameRef PrepareDeinterlaceTarget(const YW::VideoFrameRef& source, const RenderParams& params,
                                           bool lowerField, bool forceNew) {
  const bool whole = NeedsWholeFrameAccess(source);
  if (whole || source->IsReadOnly() || forceNew) {
    YW::VideoFrameRef target = CreateOutputFrameLike(params, source, false, false);
    if (target) target->SetFieldType(source->GetFieldType());
    if (whole) {
      ScaleFrameIntoField(source, target, lowerField, params);
    } else {
      ScaleFieldToField(source, target, lowerField, params);
    }
    return target;
  }
  return PQ::MakeWriteableVideoFrame(ConformFrame(source, params), params.quality);
}

YW::VideoFrameRef DeinterlaceFrame(const YW::VideoFrameRef& source, std::uint32_t quality, bool lowerField,
                                   const RenderParams& params, bool forceNew) {
  const auto height = static_cast<std::uint32_t>(source->GetHeight());
  // One field already has enough lines here: a 1080-line source has 540 per field, just what a
  // 540-line output needs. The field is scaled straight to the output and no lines are
  // interpolated.
  if ((height == 2 * params.height || height == 4 * params.height) && NeedsWholeFrameAccess(source)) {
    YW::VideoFrameRef output = CreateOutputFrame(params, false, false);
    if (!output) return {};
    output->SetFieldType(yulmediatypes::kFieldType_Progressive);
    ScaleConvertFrame(source, output, lowerField, params);
    return output;
  }
  YW::VideoFrameRef target = PrepareDeinterlaceTarget(source, params, lowerField, forceNew);
  const Picture t = Whole(target);
  if (target->MarkModified()) {
    IR_Deinterlace(t.address, t.stride, t.format, t.width, t.height, lowerField ? 1 : 0,
                   static_cast<std::int32_t>(quality));
  }
  // Replaces the source's field type, which PrepareDeinterlaceTarget copies to a new target.
  target->SetFieldType(yulmediatypes::kFieldType_Progressive);
  return target;
}

YW::VideoFrameRef InterlaceFrames(const YW::TickTimeRange& range, const RenderParams& params,
                                  const YW::VideoFrameRef& a, const YW::TickTimeRange& rangeA,
                                  const YW::VideoFrameRef& b, const YW::TickTimeRange& rangeB) {
  // Times decide which field of each frame is used. For a range of (10, 20), a frame spanning (0,
  // 10) given as a supplies its upper field, and one spanning (10, 20) its lower.
  const bool aLower = rangeA.second == range.second;
  const bool bLower = rangeB.first != range.first;
  RenderParams own = params;
  // A frame not at sequence size sets the size and aspect of the result; otherwise those of params
  // stand.
  if (!FrameIsAtSequenceSize(a, params)) {
    own.width = static_cast<std::uint32_t>(a->GetWidth());
    own.height = static_cast<std::uint32_t>(a->GetHeight());
    own.pixelAspectRatio = a->GetPixelAspectRatio();
  }
  if (range.first == range.second && a.Get() == b.Get()) {
    return DeinterlaceFrame(a, params.deinterlaceQuality, aLower, own, false);
  }
  YW::VideoFrameRef output = CreateOutputFrameLike(own, a, false, false);
  // The lower field goes first: if a supplies its upper field, IR_DeinterlaceCopy gets the whole
  // output, and b's field is laid on afterwards.
  CopyFieldToField(a, aLower, output, true, own);
  CopyFieldToField(b, bLower, output, false, own);
  return output;
}

}  // namespace QV
