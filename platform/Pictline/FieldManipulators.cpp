// Field work of the frame manipulators: exchanging fields, the vertical
// flicker filter and scaled copies that take one field as every other line.

extern "C" {
#include <libswscale/swscale.h>
}

#include <tmmintrin.h>

#include <cstring>
#include <vector>

#include "Pictline/FrameLayout.h"
#include "Pictline/PixelFormatMaps.h"
#include "Pictline/VideoFrameManipulators.h"
#include "Stillmill/FieldRoutines.h"
#include "Stillmill/ImageRenderer.h"

namespace PQ {

namespace {

// One plane of a frame as rows: its first row, row bytes, rows and the bytes
// of a row's samples.
struct Plane {
  // Address of row 0; Row adds multiples of rowBytes to it.
  std::uint8_t* base = nullptr;
  std::int32_t rowBytes = 0;
  std::int32_t rows = 0;
  // Samples only, without the padding that alignment may add to rowBytes, so copies and filters
  // sized by it leave the padding alone.
  std::int32_t rowLength = 0;
};

// The planes of a line-addressable frame; none for other formats.
struct Planes {
  std::int32_t count = 0;
  Plane plane[3];
  // Selects the sample type in VerticalConvolve: 8 and 16 are taken as integers, 32 as float.
  std::int32_t sampleBits = 0;

