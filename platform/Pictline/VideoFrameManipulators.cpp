/*
 * Copies and converts rectangles between frames, weaves and rebuilds interlaced fields, and edits
 * or measures alpha. Frames are opened through Pixels, which fetches the buffer and layout
 * interfaces and works out the plane shape; format and rectangle checks follow, and MarkModified
 * comes before the first pixel is written, so a refusal by those checks leaves the destination as
 * it was. CopyFrame goes through CopyRect, which picks between CopyFramePixels, a row copy and the
 * image renderer. The three alpha operations share one walk, ForEachAlpha, and differ in the
 * callback they pass.
 */
#include "Pictline/VideoFrameManipulators.h"

#include <algorithm>
#include <cstring>

#include "Pictline/FrameLayout.h"
#include "Pictline/PixelFormatMaps.h"
#include "Pictline/VideoFrames.h"
#include "Stillmill/ImageRenderer.h"

namespace PQ {

namespace {

// A frame's pixels as the manipulators reach them.
struct Pixels {
  KWB::InterfaceRef<YW::IVideoFrameBuffer> buffer;
  KWB::InterfaceRef<YW::IVideoFrameLayout> layout;
  // Describes the format at this size; the distance between rows comes from `layout`, so use both
  // when addressing pixels.
  FrameLayout shape;

