/*
 * Reads and writes TIFF pictures through libtiff, with the codec's own stream behind the library's
 * client callbacks. Open makes the handle with the object itself as client data, so libtiff's
 * requests come back as ClientRead, ClientWrite, ClientSeek and ClientSize. Load reads the
 * directory, settles a Layout, checks the pieces against the file size and only then allocates;
 * after that it decodes strip by strip or tile by tile and lets ConvertArea place each piece. Save
 * goes the other way, turning rows into 8-bit samples and writing scanlines. Both share the
 * handle, the start offset and the write flag that Open sets.
 */
#include "mediafiles/imageio/CQDImageIO_TIFF.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

#include "mediafiles/imageio/ImageIOIds.h"
#include "mediafiles/imageio/PropertyAtoms.h"
#include "mediafiles/imageio/SaveRows.h"
#include "picture/PixelFormat.h"
#include "picture/RowConverter.h"

namespace qd::imageio {

namespace {

namespace fmt = bitmap::fmt;

// The null entry ends the list, which is handed over without a count; the save formats below go
// with their number.
constexpr const char* kExtensions[] = {"tif", "tiff", nullptr};
constexpr std::uint32_t kSaveFormats[] = {28, 50, 32, fmt::BGR8, fmt::Y444};
constexpr std::uint32_t kY411 = bitmap::FourCC("Y411");

// Text beyond 1023 characters is cut off by vsnprintf, and a null module prints as an empty name.
void Report(const char* kind, const char* module, const char* format, va_list arguments) {
  char message[1024];
  std::vsnprintf(message, sizeof message, format, arguments);
  std::printf("\n-------------------------------\nTIFF %s from %s!\n %s\n\n", kind, module ? module : "",
              message);
}

void ErrorHandler(const char* module, const char* format, va_list arguments) {
  Report("Error", module, format, arguments);
}

void WarningHandler(const char* module, const char* format, va_list arguments) {
  Report("Warning", module, format, arguments);
}

// The handle value is the object pointer that Open passed to TIFFClientOpen, cast back to the same
// type it was made from.
tmsize_t ReadProc(thandle_t h, void* buffer, tmsize_t size) {
  return static_cast<CQDImageIO_TIFF*>(h)->ClientRead(buffer, size);
}
tmsize_t WriteProc(thandle_t h, void* buffer, tmsize_t size) {
  return static_cast<CQDImageIO_TIFF*>(h)->ClientWrite(buffer, size);
}
toff_t SeekProc(thandle_t h, toff_t offset, int origin) {
  return static_cast<CQDImageIO_TIFF*>(h)->ClientSeek(offset, origin);
}
// TIFFClose calls this, but the stream belongs to the codec and outlives the handle, so there is
// nothing to close.
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return static_cast<CQDImageIO_TIFF*>(h)->ClientSize(); }
// Returning 0 tells libtiff that the file cannot be mapped, so it goes through ReadProc and
// SeekProc instead.
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// How decoded samples become bitmap pixels.
enum class Kind {
  kGreyBits,     // 1-bit grey, `invert` for white-is-zero
  kGreyNibbles,  // 4-bit grey
  kGreyBytes,    // 8-bit grey
  kCopy,         // the samples as they are (pixel = `outBytes`)
  kRgb16Opaque,  // 16-bit R, G, B with a fourth sample 65535
  kWideTop,      // 32- or 64-bit samples, their top 16 bits (+65535 for 3 samples)
  kYcbcr,        // subsampled Y'CbCr blocks repacked
  kYcbcrToRgb,   // Y'CbCr blocks converted through libtiff's tables
};

// Filled by ChooseLayout, or by Load itself for Y'CbCr, and then only read by ConvertArea. It
// describes the decoded data after separate planes have been interleaved.
struct Layout {
  Kind kind = Kind::kCopy;
  std::uint32_t fourcc = 0;
  // True where the "format" property may give the pixels another code of the same size.
  bool relabel = false;
  bool invert = false;
  std::uint32_t samples = 1;      // samples per pixel in the decoded data
  std::uint32_t sampleBytes = 1;  // 1, 2, 4 or 8 (whole-byte samples)
  std::uint32_t outBytes = 0;     // for kCopy
  // Picture pixels covered by one chroma pair, across and down; 1 and 1 for everything that is not
  // Y'CbCr.
  std::uint32_t subH = 1, subV = 1;
  // Borrowed from the buffer that Load owns, and set only for kYcbcrToRgb.
  TIFFYCbCrToRGB* ycbcr = nullptr;
};

// Bytes of one row unit of decoded data `pixels` wide: a row of samples, or
// for Y'CbCr a row of blocks.
std::size_t SourceRowBytes(const Layout& l, std::uint32_t pixels, std::uint32_t bits) {
  if (l.kind == Kind::kYcbcr || l.kind == Kind::kYcbcrToRgb) {
    // A block holds subH x subV luma bytes and one Cb and one Cr. With 2 x 2 subsampling, 101
    // pixels need 51 blocks of 6 bytes, 306 in all.
    const std::size_t blocks = (pixels + l.subH - 1) / l.subH;
    return blocks * (l.subH * l.subV + 2);
  }
  // Rounded up to whole bytes: 10 pixels of one 1-bit sample take 2 bytes.
  return (static_cast<std::size_t>(pixels) * l.samples * bits + 7) / 8;
}

std::uint16_t Sample16(const std::uint8_t* p, std::uint32_t bytes) {
  // Host order: the top 16 bits of a wider sample are its last two bytes.
  std::uint16_t v;
  // On a little-endian host 0x12345678 lies as 78 56 34 12, so the last two bytes give 0x1234. The
  // copy also avoids a misaligned read.
  std::memcpy(&v, p + bytes - 2, 2);
  return v;
}

// Converts an area of decoded data into the bitmap: `rows` picture rows of
// `pixels` pixels (Y'CbCr: rows of blocks, each v picture rows).
void ConvertArea(const Layout& l, std::uint8_t* dst, std::size_t dstStride, const std::uint8_t* src,
                 std::size_t srcStride, std::uint32_t pixels, std::uint32_t rows) {
  if (l.kind == Kind::kYcbcr || l.kind == Kind::kYcbcrToRgb) {
    const std::uint32_t h = l.subH, v = l.subV, blockBytes = h * v + 2;
    // The source moves on by one row of blocks for every v picture rows, so srcStride is the size
    // of a block row here, not of a picture row.
    for (std::uint32_t r0 = 0; r0 < rows; r0 += v, src += srcStride) {
      // The bounds on dy and dx drop the part of a block that sticks out below or to the right of
      // the area, as when 15 rows are stored in blocks two rows high.
      for (std::uint32_t dy = 0; dy < v && r0 + dy < rows; ++dy) {
        std::uint8_t* out = dst + (r0 + dy) * dstStride;
        for (std::uint32_t x0 = 0; x0 < pixels; x0 += h) {
          const std::uint8_t* block = src + (x0 / h) * blockBytes;
          const std::uint8_t cb = block[h * v], cr = block[h * v + 1];
          for (std::uint32_t dx = 0; dx < h && x0 + dx < pixels; ++dx) {
            const std::uint32_t x = x0 + dx;
            // Luma comes first in the block, row by row: in a 2 x 2 block the lower right pixel is
            // byte 3, and Cb and Cr are bytes 4 and 5.
            const std::uint8_t y = block[dy * h + dx];
            if (l.kind == Kind::kYcbcrToRgb) {
              std::uint32_t red, green, blue;
              TIFFYCbCrtoRGB(l.ycbcr, y, cb, cr, &red, &green, &blue);
              // TIFFYCbCrtoRGB gives red, green, blue; the pixel is stored blue first.
              out[3 * x] = static_cast<std::uint8_t>(blue);
              out[3 * x + 1] = static_cast<std::uint8_t>(green);
              out[3 * x + 2] = static_cast<std::uint8_t>(red);
            } else if (l.fourcc == fmt::Y444) {
              out[3 * x] = y, out[3 * x + 1] = cb, out[3 * x + 2] = cr;
            } else if (l.fourcc == fmt::YUY2) {
              out[2 * x] = y;
              // Two neighbouring pixels share one chroma pair, the even one carrying Cb and the
              // odd one Cr. Blocks are two pixels wide here, so both come from the same block;
              // blocks two rows high repeat their chroma on each row.
              out[2 * x + 1] = (x & 1) ? cr : cb;
            } else {  // Y411: Cb Y0 Y1 Cr Y2 Y3 per four pixels
              static const int kLuma[4] = {1, 2, 4, 5};
              // Pixel 6 falls in the second group, at byte 6 of the row, and as its third pixel
              // puts its luma at offset 4 in that group.
              std::uint8_t* q = out + 6 * (x / 4);
              q[kLuma[x & 3]] = y;
              q[0] = cb, q[3] = cr;
            }
          }
        }
      }
    }
    return;
  }
  for (std::uint32_t r = 0; r < rows; ++r, dst += dstStride, src += srcStride) {
    switch (l.kind) {
      case Kind::kGreyBits:
        for (std::uint32_t x = 0; x < pixels; ++x) {
          // Only the first sample of each pixel is used, and bits count from the top of the byte:
          // with one sample, pixel 10 is in byte 1, shifted down by 5.
          const std::uint32_t bit = x * l.samples;
          const bool set = (src[bit / 8] >> (7 - bit % 8)) & 1;
          // With white-is-zero a set bit means black, so it gives 0 and a clear bit gives 255.
          dst[x] = (set != l.invert) ? 255 : 0;
        }
        break;
      case Kind::kGreyNibbles:
        for (std::uint32_t x = 0; x < pixels; ++x) {
          const std::uint32_t nibble = x * l.samples;
          // The even nibble is the upper half of its byte.
          const std::uint32_t n = (nibble & 1) ? (src[nibble / 2] & 15) : (src[nibble / 2] >> 4);
          // Multiplying by 17 spreads 0 to 15 over 0 to 255 exactly. An inverted 3 becomes 12 and
          // then 204.
          dst[x] = static_cast<std::uint8_t>((l.invert ? 15 - n : n) * 17);
        }
        break;
      case Kind::kGreyBytes:
        for (std::uint32_t x = 0; x < pixels; ++x) {
          // Stepping by the sample count skips extra samples, such as alpha, that follow the grey
          // one.
          const std::uint8_t g = src[x * l.samples];
          dst[x] = l.invert ? static_cast<std::uint8_t>(255 - g) : g;
        }
        break;
      case Kind::kCopy:
        std::memcpy(dst, src, static_cast<std::size_t>(pixels) * l.outBytes);
        break;
      case Kind::kRgb16Opaque:
        for (std::uint32_t x = 0; x < pixels; ++x) {
          // Six bytes of source become eight in the bitmap, the last two filled so that the pixel
          // is fully opaque.
          std::memcpy(dst + 8 * x, src + 6 * x, 6);
          dst[8 * x + 6] = dst[8 * x + 7] = 0xFF;
        }
        break;
      case Kind::kWideTop: {
        const std::uint32_t n = l.samples, b = l.sampleBytes;
        for (std::uint32_t x = 0; x < pixels; ++x) {
          // One sample makes a 2-byte pixel; three or four samples make an 8-byte one, where three
          // leave the fourth to be filled in below.
          auto* out = reinterpret_cast<std::uint8_t*>(dst + (n == 1 ? 2 : 8) * static_cast<std::size_t>(x));
          for (std::uint32_t c = 0; c < n; ++c) {
            const std::uint16_t v = Sample16(src + (x * n + c) * b, b);
            std::memcpy(out + 2 * c, &v, 2);
          }
          if (n == 3) out[6] = out[7] = 0xFF;
        }
        break;
      }
      // The Y'CbCr kinds have already returned above.
      default:
        break;
    }
  }
}

// Chooses the pixel format and the conversion for the directory's layout.
bool ChooseLayout(std::uint16_t photometric, std::uint32_t bits, std::uint32_t samples, Layout* l) {
  l->samples = samples;
  l->sampleBytes = bits >= 8 ? bits / 8 : 1;
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
      // Grey of 1, 4 or 8 bits ends up as one byte per pixel.
      l->fourcc = 50;
      l->invert = photometric == PHOTOMETRIC_MINISWHITE;
      if (bits == 1) {
        l->kind = Kind::kGreyBits;
      } else if (bits == 4) {
        l->kind = Kind::kGreyNibbles;
      } else if (bits == 8) {
        l->kind = Kind::kGreyBytes;
        // Only black-is-zero bytes reach the bitmap unchanged, so among the greys only they may be
        // given another format code.
        l->relabel = !l->invert;
      } else {
        return false;
      }
      return true;
    case PHOTOMETRIC_RGB:
      l->relabel = true;
      // The sample count must match exactly, since kCopy takes outBytes per pixel and has no step
      // to skip further samples.
      if (bits == 8 && (samples == 3 || samples == 4 || samples == 1)) {
        l->fourcc = samples == 3 ? fmt::BGR8 : samples == 4 ? 32 : 50;
        l->kind = Kind::kCopy;
        l->outBytes = samples;
        return true;
      }
      if (bits == 16 && (samples == 3 || samples == 4 || samples == 1)) {
        l->fourcc = samples == 1 ? 81 : 36;
        l->kind = samples == 3 ? Kind::kRgb16Opaque : Kind::kCopy;
        l->outBytes = samples * 2;
        return true;
      }
      if ((bits == 32 || bits == 64) && (samples == 3 || samples == 4 || samples == 1)) {
        l->fourcc = samples == 1 ? 81 : 36;
        l->kind = Kind::kWideTop;
        return true;
      }
      return false;
    case PHOTOMETRIC_LOGL:
      // One byte per pixel holds because Load asks libtiff for 8-bit output of the log forms
      // before decoding; LogLuv likewise gives three.
      l->fourcc = 50, l->kind = Kind::kCopy, l->outBytes = 1, l->relabel = true;
      return true;
    case PHOTOMETRIC_LOGLUV:
      l->fourcc = fmt::BGR8, l->kind = Kind::kCopy, l->outBytes = 3, l->relabel = true;
      return true;
    default:
      return false;  // palette, separated, CIE Lab and the rest
  }
}

}  // namespace