  // Takes addresses and row bytes from the frame's own faces and uses GetFrameLayout to check the
  // format and to get the bytes of a pixel. It changes nothing in the frame, so callers can try it
  // before they call MarkModified; on false, count is still 0.
  bool Open(YW::IVideoFrame& frame) {
    auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(&frame, YW::kIID_IVideoFrameBuffer);
    auto layout = YW::QueryFrameInterface<YW::IVideoFrameLayout>(&frame, YW::kIID_IVideoFrameLayout);
    const yulmediatypes::PixelFormat format = frame.GetPixelFormat();
    const std::uint32_t packing = format.properties & yulmediatypes::kPixelFormatProperty_PackingMask;
    FrameLayout shape;
    const std::int32_t width = frame.GetWidth(), height = frame.GetHeight();
    if (!buffer || !layout || !GetFrameLayout(format, width, height, &shape)) return false;
    const yulmediatypes::PixelFormatInfo* info = yulmediatypes::FindPixelFormatInfo(format);
    if (info == nullptr) return false;
    sampleBits = info->bitsPerSample;
    if (packing == yulmediatypes::kPixelFormatPacking_Planar420) {
      count = 3;
      for (std::int32_t i = 0; i < 3; ++i) {
        plane[i].base = buffer->GetPlane(i);
        plane[i].rowBytes = layout->GetPlaneRowBytes(i);
        // Chroma rounds up so that an odd side keeps its last sample: a 7 x 5 picture has chroma
        // planes of 4 x 3.
        plane[i].rows = i == 0 ? height : (height + 1) / 2;
        plane[i].rowLength = i == 0 ? width : (width + 1) / 2;
      }
      return true;
    }
    // v210 has a packing of its own and DV frames get 0 bytes a pixel from GetFrameLayout, so
    // neither passes: their bytes can't be handled as rows of whole pixels.
    const bool wholePixels = packing == 0 || packing == yulmediatypes::kPixelFormatPacking_YUY2 ||
                             packing == yulmediatypes::kPixelFormatPacking_UYVY;
    if (!wholePixels || shape.bytesPerPixel <= 0) return false;
    count = 1;
    plane[0].base = buffer->GetPixels();
    plane[0].rowBytes = layout->GetRowBytes();
    plane[0].rows = height;
    plane[0].rowLength = width * shape.bytesPerPixel;
    return true;
  }
  // The offset is multiplied at pointer width, so a large frame doesn't overflow 32 bits. Neither
  // the plane nor the row is checked against its count.
  std::uint8_t* Row(std::int32_t p, std::int32_t row) const {
    return plane[p].base + static_cast<std::ptrdiff_t>(row) * plane[p].rowBytes;
  }
};

// Source and destination opened for a same-format, same-size operation that
// writes the destination.
std::int32_t OpenPair(YW::IVideoFrame& source, YW::IVideoFrame& destination, Planes& s, Planes& d) {
  // Callers walk both frames with the source's row count and row length, which holds only while
  // format and size are equal.
  if (source.GetPixelFormat() != destination.GetPixelFormat() ||
      source.GetWidth() != destination.GetWidth() || source.GetHeight() != destination.GetHeight())
    return kResult_Unsupported;
  // Asked before MarkModified, which on a cached or read-only MemoryVideoFrame logs an error and
  // aborts in debug builds; this way the caller just gets a result code.
  if (destination.IsCached() || destination.IsReadOnly()) return kResult_NotWritable;
  if (!s.Open(source) || !d.Open(destination)) return kResult_Unsupported;
  // Comes last, so that a pair refused above does not count as a modification of the destination.
  if (!destination.MarkModified()) return kResult_NotWritable;
  return 0;
}

// Weights the three rows 1-2-1. Integers are summed in 32 bits, where four times 65535 still fits,
// and the added 2 rounds to nearest: 10, 20 and 41 give (10 + 40 + 41 + 2) >> 2 = 23. Floats need
// no rounding and are not clamped.
template <class T>
void ConvolveRows(const T* above, const T* row, const T* below, T* out, std::int32_t samples) {
  for (std::int32_t i = 0; i < samples; ++i) {
    if constexpr (sizeof(T) == 4) {
      out[i] = (above[i] + 2.0f * row[i] + below[i]) * 0.25f;
    } else {
      out[i] = static_cast<T>((static_cast<std::uint32_t>(above[i]) + 2u * row[i] + below[i] + 2u) >> 2);
    }
  }
}

// Filters each sample with those in the same column above and below, so packed channels never mix.
// Source rows are read again after their neighbour has been written, hence the two frames must not
// share pixels.
template <class T>
void ConvolvePlane(const Planes& s, const Planes& d, std::int32_t p) {
  const std::int32_t rows = s.plane[p].rows;
  const std::int32_t samples = s.plane[p].rowLength / static_cast<std::int32_t>(sizeof(T));
  for (std::int32_t y = 0; y < rows; ++y) {
    // At the top and bottom edge the row stands in for its missing neighbour, giving weights of 3
    // to 1; a plane of a single row comes out unchanged.
    const auto* above = reinterpret_cast<const T*>(s.Row(p, y > 0 ? y - 1 : y));
    const auto* row = reinterpret_cast<const T*>(s.Row(p, y));
    const auto* below = reinterpret_cast<const T*>(s.Row(p, y + 1 < rows ? y + 1 : y));
    ConvolveRows(above, row, below, reinterpret_cast<T*>(d.Row(p, y)), samples);
  }
}

// What libswscale is given of a frame: its pixel format and planes, or a
// copy into yuva444p for VUYA, which libswscale does not read.
struct SwsPicture {
  // AV_PIX_FMT_NONE until Describe has found a format libswscale is given.
  AVPixelFormat format = AV_PIX_FMT_NONE;
  bool vuya = false;
  // Planes in libswscale's order, which for yuva444p is Y, U, V, A and not the V, U, Y, A order of
  // the packed bytes.
  std::uint8_t* data[4] = {nullptr, nullptr, nullptr, nullptr};
  int linesize[4] = {0, 0, 0, 0};
  int width = 0;
  int height = 0;
};

// The 601 and 709 variants share an answer because CopyFrameWithFields comes this way only when
// both frames have the same format, so no colour matrix is involved. AV_PIX_FMT_NONE sends the
// copy to RendererCopy instead.
AVPixelFormat SwsFormat(const yulmediatypes::PixelFormat& format, bool* vuya) {
  *vuya = false;
  if (format == yulmediatypes::kPixelFormat_BGRA_4444_8u) return AV_PIX_FMT_BGRA;
  if (format == yulmediatypes::kPixelFormat_VUYA_4444_8u ||
      format == yulmediatypes::kPixelFormat_VUYA_4444_8u_709) {
    *vuya = true;
    return AV_PIX_FMT_YUVA444P;
  }
  if (format == yulmediatypes::kPixelFormat_YUV_420_Planar_8u_601 ||
      format == yulmediatypes::kPixelFormat_YUV_420_Planar_8u_709)
    return AV_PIX_FMT_YUV420P;
  return AV_PIX_FMT_NONE;
}

// `planes` as a picture of `field` (0 whole, 1 upper, 2 lower lines).
bool Describe(const Planes& planes, const yulmediatypes::PixelFormat& pixelFormat, std::int32_t width,
              std::int32_t height, std::int32_t field, bool destination, SwsPicture& out) {
  out.format = SwsFormat(pixelFormat, &out.vuya);
  if (out.format == AV_PIX_FMT_NONE) return false;
  // A field becomes a picture of its own by starting on its first line and doubling the line size:
  // with 7680 bytes a row, the lower field starts at byte 7680 and advances by 15360.
  const std::int32_t step = field == 0 ? 1 : 2;
  const std::int32_t skip = field == 2 ? 1 : 0;
  out.width = width;
  // The extra line of an odd height is an upper one: 5 lines split into 3 upper and 2 lower.
  out.height = field == 0 ? height : (field == 1 ? (height + 1) / 2 : height / 2);
  for (std::int32_t p = 0; p < planes.count; ++p) {
    out.data[p] = planes.Row(p, skip);
    out.linesize[p] = planes.plane[p].rowBytes * step;
  }
  if (out.vuya) {
    // One buffer a thread and side, kept between calls, so that a frame's
    // planes are not allocated and cleared each time.
    thread_local std::vector<std::uint8_t> planes[2];
    // Source and destination pictures are in use at the same time in ScalePart, so each side has
    // its own buffer. The pointers set below hold until the next Describe for the same side on
    // this thread, which may resize it.
    std::vector<std::uint8_t>& held = planes[destination ? 1 : 0];
    const std::size_t plane = static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height);
    // Only ever grows. Old contents do no harm, as Unpack fills the source side and sws_scale the
    // destination side before either is read.
    if (held.size() < plane * 4) held.resize(plane * 4);
    for (int c = 0; c < 4; ++c) {
      out.data[c] = held.data() + static_cast<std::size_t>(c) * plane;
      out.linesize[c] = out.width;
    }
  }
  return true;
}

// Sixteen VUYA pixels to and from their V, U, Y and A runs: each group of
// four pixels is transposed within its register (the 4 x 4 byte transpose
// is its own inverse), then the registers' four-byte runs are transposed.
__attribute__((target("ssse3"))) void SplitSixteen(const std::uint8_t* in, std::uint8_t* v, std::uint8_t* u,
                                                   std::uint8_t* y, std::uint8_t* a) {
  // Gathers the bytes of four pixels by channel, so each register holds V0-3, U0-3, Y0-3, A0-3.
  const __m128i transpose = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  __m128i r[4];
  for (int i = 0; i < 4; ++i)
    r[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * i)), transpose);
  // Pairs the four-byte runs: vu01 is V0-7 then U0-7, and ya01 is Y0-7 then A0-7. The 64-bit
  // unpacks below join the halves into runs of sixteen.
  const __m128i vu01 = _mm_unpacklo_epi32(r[0], r[1]), vu23 = _mm_unpacklo_epi32(r[2], r[3]);
  const __m128i ya01 = _mm_unpackhi_epi32(r[0], r[1]), ya23 = _mm_unpackhi_epi32(r[2], r[3]);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(v), _mm_unpacklo_epi64(vu01, vu23));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(u), _mm_unpackhi_epi64(vu01, vu23));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(y), _mm_unpacklo_epi64(ya01, ya23));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(a), _mm_unpackhi_epi64(ya01, ya23));
}
// Undoes SplitSixteen in reverse order: the unpacks bring V0-3, U0-3, Y0-3, A0-3 together in one
// register, then the shuffle interleaves them into four pixels. Call it only where the processor
// has SSSE3, as Pack checks.
__attribute__((target("ssse3"))) void JoinSixteen(const std::uint8_t* v, const std::uint8_t* u,
                                                  const std::uint8_t* y, const std::uint8_t* a,
                                                  std::uint8_t* out) {
  const __m128i transpose = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
  const __m128i U = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u));
  const __m128i Y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
  const __m128i A = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  const __m128i vuLow = _mm_unpacklo_epi32(V, U), yaLow = _mm_unpacklo_epi32(Y, A);
  const __m128i vuHigh = _mm_unpackhi_epi32(V, U), yaHigh = _mm_unpackhi_epi32(Y, A);
  const __m128i r[4] = {_mm_unpacklo_epi64(vuLow, yaLow), _mm_unpackhi_epi64(vuLow, yaLow),
                        _mm_unpacklo_epi64(vuHigh, yaHigh), _mm_unpackhi_epi64(vuHigh, yaHigh)};
  for (int i = 0; i < 4; ++i)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), _mm_shuffle_epi8(r[i], transpose));
}

