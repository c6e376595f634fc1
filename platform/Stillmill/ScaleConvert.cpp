/*
 * Converts a picture between pixel formats and sizes, and picks the route for it. IR_ScaleConvert
 * checks its arguments, then tests in order for a DV source with a deep destination, a deep format
 * on either side, and a DV source. What remains is described as two Pictures, cut to one field if
 * asked, and goes to ConvertSameSize when the sizes agree or to Scale when they do not.
 * ConvertSameSize mostly works through Rows: Read brings a row into the destination's colour
 * model, and Write or WriteI420Pair stores it.
 */
#include <cstring>
#include <vector>

#include "Stillmill/ColourRows.h"
#include "Stillmill/DeepPixels.h"
#include "Stillmill/ImageRenderer.h"
#include "Stillmill/Picture.h"
#include "Stillmill/SwsScaler.h"

namespace stillmill {

namespace {

// The intermediate rows of a same-size conversion.
struct Rows {
  // One allocation holds eight sample planes of `width` bytes, four for `y` and then four for
  // `y2`.
  explicit Rows(std::int32_t width)
      : bgra(static_cast<std::size_t>(width) * 4),
        yuva(static_cast<std::size_t>(width) * 4 * 2),
        y{yuva.data(), yuva.data() + width, yuva.data() + 2 * width, yuva.data() + 3 * width},
        y2{yuva.data() + 4 * width, yuva.data() + 5 * width, yuva.data() + 6 * width,
           yuva.data() + 7 * width} {}
  std::vector<std::uint8_t> bgra;
  std::vector<std::uint8_t> yuva;
  // Declared after yuva because their pointers are taken from it as the members are built; a
  // copied Rows would still point into the original's memory.
  YuvaRow y, y2;
};

// Row `r` of `pic` as 4:4:4:4 samples (YUV pictures) or BGRA (RGB ones).
void Unpack(const Picture& pic, std::int32_t r, const YuvaRow& yuva, std::uint8_t* bgra) {
  const std::int32_t w = pic.width;
  const std::uint8_t* row = pic.planes[0] + static_cast<std::ptrdiff_t>(r) * pic.rowBytes[0];
  switch (pic.kind) {
    case Kind::kBgra:
      std::memcpy(bgra, row, static_cast<std::size_t>(w) * 4);
      return;
    case Kind::kVuya:
      for (std::int32_t x = 0; x < w; ++x) {
        yuva.v[x] = row[4 * x], yuva.u[x] = row[4 * x + 1], yuva.y[x] = row[4 * x + 2],
        yuva.a[x] = row[4 * x + 3];
      }
      return;
    case Kind::kYuy2:
    case Kind::kUyvy: {
      const bool uFirst = pic.kind == Kind::kUyvy;
      for (std::int32_t x = 0; x < w; ++x) {
        // Two pixels share four bytes. Pixel 3 of a UYVY row reads the group at byte 4: luma at
        // byte 7, U at 4 and V at 6, the same U and V as pixel 2.
        const std::uint8_t* p = row + 4 * (x / 2);
        yuva.y[x] = p[uFirst ? 1 + 2 * (x % 2) : 2 * (x % 2)];
        yuva.u[x] = p[uFirst ? 0 : 1];
        yuva.v[x] = p[uFirst ? 2 : 3];
        yuva.a[x] = 255;
      }
      return;
    }
    case Kind::kI420: {
      // Each chroma sample is repeated over a 2 x 2 block of pixels, without interpolation.
      const std::uint8_t* u = pic.planes[1] + static_cast<std::ptrdiff_t>(r / 2) * pic.rowBytes[1];
      const std::uint8_t* v = pic.planes[2] + static_cast<std::ptrdiff_t>(r / 2) * pic.rowBytes[2];
      for (std::int32_t x = 0; x < w; ++x) {
        yuva.y[x] = row[x], yuva.u[x] = u[x / 2], yuva.v[x] = v[x / 2], yuva.a[x] = 255;
      }
      return;
    }
    default:
      return;
  }
}

// Row `r` of `pic` in the colour model of `to`: YUV in `to`'s matrix, or
// BGRA.
void Read(const Picture& pic, std::int32_t r, const Picture& to, Rows& rows, const YuvaRow& yuva) {
  Unpack(pic, r, yuva, rows.bgra.data());
  // Nothing is left to do when both sides are RGB, or both YUV with one matrix; such samples are
  // spared the rounding of a trip through RGB.
  if (pic.IsRgb() == to.IsRgb() && (pic.IsRgb() || pic.matrix == to.matrix)) return;
  // YUV to YUV with another matrix takes both steps, out to RGB by the source's matrix and back by
  // the destination's. YUV to RGB takes only the first, RGB to YUV only the second.
  if (!pic.IsRgb()) YuvaToBgra(yuva, rows.bgra.data(), pic.width, pic.matrix, false);
  if (!to.IsRgb()) BgraToYuva(rows.bgra.data(), yuva, pic.width, to.matrix);
}

// Rounds halves up, so 1 and 2 give 2; the sum is formed as int and cannot wrap at 255.
std::uint8_t Average(std::uint8_t a, std::uint8_t b) { return static_cast<std::uint8_t>((a + b + 1) / 2); }

// Stores the row that Read has left, from rows.bgra for RGB and from rows.y for YUV. An I420
// destination does not come here, as its chroma needs two rows at once.
void Write(const Picture& to, std::int32_t r, Rows& rows) {
  const std::int32_t w = to.width;
  std::uint8_t* row = to.planes[0] + static_cast<std::ptrdiff_t>(r) * to.rowBytes[0];
  const YuvaRow& s = rows.y;
  switch (to.kind) {
    case Kind::kBgra:
      std::memcpy(row, rows.bgra.data(), static_cast<std::size_t>(w) * 4);
      return;
    case Kind::kBgrx:
      for (std::int32_t x = 0; x < w; ++x) {
        std::memcpy(row + 4 * x, rows.bgra.data() + 4 * x, 3);
        // The fourth byte is set to 255 whatever alpha the source had.
        row[4 * x + 3] = 255;
      }
      return;
    case Kind::kVuya:
      for (std::int32_t x = 0; x < w; ++x) {
        row[4 * x] = s.v[x], row[4 * x + 1] = s.u[x], row[4 * x + 2] = s.y[x], row[4 * x + 3] = s.a[x];
      }
      return;
    case Kind::kYuy2:
    case Kind::kUyvy: {
      const bool uFirst = to.kind == Kind::kUyvy;
      for (std::int32_t x = 0; x < w; x += 2) {
        // An odd width leaves the last pixel without a partner, so it fills both places of the
        // pair: 5 pixels write 12 bytes.
        const std::int32_t n = x + 1 < w ? x + 1 : x;
        std::uint8_t* p = row + 2 * x;
        p[uFirst ? 1 : 0] = s.y[x];
        p[uFirst ? 3 : 2] = s.y[n];
        p[uFirst ? 0 : 1] = Average(s.u[x], s.u[n]);
        p[uFirst ? 2 : 3] = Average(s.v[x], s.v[n]);
      }
      return;
    }
    default:
      return;
  }
}

// A 4:2:0 destination takes two rows at a time and averages their chroma.
void WriteI420Pair(const Picture& to, std::int32_t r, std::int32_t count, Rows& rows) {
  const std::int32_t w = to.width;
  std::memcpy(to.planes[0] + static_cast<std::ptrdiff_t>(r) * to.rowBytes[0], rows.y.y,
              static_cast<std::size_t>(w));
  if (count > 1)
    std::memcpy(to.planes[0] + static_cast<std::ptrdiff_t>(r + 1) * to.rowBytes[0], rows.y2.y,
                static_cast<std::size_t>(w));
  // With an odd height the last row stands in for the missing second one, so its chroma is
  // averaged with itself.
  const YuvaRow& b = count > 1 ? rows.y2 : rows.y;
  std::uint8_t* u = to.planes[1] + static_cast<std::ptrdiff_t>(r / 2) * to.rowBytes[1];
  std::uint8_t* v = to.planes[2] + static_cast<std::ptrdiff_t>(r / 2) * to.rowBytes[2];
  for (std::int32_t x = 0; x < w; x += 2) {
    const std::int32_t n = x + 1 < w ? x + 1 : x;
    // At the last column of an odd width n equals x; samples of 10 and 12 from the two rows then
    // give (10 + 10 + 12 + 12 + 2) / 4 = 11.
    u[x / 2] = static_cast<std::uint8_t>((rows.y.u[x] + rows.y.u[n] + b.u[x] + b.u[n] + 2) / 4);
    v[x / 2] = static_cast<std::uint8_t>((rows.y.v[x] + rows.y.v[n] + b.v[x] + b.v[n] + 2) / 4);
  }
}

}  // namespace

// Loops over the size of `from` alone, so a smaller `to` would be written past its end.
void ConvertSameSize(const Picture& from, const Picture& to) {
  const std::int32_t w = from.width, h = from.height;
  // The path pictures from tape take on their way to the screen.
  if ((from.kind == Kind::kYuy2 || from.kind == Kind::kUyvy) &&
      (to.kind == Kind::kBgra || to.kind == Kind::kBgrx)) {
    for (std::int32_t r = 0; r < h; ++r)
      Packed422ToBgra(from.planes[0] + static_cast<std::ptrdiff_t>(r) * from.rowBytes[0],
                      from.kind == Kind::kUyvy,
                      to.planes[0] + static_cast<std::ptrdiff_t>(r) * to.rowBytes[0], w, from.matrix, 255);
    return;
  }
  Rows rows(w);
  if (to.kind == Kind::kI420) {
    for (std::int32_t r = 0; r < h; r += 2) {
      Read(from, r, to, rows, rows.y);
      const std::int32_t count = r + 1 < h ? 2 : 1;
      // This second Read may overwrite rows.bgra, so the pair has to be written from rows.y and
      // rows.y2.
      if (count > 1) Read(from, r + 1, to, rows, rows.y2);
      WriteI420Pair(to, r, count, rows);
    }
    return;
  }
  for (std::int32_t r = 0; r < h; ++r) {
    Read(from, r, to, rows, rows.y);
    Write(to, r, rows);
  }
}

}  // namespace stillmill