CQDImageIO_TIFF::CQDImageIO_TIFF()
    : ImageIOCodec({"image/tiff", kExtensions, 0, kSaveFormats, std::size(kSaveFormats)}) {
  PropertyAtoms::Get();
  // libtiff's handlers are global to the process, so every codec object installs the same two
  // functions again.
  TIFFSetErrorHandler(ErrorHandler);
  TIFFSetWarningHandler(WarningHandler);
}

// The handle's callbacks cast back to this object, so the handle has to go first.
CQDImageIO_TIFF::~CQDImageIO_TIFF() { Close(); }

// The cast to IImageIO* comes before the conversion to void*, so the pointer can be turned back
// into that interface. A failed allocation gives null.
void* CQDImageIO_TIFF::Create() { return static_cast<IImageIO*>(new (std::nothrow) CQDImageIO_TIFF()); }

com::HRESULT CQDImageIO_TIFF::CheckSignature(const void* data, std::uint32_t count) {
  const auto* b = static_cast<const std::uint8_t*>(data);
  if (b == nullptr || count < 4) return kWarnNotThisFormat;
  if (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 0x2A) return com::S_OK;
  // Data with 'C', 'R' at bytes 8 and 9 is another format built on the little-endian header and is
  // left to others. That test needs 10 bytes; with 4 to 9 the header alone decides.
  if (b[0] == 'I' && b[1] == 'I' && b[2] == 0x2A && b[3] == 0 && !(count >= 10 && b[8] == 'C' && b[9] == 'R'))
    return com::S_OK;
  return kWarnNotThisFormat;
}