// VUYA rows (every `step`-th from `first`) to and from yuva444p planes.
void Unpack(const Planes& planes, std::int32_t first, std::int32_t step, SwsPicture& picture) {
  // The processor is asked once per process; without SSSE3 the scalar loop does the whole row.
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  const std::size_t width = static_cast<std::size_t>(picture.width);
  for (int y = 0; y < picture.height; ++y) {
    // Picture row y is frame row first + y * step, so the lower field (first 1, step 2) reads
    // frame rows 1, 3, 5.
    const std::uint8_t* row = planes.Row(0, first + y * step);
    const std::size_t at = static_cast<std::size_t>(y) * width;
    std::uint8_t* luma = picture.data[0] + at;
    std::uint8_t* cb = picture.data[1] + at;
    std::uint8_t* cr = picture.data[2] + at;
    std::uint8_t* alpha = picture.data[3] + at;
    std::size_t x = 0;
    if (ssse3)
      for (; x + 16 <= width; x += 16) SplitSixteen(row + 4 * x, cr + x, cb + x, luma + x, alpha + x);
    // Finishes what is left after the blocks of sixteen: a width of 1930 takes 120 blocks and then
    // 10 single pixels.
    for (; x < width; ++x) {
      cr[x] = row[4 * x];
      cb[x] = row[4 * x + 1];
      luma[x] = row[4 * x + 2];
      alpha[x] = row[4 * x + 3];
    }
  }
}
// Mirror of Unpack for the destination, run once sws_scale has filled the planes. With a step of 2
// the other field's rows in the frame stay as they are.
void Pack(const SwsPicture& picture, const Planes& planes, std::int32_t first, std::int32_t step) {
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  const std::size_t width = static_cast<std::size_t>(picture.width);
  for (int y = 0; y < picture.height; ++y) {
    std::uint8_t* row = planes.Row(0, first + y * step);
    const std::size_t at = static_cast<std::size_t>(y) * width;
    const std::uint8_t* luma = picture.data[0] + at;
    const std::uint8_t* cb = picture.data[1] + at;
    const std::uint8_t* cr = picture.data[2] + at;
    const std::uint8_t* alpha = picture.data[3] + at;
    std::size_t x = 0;
    if (ssse3)
      for (; x + 16 <= width; x += 16) JoinSixteen(cr + x, cb + x, luma + x, alpha + x, row + 4 * x);
    for (; x < width; ++x) {
      row[4 * x] = cr[x];
      row[4 * x + 1] = cb[x];
      row[4 * x + 2] = luma[x];
      row[4 * x + 3] = alpha[x];
    }
  }
}