  // Must return true before any other member is used: Row dereferences both interfaces unchecked.
  // False means the frame lacks an interface or its format has no known layout.
  bool Open(YW::IVideoFrame& frame) {
    buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(&frame, YW::kIID_IVideoFrameBuffer);
    layout = YW::QueryFrameInterface<YW::IVideoFrameLayout>(&frame, YW::kIID_IVideoFrameLayout);
    return buffer && layout &&
           GetFrameLayout(frame.GetPixelFormat(), frame.GetWidth(), frame.GetHeight(), &shape);
  }
  // One plane with a fixed pixel size, so a pixel's address can be computed. Planar 4:2:0 and
  // compressed DV frames fail this test.
  bool Packed() const { return shape.planeCount == 1 && shape.bytesPerPixel > 0; }
  std::uint8_t* Row(std::int32_t plane, std::int32_t row) {
    return buffer->GetPlane(plane) + static_cast<std::ptrdiff_t>(row) * layout->GetPlaneRowBytes(plane);
  }
  // Bytes of a row of `width` pixels of plane `plane`.
  std::size_t RowLength(std::int32_t plane, std::int32_t width) const {
    // Three planes mean one byte per sample with chroma at half width, rounded up: a width of 5
    // gives 5 luma bytes and 3 in each chroma plane.
    if (shape.planeCount == 3) return static_cast<std::size_t>(plane == 0 ? width : (width + 1) / 2);
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(shape.bytesPerPixel);
  }
  std::int32_t PlaneRows(std::int32_t plane, std::int32_t height) const {
    return plane == 0 ? height : (height + 1) / 2;
  }
};

bool Is422(const yulmediatypes::PixelFormat& f) {
  return (f.properties & yulmediatypes::kPixelFormatProperty_LayoutMask) ==
         yulmediatypes::kPixelFormatProperty_Layout422;
}

// Gives 0 for a format missing from the table, so a test for one exact depth also refuses unknown
// formats.
std::int32_t SampleBits(const yulmediatypes::PixelFormat& f) {
  const yulmediatypes::PixelFormatInfo* info = yulmediatypes::FindPixelFormatInfo(f);
  return info != nullptr ? info->bitsPerSample : 0;
}

// Where the alpha sample of a 4:4:4:4 pixel lies (its index among the four).
std::int32_t AlphaIndex(const yulmediatypes::PixelFormat& f) {
  // Counted in samples, not bytes: the caller multiplies by the sample size, so alpha stored last
  // in a 16-bit pixel starts at byte 2 * 3 = 6.
  return f.fourCC == yulmediatypes::MakeFourCC('A', 'R', 'G', 'B') ? 0 : 3;
}

// Calls `each` with a pointer to the alpha sample of every pixel, by depth.
template <class Each>
std::int32_t ForEachAlpha(YW::IVideoFrame& frame, bool write, Each each) {
  if (!frame.HasAlpha()) return 0;
  Pixels p;
  if (!p.Open(frame) || !p.Packed()) return kResult_Unsupported;
  // Only writers mark the frame, so a read-only walk such as CalculateAlphaBounds also works on
  // frames that may not change.
  if (write && !frame.MarkModified()) return kResult_NotWritable;
  const std::int32_t bits = SampleBits(frame.GetPixelFormat());
  const std::int32_t index = AlphaIndex(frame.GetPixelFormat());
  for (std::int32_t y = 0; y < frame.GetHeight(); ++y) {
    std::uint8_t* row = p.Row(0, y);
    for (std::int32_t x = 0; x < frame.GetWidth(); ++x) {
      std::uint8_t* pixel = row + static_cast<std::ptrdiff_t>(x) * p.shape.bytesPerPixel;
      if (bits == 8)
        each(x, y, pixel + index, 8);
      else if (bits == 16)
        each(x, y, pixel + 2 * index, 16);
      else
        each(x, y, pixel + 4 * index, 32);
    }
  }
  return 0;
}

}  // namespace

std::int32_t VideoFrameManipulators::CopyRect(YW::IVideoFrame& source, const YW::Rect& sourceRect,
                                              YW::IVideoFrame& destination, const YW::Rect& destinationRect,
                                              yulmediatypes::RenderQuality quality, std::int32_t) {
  if (sourceRect.IsEmpty() || destinationRect.IsEmpty() || !source.ContainsRect(sourceRect) ||
      !destination.ContainsRect(destinationRect))
    return kResult_BadSize;
  Pixels from, to;
  if (!from.Open(source) || !to.Open(destination)) return kResult_Unsupported;
  const YW::Rect fromBounds = source.GetBounds(), toBounds = destination.GetBounds();
  // Whole means equal to the frame's bounds, not merely of the same size; bounds need not start at
  // 0, hence the subtractions of the bounds' origin below.
  const bool wholeFrom = sourceRect == fromBounds, wholeTo = destinationRect == toBounds;
  // Without a fixed pixel size there is no address for a corner inside the frame, so such frames
  // are taken only in full.
  if ((!from.Packed() && !wholeFrom) || (!to.Packed() && !wholeTo)) return kResult_Unsupported;
  // Two neighbouring 4:2:2 pixels share their chroma, so a start on an odd column would split a
  // pair and swap the chroma samples. The column is counted from the frame's left edge.
  if ((Is422(source.GetPixelFormat()) && (sourceRect.left - fromBounds.left) % 2 != 0) ||
      (Is422(destination.GetPixelFormat()) && (destinationRect.left - toBounds.left) % 2 != 0))
    return kResult_Unsupported;
  const bool sameShape = source.GetPixelFormat() == destination.GetPixelFormat() &&
                         sourceRect.Width() == destinationRect.Width() &&
                         sourceRect.Height() == destinationRect.Height();
  // CopyFramePixels marks the destination itself, which is why this exit comes before the
  // MarkModified below.
  if (sameShape && wholeFrom && wholeTo)
    return CopyFramePixels(source, destination) ? 0 : kResult_NotWritable;
  const std::uint32_t fromCode = JQPixelFormatToIRPixelFormat(source.GetPixelFormat());
  const std::uint32_t toCode = JQPixelFormatToIRPixelFormat(destination.GetPixelFormat());
  // Renderer codes matter only when converting or scaling; a same-shape copy goes on even if the
  // renderer does not know the format.
  if (!sameShape && (fromCode == IR_PixelFormat_Invalid || toCode == IR_PixelFormat_Invalid))
    return kResult_Unsupported;
  if (!destination.MarkModified()) return kResult_NotWritable;
  auto at = [](Pixels& p, const YW::Rect& r, const YW::Rect& bounds) {
    if (!p.Packed()) return p.buffer->GetPixels();
    return p.Row(0, r.top - bounds.top) +
           static_cast<std::ptrdiff_t>(r.left - bounds.left) * p.shape.bytesPerPixel;
  };
  std::uint8_t* fromAt = at(from, sourceRect, fromBounds);
  std::uint8_t* toAt = at(to, destinationRect, toBounds);
  // Only packed frames get here: a partial rectangle of another kind was refused above, and two
  // whole ones went to CopyFramePixels. Each side advances by its own row bytes, since the two
  // frames may be of different widths.
  if (sameShape) {
    for (std::int32_t y = 0; y < sourceRect.Height(); ++y)
      std::memcpy(toAt + static_cast<std::ptrdiff_t>(y) * to.layout->GetRowBytes(),
                  fromAt + static_cast<std::ptrdiff_t>(y) * from.layout->GetRowBytes(),
                  from.RowLength(0, sourceRect.Width()));
    return 0;
  }
  // Packed rows are their row bytes apart; 4:2:0 lies as the renderer lays
  // it out (0); a DV frame is handed over with its byte count.
  auto step = [](Pixels& p) {
    if (p.Packed()) return p.layout->GetRowBytes();
    return p.shape.bytesPerPixel == 0 ? static_cast<std::int32_t>(p.shape.totalBytes) : 0;
  };
  const std::int32_t result = IR_ScaleConvert(
      fromAt, step(from), sourceRect.Width(), sourceRect.Height(), fromCode, 0, toAt, step(to),
      destinationRect.Width(), destinationRect.Height(), toCode, 0, static_cast<std::int32_t>(quality));
  return result == IR_OK ? 0 : kResult_Unsupported;
}

std::int32_t VideoFrameManipulators::CopyFrame(YW::IVideoFrame& source, YW::IVideoFrame& destination,
                                               yulmediatypes::RenderQuality quality) {
  return CopyRect(source, source.GetBounds(), destination, destination.GetBounds(), quality, 0);
}

std::int32_t VideoFrameManipulators::MergePulldownFrames(YW::IVideoFrame& later, YW::IVideoFrame& earlier) {
  if (later.GetPixelFormat() != earlier.GetPixelFormat() || later.GetWidth() != earlier.GetWidth() ||
      later.GetHeight() != earlier.GetHeight())
    return kResult_Unsupported;
  Pixels to, from;
  // A single plane without a pixel size is compressed data, which has no field rows to exchange.
  if (!to.Open(later) || !from.Open(earlier) || (to.shape.bytesPerPixel == 0 && to.shape.planeCount == 1))
    return kResult_Unsupported;
  if (!later.MarkModified()) return kResult_NotWritable;
  // The second field's rows: odd rows after an upper first field.
  const std::int32_t second = later.GetFieldType() == yulmediatypes::kFieldType_LowerFirst ? 0 : 1;
  // Fields alternate within each plane, chroma included, so every plane gets the same row parity.
  // With an upper first field and 1080 rows of 4:2:0, luma rows 1, 3 to 1079 and chroma rows 1, 3
  // to 539 come from `earlier`.
  for (std::int32_t plane = 0; plane < to.shape.planeCount; ++plane) {
    const std::size_t length = to.RowLength(plane, later.GetWidth());
    for (std::int32_t y = second; y < to.PlaneRows(plane, later.GetHeight()); y += 2)
      std::memcpy(to.Row(plane, y), from.Row(plane, y), length);
  }
  return 0;
}

std::int32_t VideoFrameManipulators::DeinterlaceVideoFrame(YW::VideoFrameRef& frame, std::int32_t field) {
  if (!frame) return kResult_BadSize;
  if (SampleBits(frame->GetPixelFormat()) != 8) return kResult_Unsupported;
  // Work goes on in a separate reference; the caller's `frame` is replaced only at the end, so a
  // failure leaves it pointing at the frame it came with.
  YW::VideoFrameRef work = MakeWriteableVideoFrame(frame, yulmediatypes::kRenderQuality_Full);
  Pixels p;
  if (!work || !p.Open(*work)) return kResult_Unsupported;
  // Any value other than 1 or 2, not just 0, selects the frame's own first field.
  if (field != 1 && field != 2) field = work->GetFieldType() == yulmediatypes::kFieldType_LowerFirst ? 2 : 1;
  if (!work->MarkModified()) return kResult_NotWritable;
  const std::int32_t rebuilt = field == 1 ? 1 : 0;  // the rows of the other field
  for (std::int32_t plane = 0; plane < p.shape.planeCount; ++plane) {
    const std::int32_t rows = p.PlaneRows(plane, work->GetHeight());
    const std::size_t length = p.RowLength(plane, work->GetWidth());
    // Only rows of the discarded field are written and only rows of the kept one are read, so
    // working in place never averages a rebuilt row. At an edge the single neighbour counts twice:
    // with 4 rows and field 1, row 1 is the mean of rows 0 and 2, and row 3 repeats row 2.
    for (std::int32_t y = rebuilt; y < rows; y += 2) {
      const std::uint8_t* above = y > 0 ? p.Row(plane, y - 1) : p.Row(plane, y + 1);
      const std::uint8_t* below = y + 1 < rows ? p.Row(plane, y + 1) : above;
      std::uint8_t* row = p.Row(plane, y);
      // Averages byte by byte whatever the sample means, which is why only 8-bit formats are let
      // in. The added 1 rounds halves up: 10 and 13 give 24 / 2 = 12.
      for (std::size_t i = 0; i < length; ++i)
        row[i] = static_cast<std::uint8_t>((above[i] + below[i] + 1) / 2);
    }
  }
  work->SetFieldType(yulmediatypes::kFieldType_Progressive);
  frame = work;
  return 0;
}

std::int32_t VideoFrameManipulators::OpaqueAlpha(YW::IVideoFrame& frame) {
  return ForEachAlpha(frame, true, [](std::int32_t, std::int32_t, std::uint8_t* a, int bits) {
    if (bits == 8)
      *a = 255;
    else if (bits == 16) {
      const std::uint16_t v = 65535;
      // Written through memcpy because `a` is a byte pointer, so no alignment or aliasing rule is
      // relied on.
      std::memcpy(a, &v, 2);
    } else {
      const float v = 1.0f;
      std::memcpy(a, &v, 4);
    }
  });
}

std::int32_t VideoFrameManipulators::InvertAlpha(YW::IVideoFrame& frame) {
  return ForEachAlpha(frame, true, [](std::int32_t, std::int32_t, std::uint8_t* a, int bits) {
    if (bits == 8)
      *a = static_cast<std::uint8_t>(255 - *a);
    else if (bits == 16) {
      std::uint16_t v;
      std::memcpy(&v, a, 2);
      v = static_cast<std::uint16_t>(65535 - v);
      std::memcpy(a, &v, 2);
    } else {
      float v;
      std::memcpy(&v, a, 4);
      // Not clamped: 0.25 becomes 0.75, but an alpha of 1.5 becomes -0.5. Inverting again brings
      // back the value, up to float rounding.
      v = 1.0f - v;
      std::memcpy(a, &v, 4);
    }
  });
}

std::int32_t VideoFrameManipulators::CalculateAlphaBounds(YW::IVideoFrame& frame, YW::Rect* bounds) {
  if (bounds == nullptr) return kResult_BadSize;
  const YW::Rect whole = frame.GetBounds();
  // Needed before the walk: ForEachAlpha returns 0 without visiting a pixel here, which would read
  // as an empty picture instead of a full one.
  if (!frame.HasAlpha()) {
    *bounds = whole;
    return 0;
  }
  // Starts inverted so that the first visible pixel sets all four edges; `right` still at -1
  // afterwards means none was seen.
  std::int32_t left = frame.GetWidth(), top = frame.GetHeight(), right = -1, bottom = -1;
  const std::int32_t result =
      ForEachAlpha(frame, false, [&](std::int32_t x, std::int32_t y, std::uint8_t* a, int bits) {
        bool seen = false;
        if (bits == 8)
          seen = *a != 0;
        else if (bits == 16)
          seen = a[0] != 0 || a[1] != 0;
        else {
          float v;
          std::memcpy(&v, a, 4);
          seen = v != 0.0f;
        }
        if (!seen) return;
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      });
  // On failure `*bounds` is left untouched. Otherwise the edges are moved to the frame's origin
  // and the far ones made exclusive: one visible pixel at column 5, row 7 of a frame starting at
  // 0, 0 gives 5, 7, 6, 8.
  if (result != 0) return result;
  *bounds = right < 0 ? YW::Rect{}
                      : YW::Rect{whole.left + left, whole.top + top, whole.left + right + 1,
                                 whole.top + bottom + 1};
  return 0;
}

}  // namespace PQ