std::int64_t CQDImageIO_TIFF::ClientRead(void* buffer, std::int64_t size) {
  // The stream counts in 32 bits, so a larger request fails instead of being cut down by the cast;
  // -1 is libtiff's sign of failure.
  if (size < 0 || size > 0xFFFFFFFF) return -1;
  std::uint32_t read = 0;
  if (stream()->Read(buffer, static_cast<std::uint32_t>(size), &read) < 0) return -1;
  return read;
}

std::int64_t CQDImageIO_TIFF::ClientWrite(const void* buffer, std::int64_t size) {
  // Writes are refused on a handle opened for reading.
  if (!writing_ || size < 0 || size > 0xFFFFFFFF) return -1;
  std::uint32_t written = 0;
  if (stream()->Write(buffer, static_cast<std::uint32_t>(size), &written) < 0) return -1;
  return written;
}

std::uint64_t CQDImageIO_TIFF::ClientSeek(std::uint64_t offset, int origin) {
  std::uint64_t position = 0;
  // libtiff's offsets count from where the picture starts in the stream. With a start at 100, a
  // seek to 8 goes to 108 and reports 8; relative moves need no shift, only their result does.
  const std::int64_t move =
      origin == SEEK_SET ? static_cast<std::int64_t>(base_ + offset) : static_cast<std::int64_t>(offset);
  if (stream()->Seek(move, static_cast<std::uint32_t>(origin), &position) < 0)
    return static_cast<std::uint64_t>(-1);
  return position - base_;
}