// Owns one thread's scaling context and frees it when the thread ends.
struct SwsHolder {
  ~SwsHolder() { sws_freeContext(context); }
  SwsContext* context = nullptr;
};

// One field (or the whole) of source into one field (or the whole) of
// destination.
std::int32_t ScalePart(YW::IVideoFrame& source, const Planes& s, std::int32_t sourceField,
                       YW::IVideoFrame& destination, const Planes& d, std::int32_t destinationField,
                       yulmediatypes::RenderQuality quality) {
  // Describe works out both views first; VUYA pixels are then unpacked, scaled as planes and
  // packed again, while other formats are scaled directly between the frames' own rows.
  SwsPicture from, to;
  if (!Describe(s, source.GetPixelFormat(), source.GetWidth(), source.GetHeight(), sourceField, false,
                from) ||
      !Describe(d, destination.GetPixelFormat(), destination.GetWidth(), destination.GetHeight(),
                destinationField, true, to))
    return kResult_Unsupported;
  // A frame of one line has no lower field; that counts as done, with nothing written.
  if (from.height <= 0 || to.height <= 0) return 0;
  // Areas are compared in 64 bits and use the field's height, not the frame's: 1920 x 540 into 960
  // x 540 is shrinking.
  const bool shrinking =
      static_cast<std::int64_t>(to.width) * to.height < static_cast<std::int64_t>(from.width) * from.height;
  const int flags = quality >= 3 ? (shrinking ? SWS_AREA : SWS_BICUBIC) : SWS_FAST_BILINEAR;
  thread_local SwsHolder cached;
  // Returns the held context when sizes, formats and flags are unchanged, else frees it and makes
  // another, so the result must replace the held pointer. Fields of equal height share one
  // context.
  cached.context = sws_getCachedContext(cached.context, from.width, from.height, from.format, to.width,
                                        to.height, to.format, flags, nullptr, nullptr, nullptr);
  if (cached.context == nullptr) return kResult_Unsupported;
  const std::int32_t step = sourceField == 0 ? 1 : 2;
  if (from.vuya) Unpack(s, sourceField == 2 ? 1 : 0, step, from);
  // sws_scale answers with the lines it wrote; fewer than the full height is a failure, and a VUYA
  // destination is then not packed.
  if (sws_scale(cached.context, from.data, from.linesize, 0, from.height, to.data, to.linesize) != to.height)
    return kResult_Unsupported;
  if (to.vuya) Pack(to, d, destinationField == 2 ? 1 : 0, destinationField == 0 ? 1 : 2);
  return 0;
}