std::int32_t IR_ScaleConvert(const void* source, std::int32_t sourceRowBytes, std::int32_t sourceWidth,
                             std::int32_t sourceHeight, std::uint32_t sourceFormat, std::int32_t sourceField,
                             void* destination, std::int32_t destinationRowBytes,
                             std::int32_t destinationWidth, std::int32_t destinationHeight,
                             std::uint32_t destinationFormat, std::uint32_t, std::int32_t quality) {
  using namespace stillmill;
  if (source == nullptr || destination == nullptr || sourceWidth <= 0 || sourceHeight <= 0 ||
      destinationWidth <= 0 || destinationHeight <= 0 || sourceField < 0 || sourceField > 2)
    return IR_ErrBadArgument;
  // Must come before the deep test below, which this pair would also meet and which takes the
  // source for rows of pixels.
  if (IsDVFormat(sourceFormat) && IsDeepFormat(destinationFormat)) {
    // A DV frame is decoded and scaled into 8-bit 4:4:4:4 of the
    // destination's kind and size, which then goes to the deep picture
    // pixel by pixel.
    DeepFormat to;
    if (!DescribeDeepFormat(destinationFormat, &to)) return IR_ErrUnsupported;
    // Choosing the destination's colour model here leaves the colour conversion to ScaleDV, with
    // Rec. 709 for that space and Rec. 601 for any other YUV.
    const std::uint32_t eight = to.IsRgb()                   ? IR_PixelFormat_BGRA_8u
                                : to.space == Space::kYuv709 ? IR_PixelFormat_VUYA_709
                                                             : IR_PixelFormat_VUYA_601;
    DeepFormat from;
    DescribeDeepFormat(eight, &from);
    std::vector<std::uint8_t> decoded(static_cast<std::size_t>(destinationWidth) * destinationHeight * 4);
    const std::int32_t result =
        ScaleDV(source, sourceRowBytes, sourceFormat, sourceField, decoded.data(), destinationWidth * 4,
                destinationWidth, destinationHeight, eight, quality);
    if (result != IR_OK) return result;
    // ScaleDV has already picked the field and scaled, so field 0 and equal sizes are passed on.
    return DeepScaleConvert(decoded.data(), destinationWidth * 4, destinationWidth, destinationHeight, from,
                            0, static_cast<std::uint8_t*>(destination), destinationRowBytes, destinationWidth,
                            destinationHeight, to);
  }
  if (IsDeepFormat(sourceFormat) || IsDeepFormat(destinationFormat)) {
    DeepFormat from, to;
    if (!DescribeDeepFormat(sourceFormat, &from) || !DescribeDeepFormat(destinationFormat, &to))
      return IR_ErrUnsupported;
    return DeepScaleConvert(static_cast<const std::uint8_t*>(source), sourceRowBytes, sourceWidth,
                            sourceHeight, from, sourceField, static_cast<std::uint8_t*>(destination),
                            destinationRowBytes, destinationWidth, destinationHeight, to);
  }
  if (IsDVFormat(sourceFormat))
    return ScaleDV(source, sourceRowBytes, sourceFormat, sourceField, destination, destinationRowBytes,
                   destinationWidth, destinationHeight, destinationFormat, quality);
  Picture from, to;
  std::int32_t result =
      Describe(const_cast<void*>(source), sourceRowBytes, sourceWidth, sourceHeight, sourceFormat, &from);
  if (result == IR_OK)
    result = Describe(destination, destinationRowBytes, destinationWidth, destinationHeight,
                      destinationFormat, &to);
  if (result != IR_OK) return result;
  // Has to precede the size test: one field of a 720 x 480 source into 720 x 240 then needs no
  // scaling and takes the same-size path.
  if (sourceField != 0) from = from.Field(sourceField == 2);
  if (from.width == to.width && from.height == to.height) {
    ConvertSameSize(from, to);
    return IR_OK;
  }
  return Scale(from, to, quality);
}