std::uint64_t CQDImageIO_TIFF::ClientSize() {
  com::STATSTG stat;
  // A failed Stat counts as an empty file, so Load then refuses any piece with a nonzero offset or
  // length.
  if (stream()->Stat(&stat, com::STATFLAG_NONAME) < 0) return 0;
  return stat.cbSize > base_ ? stat.cbSize - base_ : 0;
}

bool CQDImageIO_TIFF::Open(const char* mode) {
  if (tiff_ != nullptr) return true;
  // A move by 0 only asks for the current position, which becomes offset 0 for libtiff.
  if (stream()->Seek(0, com::STREAM_SEEK_CUR, &base_) < 0) base_ = 0;
  // Set before TIFFClientOpen, which writes the file header through WriteProc while it opens for
  // writing; ClientWrite would refuse it otherwise.
  writing_ = mode[0] == 'w';
  tiff_ = TIFFClientOpen("QD", mode, static_cast<thandle_t>(this), ReadProc, WriteProc, SeekProc, CloseProc,
                         SizeProc, MapProc, UnmapProc);
  return tiff_ != nullptr;
}

void CQDImageIO_TIFF::Close() {
  // TIFFClose may still flush data through the callbacks, so the stream has to be there at this
  // point. Clearing the pointer lets the next Open make a new handle.
  if (tiff_ != nullptr) TIFFClose(tiff_);
  tiff_ = nullptr;
}