// The image renderer's scaled copy, for the formats libswscale is not given
// here: one field into the whole, or the whole into the whole; or
// (`fieldByField`) each field of the source (a compressed frame, say) into
// the same field of the destination, shown to the renderer as every other
// row of it.
std::int32_t RendererCopy(YW::IVideoFrame& source, YW::IVideoFrame& destination,
                          yulmediatypes::RenderQuality quality, std::int32_t field, bool fieldByField) {
  auto sb = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(&source, YW::kIID_IVideoFrameBuffer);
  auto sl = YW::QueryFrameInterface<YW::IVideoFrameLayout>(&source, YW::kIID_IVideoFrameLayout);
  auto db = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(&destination, YW::kIID_IVideoFrameBuffer);
  auto dl = YW::QueryFrameInterface<YW::IVideoFrameLayout>(&destination, YW::kIID_IVideoFrameLayout);
  if (!sb || !sl || !db || !dl) return kResult_Unsupported;
  const std::uint32_t from = JQPixelFormatToIRPixelFormat(source.GetPixelFormat());
  const std::uint32_t to = JQPixelFormatToIRPixelFormat(destination.GetPixelFormat());
  const std::int32_t height = destination.GetHeight(), rowBytes = dl->GetRowBytes();
  // Doubling the stride from the first row only picks out fields when rows run downwards in memory
  // and there are at least two of them. Tested before MarkModified, so a refusal leaves the
  // destination unmarked.
  if (fieldByField && (height < 2 || rowBytes <= 0 || IR_IsOriginBottomLeft(to))) return kResult_Unsupported;
  if (!destination.MarkModified()) return kResult_NotWritable;
  // Source field and destination rows are chosen separately: the renderer picks the field out of
  // the source itself, while a destination field is described by its first row, stride and row
  // count.
  auto scale = [&](std::int32_t sourceField, std::uint8_t* first, std::int32_t stride, std::int32_t rows) {
    return IR_ScaleConvert(sb->GetPixels(), sl->GetRowBytes(), source.GetWidth(), source.GetHeight(), from,
                           sourceField, first, stride, destination.GetWidth(), rows, to, 0,
                           static_cast<std::int32_t>(quality)) >= 0;
  };
  if (!fieldByField) return scale(field, db->GetPixels(), rowBytes, height) ? 0 : kResult_Unsupported;
  // The upper field goes first and gets the extra row of an odd height; if it fails, the lower one
  // is not tried and the destination may be partly written.
  const bool copied = scale(1, db->GetPixels(), 2 * rowBytes, (height + 1) / 2) &&
                      scale(2, db->GetPixels() + rowBytes, 2 * rowBytes, height / 2);
  return copied ? 0 : kResult_Unsupported;
}

}  // namespace

// Copies rows between two frames of the same format and size, plane by plane, so 4:2:0 chroma rows
// change fields along with the luma.
std::int32_t VideoFrameManipulators::SwapFields(YW::IVideoFrame& source, YW::IVideoFrame& destination) {
  Planes s, d;
  if (const std::int32_t opened = OpenPair(source, destination, s, d); opened != 0) return opened;
  for (std::int32_t p = 0; p < s.count; ++p) {
    const std::int32_t rows = s.plane[p].rows;
    const auto length = static_cast<std::size_t>(s.plane[p].rowLength);
    for (std::int32_t y = 0; y < rows; ++y) {
      // Flipping the lowest bit pairs rows 0 and 1, 2 and 3, and so on. The last row of an odd
      // count has no partner and is copied to its own place: of 5 rows, row 4 stays.
      const std::int32_t from = (y ^ 1) < rows ? (y ^ 1) : y;
      std::memmove(d.Row(p, y), s.Row(p, from), length);
    }
  }
  return 0;
}

// Refuses to work in place, because ConvolvePlane still needs source rows after writing the ones
// next to them.
std::int32_t VideoFrameManipulators::VerticalConvolve(YW::IVideoFrame& source, YW::IVideoFrame& destination) {
  if (&source == &destination) return kResult_Unsupported;
  Planes s, d;
  if (const std::int32_t opened = OpenPair(source, destination, s, d); opened != 0) return opened;
  for (std::int32_t p = 0; p < s.count; ++p) {
    if (s.sampleBits == 8) {
      ConvolvePlane<std::uint8_t>(s, d, p);
    } else if (s.sampleBits == 16) {
      ConvolvePlane<std::uint16_t>(s, d, p);
    } else if (s.sampleBits == 32) {
      ConvolvePlane<float>(s, d, p);
    } else {
      return kResult_Unsupported;
    }
  }
  return 0;
}

// With fields 0 the whole picture is scaled. With 1 or 2 and an interlaced destination, both
// fields are copied, each into its own lines, whichever of the two was asked for; into any other
// destination that one field fills the whole picture.
std::int32_t VideoFrameManipulators::CopyFrameWithFields(YW::IVideoFrame& source,
                                                         YW::IVideoFrame& destination,
                                                         yulmediatypes::RenderQuality quality,
                                                         std::int32_t fields) {
  if (&source == &destination || fields < 0 || fields > 2) return kResult_Unsupported;
  if (destination.IsCached() || destination.IsReadOnly()) return kResult_NotWritable;
  const yulmediatypes::FieldType destinationOrder = destination.GetFieldType();
  const bool fieldToField = fields != 0 && (destinationOrder == yulmediatypes::kFieldType_UpperFirst ||
                                            destinationOrder == yulmediatypes::kFieldType_LowerFirst);
  bool vuya = false;
  Planes s, d;
  // The order matters: frames are opened only once the formats are known to be equal and usable by
  // libswscale. Any miss falls back to RendererCopy, which marks the destination itself.
  const bool direct = source.GetPixelFormat() == destination.GetPixelFormat() &&
                      SwsFormat(source.GetPixelFormat(), &vuya) != AV_PIX_FMT_NONE && s.Open(source) &&
                      d.Open(destination);
  if (!direct) return RendererCopy(source, destination, quality, fields, fieldToField);
  if (!destination.MarkModified()) return kResult_NotWritable;
  if (!fieldToField) return ScalePart(source, s, fields, destination, d, 0, quality);
  const std::int32_t upper = ScalePart(source, s, 1, destination, d, 1, quality);
  return upper != 0 ? upper : ScalePart(source, s, 2, destination, d, 2, quality);
}

}  // namespace PQ