com::HRESULT CQDImageIO_TIFF::Load(bitmap::bitmap_t* bitmap, property::IPropertySet* properties) {
  if (bitmap == nullptr) return com::E_POINTER;
  if (stream() == nullptr) return kErrNoStream;
  bitmap->Reset();
  if (!Open("r")) return com::E_OUTOFMEMORY;
  TIFF* tif = tiff_;

  // TIFFGetField leaves its variable alone when a tag is absent, so these starting values stand in
  // for missing tags.
  std::uint16_t photometric = 0, planar = PLANARCONFIG_CONTIG, bits = 1, samples = 1, orientation = 1;
  std::uint32_t width = 0, height = 0, tileWidth = 0, tileLength = 0, rowsPerStrip = 0;
  // A file without a photometric interpretation has no layout we can name.
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) return kWarnNotThisFormat;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
  TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength);
  // The log forms are decoded to 8-bit grey or R, G, B (which changes the
  // bits per sample libtiff reports).
  if (photometric == PHOTOMETRIC_LOGL || photometric == PHOTOMETRIC_LOGLUV)
    TIFFSetField(tif, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_8BIT);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  if (width == 0 || height == 0) return kWarnNotThisFormat;
  // The default for a missing tag is the largest 32-bit value, meaning one strip for the whole
  // picture; the clamp keeps the sizes computed from it within the height.
  if (rowsPerStrip == 0 || rowsPerStrip > height) rowsPerStrip = height;
  const bool tiled = TIFFIsTiled(tif) != 0;
  if (tiled && (tileWidth == 0 || tileLength == 0)) return kWarnNotThisFormat;
  const std::uint32_t planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
  if (planes > 4) return kWarnNotThisFormat;  // more separate planes than the decoder keeps

  Layout layout;
  // Owns the memory layout.ycbcr points into, so it has to live until the last ConvertArea call.
  std::unique_ptr<std::uint8_t, void (*)(void*)> ycbcrState(nullptr, _TIFFfree);
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  if (photometric == PHOTOMETRIC_YCBCR &&
      (compression == COMPRESSION_JPEG || compression == COMPRESSION_OJPEG)) {
    // libtiff's raw Y'CbCr output of JPEG data does not come in the block
    // layout of uncompressed files; the JPEG decoder converts to R, G, B.
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    // From here on the picture takes the RGB path through ChooseLayout.
    photometric = PHOTOMETRIC_RGB;
  }
  if (photometric == PHOTOMETRIC_YCBCR) {
    // 2 x 2 is the subsampling TIFF prescribes when the tag is missing.
    std::uint16_t h = 2, v = 2;
    TIFFGetField(tif, TIFFTAG_YCBCRSUBSAMPLING, &h, &v);
    const bool supported = (h == 1 && v == 1) || (h == 2 && v == 1) || (h == 4 && v == 1) ||
                           (h == 2 && v == 2) || (h == 4 && v == 2) || (h == 4 && v == 4);
    if (!supported || planes != 1 || bits != 8) return kWarnNotThisFormat;
    layout.subH = h, layout.subV = v, layout.relabel = true;
    float* coefficients = nullptr;
    float* reference = nullptr;
    // Conversion to RGB needs both tags in the file; without either one the blocks are only
    // repacked as Y'CbCr.
    if (TIFFGetField(tif, TIFFTAG_YCBCRCOEFFICIENTS, &coefficients) &&
        TIFFGetField(tif, TIFFTAG_REFERENCEBLACKWHITE, &reference)) {
      // TIFFYCbCrToRGBInit places its lookup tables directly behind the structure in the same
      // memory, so the buffer needs room for both, the structure rounded up to a multiple of long.
      const std::size_t size = (sizeof(TIFFYCbCrToRGB) + sizeof(long) - 1) / sizeof(long) * sizeof(long) +
                               4 * 256 * sizeof(TIFFRGBValue) + 2 * 256 * sizeof(int) +
                               3 * 256 * sizeof(std::int32_t);
      ycbcrState.reset(static_cast<std::uint8_t*>(_TIFFmalloc(static_cast<tmsize_t>(size))));
      if (ycbcrState == nullptr) return com::E_OUTOFMEMORY;
      layout.ycbcr = reinterpret_cast<TIFFYCbCrToRGB*>(ycbcrState.get());
      if (TIFFYCbCrToRGBInit(layout.ycbcr, coefficients, reference) < 0) return com::E_FAIL;
      layout.kind = Kind::kYcbcrToRgb;
      layout.fourcc = 20;
    } else {
      layout.kind = Kind::kYcbcr;
      // Blocks two pixels wide fit YUY2 and blocks four wide fit Y411, whatever their height,
      // since ConvertArea repeats chroma on each row.
      layout.fourcc = (h == 1 && v == 1) ? fmt::Y444 : h == 2 ? fmt::YUY2 : kY411;
    }
  } else if (!ChooseLayout(photometric, bits, samples, &layout)) {
    return kWarnNotThisFormat;
  }
  // Planes are interleaved in whole bytes; a sample below 8 bits would make sampleBytes 0, which
  // is a divisor below.
  if (planes > 1 && bits < 8) return kWarnNotThisFormat;

  // The "format" property relabels the decoded bytes; a code of another
  // pixel size would not describe them and is refused.
  std::uint32_t fourcc = layout.fourcc;
  if (layout.relabel && ReadFormatProperty(properties, &fourcc) &&
      bitmap::BytesPerPixel(fourcc) != bitmap::BytesPerPixel(layout.fourcc))
    return kErrUnsupported;

  // Every strip or tile lies inside the file, and uncompressed ones hold
  // every sample: a picture that cannot be in the file is refused before
  // its memory is taken.
  const std::uint64_t fileSize = ClientSize();
  auto inFile = [&](std::uint32_t index) {
    const std::uint64_t offset = TIFFGetStrileOffset(tif, index);
    const std::uint64_t bytes = TIFFGetStrileByteCount(tif, index);
    // Subtracting avoids the wrap that offset + bytes could have. In a file of 1000 bytes, a piece
    // of 200 at 900 fails because only 100 are left.
    return offset <= fileSize && bytes <= fileSize - offset;
  };
  {
    const std::uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    std::uint64_t stored = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      if (!inFile(i)) return com::E_FAIL;
      stored += TIFFGetStrileByteCount(tif, i);
    }
    // The tile count already includes the tiles of every plane, while the strip size covers one
    // plane and is multiplied. Compressed lengths say nothing about the decoded size, so the total
    // is held only against uncompressed files.
    const std::uint64_t least = tiled ? TIFFTileSize64(tif) * count : TIFFVStripSize64(tif, height) * planes;
    if (compression == COMPRESSION_NONE && stored < least) return com::E_FAIL;
  }

  bitmap::bitmap_t& b = *bitmap;
  b.width = width;
  b.height = height;
  b.fourcc = fourcc;
  b.bytesPerPixel = bitmap::BytesPerPixel(layout.fourcc);
  b.SetStride(4);
  // A width of 10 makes 3 groups, 18 bytes, rounded up to a row of 20.
  if (layout.fourcc == kY411) {
    // Six bytes for every four pixels; the pixel-format table has no whole
    // byte count for it.
    b.rowBytes[0] = static_cast<std::int32_t>((static_cast<std::uint64_t>(width + 3) / 4 * 6 + 3) & ~3ull);
  }
  b.flags = 0;
  b.displayAspect = static_cast<float>(width) / static_cast<float>(height);
  const std::size_t stride = static_cast<std::size_t>(b.rowBytes[0]);
  // Eight bytes is the widest pixel made here, four 16-bit samples. This test works in 64 bits
  // from the width itself, so it does not depend on a stride that was computed in fewer.
  if (stride == 0 || static_cast<std::uint64_t>(width) * 8 > kMaxPictureBytes ||
      static_cast<std::uint64_t>(stride) * height > kMaxPictureBytes) {
    b.Reset();
    return com::E_OUTOFMEMORY;
  }
  if (!b.Allocate(0)) {
    b.Reset();
    return com::E_OUTOFMEMORY;
  }
  std::memset(b.planes[0], 0, stride * height);

  // Decoding: each strip or tile is decoded (separate planes interleaved
  // sample by sample) and its area converted into the picture.
  const std::uint32_t areaWidth = tiled ? tileWidth : width;
  const std::uint32_t areaLength = tiled ? tileLength : rowsPerStrip;
  const std::uint32_t pieces = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  // Separate planes are stored one after the other, all pieces of the first plane, then all of the
  // second, so piece t of plane p has index t + p * perPlane.
  const std::uint32_t perPlane = pieces / planes;
  const tmsize_t pieceSize = tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
  if (pieceSize <= 0 || perPlane == 0) return com::E_FAIL;
  if (static_cast<std::uint64_t>(pieceSize) > kMaxPictureBytes) return com::E_OUTOFMEMORY;
  const bool blocks = layout.kind == Kind::kYcbcr || layout.kind == Kind::kYcbcrToRgb;
  std::size_t sourceStride;
  // libtiff's row sizes describe one plane or one picture row, not the interleaved samples or rows
  // of blocks that ConvertArea steps through.
  if (blocks || planes > 1) {
    sourceStride = SourceRowBytes(layout, areaWidth, bits);
  } else {
    sourceStride = static_cast<std::size_t>(tiled ? TIFFTileRowSize(tif) : TIFFScanlineSize(tif));
  }
  if (sourceStride == 0 || static_cast<std::uint64_t>(sourceStride) * areaLength > kMaxPictureBytes)
    return com::E_OUTOFMEMORY;
  const std::size_t unitRows = blocks ? layout.subV : 1;
  // An area of 15 rows in blocks two rows high needs 8 source rows.
  const std::size_t needed = sourceStride * ((areaLength + unitRows - 1) / unitRows);
  // Large enough for libtiff's piece and for all that ConvertArea reads, so a piece that decodes
  // short does not lead past the end.
  std::vector<std::uint8_t> piece(
      std::max<std::size_t>(static_cast<std::size_t>(pieceSize), needed / planes + 1));
  std::vector<std::uint8_t> interleaved(planes > 1 ? needed : 0);
  // A width of 1000 with tiles of 256 takes 4 tiles across, the last one partly outside the
  // picture.
  const std::uint32_t across = tiled ? (width + tileWidth - 1) / tileWidth : 1;
  const std::uint32_t sampleBytes = bits / 8;

  // A piece whose bytes lie beyond the end of the file counts as one that
  // cannot be decoded (libtiff itself trips over some of them).
  auto readPiece = [&](std::uint32_t index) -> tmsize_t {
    if (!inFile(index)) return -1;
    return tiled ? TIFFReadEncodedTile(tif, index, piece.data(), static_cast<tmsize_t>(piece.size()))
                 : TIFFReadEncodedStrip(tif, index, piece.data(), static_cast<tmsize_t>(piece.size()));
  };
  com::HRESULT result = com::S_OK;
  for (std::uint32_t t = 0; t < perPlane; ++t) {
    const std::uint8_t* data = piece.data();
    // Bytes a damaged piece does not deliver read as zero.
    std::fill(piece.begin(), piece.end(), 0);
    if (planes == 1) {
      const tmsize_t got = readPiece(t);
      if (got < 0) {
        result = com::E_FAIL;
        break;
      }
    } else {
      const std::size_t planeRow = static_cast<std::size_t>(areaWidth) * sampleBytes;
      for (std::uint32_t p = 0; p < planes && result == com::S_OK; ++p) {
        const std::uint32_t index = t + p * perPlane;
        if (p > 0) std::fill(piece.begin(), piece.end(), 0);
        const tmsize_t got = readPiece(index);
        if (got < 0) {
          result = com::E_FAIL;
          break;
        }
        // Capped at areaWidth x areaLength samples, which is what `interleaved` has room for in
        // each plane.
        const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(got) / sampleBytes,
                                                        planeRow / sampleBytes * areaLength);
        // Sample i of plane p goes to place i * planes + p: with three 8-bit planes, sample 5 of
        // the second plane lands at byte 16.
        for (std::size_t i = 0; i < count; ++i)
          std::memcpy(interleaved.data() + (i * planes + p) * sampleBytes, piece.data() + i * sampleBytes,
                      sampleBytes);
      }
      if (result != com::S_OK) break;
      data = interleaved.data();
    }
    std::uint32_t x0 = 0, y0 = 0;
    if (tiled) {
      // Tiles run left to right, then down: with 4 across and tiles of 256 x 256, tile 5 starts at
      // 256, 256.
      x0 = (t % across) * tileWidth;
      y0 = (t / across) * tileLength;
    } else {
      y0 = t * rowsPerStrip;
    }
    // Must come before the subtractions below, which are unsigned and would wrap for a piece
    // outside the picture.
    if (x0 >= width || y0 >= height) continue;
    // Edge tiles are stored at full size, so only the part inside the picture is converted: at
    // column 768 of 1000, 232 pixels.
    const std::uint32_t pixels = std::min(areaWidth, width - x0);
    const std::uint32_t rows = std::min(areaLength, height - y0);
    // Y411 packs four pixels in six bytes, so the column counts whole groups; TIFF's tile widths
    // are multiples of 16, which makes x0 divide evenly.
    const std::size_t column = layout.fourcc == kY411 ? static_cast<std::size_t>(x0) / 4 * 6
                                                      : static_cast<std::size_t>(x0) * b.bytesPerPixel;
    ConvertArea(layout, b.planes[0] + y0 * stride + column, stride, data, sourceStride, pixels, rows);
  }
  if (result != com::S_OK) return result;

  if (orientation == ORIENTATION_TOPRIGHT || orientation == ORIENTATION_BOTRIGHT) {
    const std::uint32_t n = b.bytesPerPixel;
    if (n >= 1 && n <= 4) {
      for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = b.planes[0] + y * stride;
        // Stopping at half the width swaps each pair once; in an odd width the middle pixel stays
        // where it is.
        for (std::uint32_t x = 0; x < width / 2; ++x) {
          std::uint8_t tmp[4];
          std::memcpy(tmp, row + x * n, n);
          std::memcpy(row + x * n, row + (width - 1 - x) * n, n);
          std::memcpy(row + (width - 1 - x) * n, tmp, n);
        }
      }
    }
  }
  // Rows stored bottom first are not moved, only marked by the flag.
  if (orientation == ORIENTATION_BOTRIGHT || orientation == ORIENTATION_BOTLEFT)
    b.flags |= bitmap::bitmap_t::kBottomUp;
  return com::S_OK;
}

com::HRESULT CQDImageIO_TIFF::Save(const bitmap::bitmap_t* bitmap, property::IPropertySet* properties) {
  if (bitmap == nullptr) return com::E_POINTER;
  if (stream() == nullptr) return kErrNoStream;
  const bitmap::bitmap_t& b = *bitmap;
  if (b.width == 0 || b.height == 0 || !b.HasPixels()) return kWarnNotThisFormat;
  // The bitmap's own format is the target unless the "format" property names another.
  std::uint32_t target = b.fourcc;
  ReadFormatProperty(properties, &target);
  std::uint16_t photometric = PHOTOMETRIC_RGB, samples = 3;
  bool alpha = false;
  if (target == 28) {
    photometric = PHOTOMETRIC_MINISWHITE, samples = 1;
  } else if (target == 21 || target == 26) {
    // The rows are made as format 32, with the fourth sample declared as alpha by the EXTRASAMPLES
    // tag below.
    samples = 4, alpha = true, target = 32;
  } else {
    // Everything else, packed YUV included, is written as 8-bit RGB.
    target = fmt::BGR8;
  }
  // "uyvy" reaches RGB through its byte-swapped twin.
  bitmap::bitmap_t swapped;
  const bitmap::bitmap_t* source = &b;
  if (b.fourcc == fmt::UYVY && bitmap::GetRowConverter(target, fmt::UYVY) == nullptr) {
    // The conversion works on `swapped`, since the caller's bitmap is const; it is declared
    // outside this block because `source` goes on pointing to it.
    swapped.Assign(b);
    if (!swapped.HasPixels()) return com::E_OUTOFMEMORY;
    if (!swapped.ConvertFormat(fmt::YUY2)) return kWarnNotThisFormat;
    source = &swapped;
  }
  SaveRows rows;
  // Comes before Open, so a format without a conversion is refused before libtiff writes a header
  // to the stream.
  if (!rows.Open(*source, target)) return kWarnNotThisFormat;
  if (!Open("w")) return com::E_OUTOFMEMORY;
  TIFF* tif = tiff_;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, b.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, b.height);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  if (alpha) {
    // Unassociated alpha means that the colours are not multiplied by it.
    const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  // Wider than the file's row, which takes at most 4 bytes per pixel.
  std::vector<std::uint8_t> row(static_cast<std::size_t>(b.width) * 32);
  com::HRESULT result = com::S_OK;
  for (std::uint32_t y = 0; y < b.height; ++y) {
    rows.Convert(y, row.data());
    if (TIFFWriteScanline(tif, row.data(), y, 0) < 0) {
      result = com::E_FAIL;
      break;
    }
  }
  // The directory goes out now, so the file is complete when Save returns.
  if (result == com::S_OK && !TIFFWriteDirectory(tif)) result = com::E_FAIL;
  // Closing on failure as well lets the next call begin with a new handle at the stream's position
  // then.
  Close();
  return result;
}

}  // namespace qd::imageio
