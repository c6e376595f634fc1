/*
 * Reads and writes JPEG pictures through libjpeg, with callbacks that move the compressed bytes
 * between the library and a COM stream in 4096-byte buffers. Load passes the stream to Decode,
 * which picks a pixel format from the header and fills the bitmap row by row; GetInfo stops after
 * the header and puts the stream back. Save maps the picture's format to a SaveSetup, opens a
 * SaveRows and hands both to Encode. Library errors leave through one longjmp exit, so ReadInfo,
 * Decode and Encode each free what they hold in their own setjmp branch.
 */
#include "mediafiles/imageio/ImageIO_JPEG.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <iterator>
#include <new>

#include "framework/property/TypeIds.h"
#include "mediafiles/imageio/ImageIOIds.h"
#include "mediafiles/imageio/PropertyAtoms.h"
#include "mediafiles/imageio/SaveRows.h"
#include "picture/PixelFormat.h"

namespace qd::imageio {

namespace {

namespace fmt = bitmap::fmt;

constexpr const char* kExtensions[] = {"jpg", "jpeg", "jfif", nullptr};
constexpr std::uint32_t kSaveFormats[] = {21, 20, fmt::CMYK, fmt::Y444};
constexpr std::uint32_t kBufferSize = 4096;
constexpr std::uint32_t kSkipPiece = 10240;

// libjpeg's standard error manager whose exit jumps back into the running
// operation; messages and warnings keep the library's defaults.
struct ErrorExit {
  // Has to stay the first member: JumpBack gets a pointer to manager and casts it to the whole
  // ErrorExit to reach jump.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// libjpeg requires that its error exit does not return. The longjmp runs no destructors in the
// frames it leaves.
void JumpBack(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorExit*>(info->err)->jump, 1); }

struct Source {
  // First member, since the callbacks cast info->src back to Source.
  jpeg_source_mgr manager;
  com::IStream* stream;
  JOCTET buffer[kBufferSize];
};

// Returns TRUE in every case, so the library is never told to suspend and Decode can count on a
// row from each jpeg_read_scanlines call.
boolean FillInput(j_decompress_ptr info) {
  auto* source = reinterpret_cast<Source*>(info->src);
  std::uint32_t read = 0;
  const com::HRESULT hr = source->stream->Read(source->buffer, kBufferSize, &read);
  if (hr < 0 || read == 0) {
    // A cut-off or unreadable file ends like a complete one.
    source->buffer[0] = 0xFF;
    // The two bytes form an end-of-image marker, so a file cut off inside its pixel data still
    // loads, while one cut off in the header ends in the error exit.
    source->buffer[1] = JPEG_EOI;
    read = 2;
  }
  source->manager.next_input_byte = source->buffer;
  // Capped so that libjpeg cannot be sent past the end of buffer by a stream that reports more
  // than was asked for.
  source->manager.bytes_in_buffer = read > kBufferSize ? kBufferSize : read;
  return TRUE;
}

void InitSource(j_decompress_ptr info) {
  // The buffer is filled on the first request.
  info->src->bytes_in_buffer = 0;
}

// Skips within the buffer if it can, else reads on and discards, so no Seek is needed. With 100
// bytes buffered and a skip of 10400, excess is 10300, read as 10240 and 60, and FillInput then
// loads what follows.
void SkipInput(j_decompress_ptr info, long count) {
  if (count < 1) return;
  auto* source = reinterpret_cast<Source*>(info->src);
  const auto n = static_cast<std::size_t>(count);
  if (n < source->manager.bytes_in_buffer) {
    source->manager.next_input_byte += n;
    source->manager.bytes_in_buffer -= n;
    return;
  }
  std::size_t excess = n - source->manager.bytes_in_buffer;
  while (excess > 0) {
    JOCTET discard[kSkipPiece];
    const auto piece = static_cast<std::uint32_t>(excess < kSkipPiece ? excess : kSkipPiece);
    std::uint32_t read = 0;
    source->stream->Read(discard, piece, &read);
    // read starts at 0 for each piece, so a read that delivers nothing ends the loop instead of
    // repeating forever.
    if (read == 0) break;
    excess -= read < piece ? read : piece;
  }
  FillInput(info);
}

// Nothing is given back: the stream was read in whole buffers and may stand beyond the picture's
// last byte.
void TermSource(j_decompress_ptr) {}

// Must run after jpeg_create_decompress, which clears the struct and with it info->src, and before
// jpeg_read_header, which makes the first read.
void AttachSource(j_decompress_ptr info, Source* source, com::IStream* stream) {
  source->stream = stream;
  source->manager.init_source = InitSource;
  source->manager.fill_input_buffer = FillInput;
  source->manager.skip_input_data = SkipInput;
  source->manager.resync_to_restart = jpeg_resync_to_restart;
  source->manager.term_source = TermSource;
  source->manager.bytes_in_buffer = 0;
  source->manager.next_input_byte = nullptr;
  info->src = &source->manager;
}

struct Destination {
  jpeg_destination_mgr manager;
  com::IStream* stream;
  // Keeps the stream's own result for Encode's setjmp branch, as the longjmp carries no code of
  // its own.
  com::HRESULT failure;
  JOCTET buffer[kBufferSize];
};

void InitDestination(j_compress_ptr info) {
  auto* d = reinterpret_cast<Destination*>(info->dest);
  d->manager.next_output_byte = d->buffer;
  d->manager.free_in_buffer = kBufferSize;
}

// Writes the whole buffer without looking at free_in_buffer, since libjpeg calls this when the
// buffer is full and may not have updated the manager's fields by then.
boolean EmptyOutput(j_compress_ptr info) {
  auto* d = reinterpret_cast<Destination*>(info->dest);
  const com::HRESULT hr = d->stream->Write(d->buffer, kBufferSize, nullptr);
  if (hr < 0) {
    d->failure = hr;
    ERREXIT(info, JERR_FILE_WRITE);
  }
  d->manager.next_output_byte = d->buffer;
  d->manager.free_in_buffer = kBufferSize;
  return TRUE;
}

// Runs from jpeg_finish_compress and writes what has gathered since the last full buffer: with
// 1000 bytes still free, 3096 are used.
void TermDestination(j_compress_ptr info) {
  auto* d = reinterpret_cast<Destination*>(info->dest);
  const std::size_t used = kBufferSize - d->manager.free_in_buffer;
  if (used == 0) return;
  const com::HRESULT hr = d->stream->Write(d->buffer, static_cast<std::uint32_t>(used), nullptr);
  if (hr < 0) {
    d->failure = hr;
    ERREXIT(info, JERR_FILE_WRITE);
  }
}

// Picks the bitmap format for the output space that jpeg_read_header chose. 0 means that none
// fits, as with a two-component file, and Decode then refuses it. Ink files with an Adobe marker
// hold inverted values and so become CMYB.
std::uint32_t LoadFormat(const jpeg_decompress_struct& info) {
  switch (info.out_color_space) {
    case JCS_GRAYSCALE:
      return 50;
    case JCS_RGB:
      return fmt::BGR8;
    case JCS_YCbCr:
      return fmt::Y444;
    case JCS_CMYK:
      return info.saw_Adobe_marker ? fmt::CMYB : fmt::CMYK;
    default:
      return 0;
  }
}

// Studio-range Y'CbCr (luma 16 to 235, chroma 16 to 240), as the program's
// YUV pictures hold it, spread to the full range that JFIF files code.
struct FullRange {
  std::uint8_t luma[256];
  std::uint8_t chroma[256];
  FullRange() {
    for (int i = 0; i < 256; ++i) {
      // Scales by 255/219, with half the divisor added for rounding: 16 gives 0, 126 gives 128 and
      // 235 gives 255. Codes outside the studio range can leave 0 to 255, hence the clamp.
      const int y = ((i - 16) * 255 * 2 + 219) / (219 * 2);
      // Scales the distance from the neutral 128 by 255/224. Integer division cuts towards zero,
      // so the rounding term takes the sign of the distance. 16 gives 0, while 240 gives 256 and
      // needs the clamp.
      const int c = 128 + ((i - 128) * 255 * 2 + (i >= 128 ? 224 : -224)) / (224 * 2);
      luma[i] = static_cast<std::uint8_t>(y < 0 ? 0 : y > 255 ? 255 : y);
      chroma[i] = static_cast<std::uint8_t>(c < 0 ? 0 : c > 255 ? 255 : c);
    }
  }
};

struct SaveSetup {
  J_COLOR_SPACE space;
  int components;
  std::uint32_t rowFormat;
  bool studioRange;      // Y'CbCr rows to spread to full range
  bool invertInk;        // plain ink to the inverted form Adobe files store
  bool rawYuy2 = false;  // YUY2 rows handed over as sampled planes
};

// The bytes WriteYuy2Planes needs for its planes.
std::size_t Yuy2PlaneBytes(std::uint32_t width) {
  // Rounds up to whole 16-pixel blocks, then counts sixteen luma rows and eight half-width rows
  // for each of two chroma planes. A width of 100 pads to 112 and takes 1792 + 896 = 2688 bytes.
  const std::size_t padded = (width + 15) & ~15u;
  return padded * 16 + padded / 2 * 8 * 2;
}

// Feeds a YUY2 picture to libjpeg's raw-data interface, sixteen rows (one
// row of 4:2:0 blocks) at a time, through `buffer` of Yuy2PlaneBytes bytes.
void WriteYuy2Planes(j_compress_ptr info, SaveRows& rows, std::uint32_t width, std::uint32_t height,
                     const FullRange& range, JSAMPLE* buffer) {
  // Must match the rounding in Yuy2PlaneBytes, as the row pointers below divide up that buffer.
  const std::uint32_t padded = (width + 15) & ~15u;
  // An odd width still has a last pair: 5 pixels take 3 pairs, and the padding loop then
  // overwrites the sixth luma sample.
  const std::uint32_t pairs = (width + 1) / 2;
  JSAMPROW lumaRows[16], cbRows[8], crRows[8];
  for (int r = 0; r < 16; ++r) lumaRows[r] = buffer + static_cast<std::size_t>(r) * padded;
  JSAMPLE* chroma = buffer + static_cast<std::size_t>(padded) * 16;
  for (int r = 0; r < 8; ++r) {
    cbRows[r] = chroma + static_cast<std::size_t>(r) * (padded / 2);
    crRows[r] = chroma + static_cast<std::size_t>(r + 8) * (padded / 2);
  }
  JSAMPARRAY planes[3] = {lumaRows, cbRows, crRows};
  for (std::uint32_t top = 0; top < height; top += 16) {
    for (std::uint32_t r = 0; r < 16; r += 2) {
      // Rows below the picture repeat its last row.
      const std::uint8_t* a = rows.Stored(std::min(top + r, height - 1));
      // With a height of 20, the second strip takes rows 16 to 19 and then row 19 twelve more
      // times.
      const std::uint8_t* b = rows.Stored(std::min(top + r + 1, height - 1));
      JSAMPLE* y0 = lumaRows[r];
      JSAMPLE* y1 = lumaRows[r + 1];
      JSAMPLE* u = cbRows[r / 2];
      JSAMPLE* v = crRows[r / 2];
      for (std::uint32_t i = 0; i < pairs; ++i) {
        const std::uint8_t* p = a + 4 * i;
        const std::uint8_t* q = b + 4 * i;
        y0[2 * i] = range.luma[p[0]];
        y0[2 * i + 1] = range.luma[p[2]];
        y1[2 * i] = range.luma[q[0]];
        y1[2 * i + 1] = range.luma[q[2]];
        // Bytes 1 and 3 of a four-byte group are the chroma shared by two pixels. The mean of two
        // rows rounds halves up, so 100 and 101 give 101, and is spread to full range afterwards.
        u[i] = range.chroma[(p[1] + q[1] + 1) >> 1];
        v[i] = range.chroma[(p[3] + q[3] + 1) >> 1];
      }
      // libjpeg codes whole blocks, so the samples right of the picture need values too. Repeating
      // the edge avoids a false step inside the last block.
      for (std::uint32_t x = width; x < padded; ++x) {
        y0[x] = y0[width - 1];
        y1[x] = y1[width - 1];
      }
      for (std::uint32_t x = pairs; x < padded / 2; ++x) {
        u[x] = u[pairs - 1];
        v[x] = v[pairs - 1];
      }
    }
    // The count stays 16 for the last strip as well, because raw data is taken only in whole block
    // rows.
    jpeg_write_raw_data(info, planes, 16);
  }
}

// Chooses how a picture of format code is stored. The listed formats have a fixed path and ignore
// requested; another one goes through BGR8 only if requested equals it, so a wish for a different
// format is turned down.
bool SetupFor(std::uint32_t code, std::uint32_t requested, SaveSetup* s) {
  switch (code) {
    case 20:
    case 21:
    case 22:
    case fmt::BGR8:
    case fmt::U709:
      *s = {JCS_RGB, 3, fmt::BGR8, false, false};
      return true;
    case fmt::Y444:
      *s = {JCS_YCbCr, 3, fmt::Y444, true, false};
      return true;
    case fmt::YUY2:
      *s = {JCS_YCbCr, 3, fmt::YUY2, true, false, true};
      return true;
    case fmt::CMYK:
      *s = {JCS_CMYK, 4, fmt::CMYK, false, true};
      return true;
    // Already in the inverted form, so it goes out untouched, unlike CMYK.
    case fmt::CMYB:
      *s = {JCS_CMYK, 4, fmt::CMYB, false, false};
      return true;
    default:
      if (requested != code) return false;
      *s = {JCS_RGB, 3, fmt::BGR8, false, false};
      return true;
  }
}

// Turns a float property from 0 to 1 into libjpeg's percentage: 0.75 gives 75, and values outside
// the range are clamped first. A property that is absent or of another type or size leaves the
// default, which gives 90.
int QualityFrom(property::IPropertySet* properties) {
  float quality = 0.9f;
  if (properties != nullptr) {
    property::QDAtom type = 0;
    float value = 0;
    std::int32_t size = 4;
    if (properties->GetProp(&type, 0, PropertyAtoms::Get().quality, &value, &size) == 0 &&
        type == property::kTypeFloat32 && size == 4) {
      quality = value <= 0.0f ? 0.0f : value >= 1.0f ? 1.0f : value;
    }
  }
  return static_cast<int>(quality * 100.0f + 0.5f);
}

// The libjpeg parts run in functions of their own with plain locals only,
// since the error exit jumps back into them.
struct OutputInfo {
  std::uint32_t width, height;
  J_COLOR_SPACE space;
};

com::HRESULT ReadInfo(com::IStream* stream, OutputInfo* out) {
  ErrorExit error;
  auto* source = new (std::nothrow) Source;
  if (source == nullptr) return kErrOutOfMemory;
  jpeg_decompress_struct info;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JumpBack;
  // Comes before jpeg_create_decompress because creation can itself take the error exit. source
  // does not change after this line, so it is still valid after a jump.
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    delete source;
    return kErrLibrary;
  }
  jpeg_create_decompress(&info);
  AttachSource(&info, source, stream);
  jpeg_read_header(&info, TRUE);
  // Sets output_width and output_height without starting the decompression.
  jpeg_calc_output_dimensions(&info);
  *out = {info.output_width, info.output_height, info.out_color_space};
  jpeg_destroy_decompress(&info);
  delete source;
  return com::S_OK;
}

com::HRESULT Decode(com::IStream* stream, bitmap::bitmap_t* b) {
  ErrorExit error;
  auto* source = new (std::nothrow) Source;
  if (source == nullptr) return kErrOutOfMemory;
  jpeg_decompress_struct info;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JumpBack;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    delete source;
    return kErrLibrary;
  }
  jpeg_create_decompress(&info);
  AttachSource(&info, source, stream);
  jpeg_read_header(&info, TRUE);
  const std::uint32_t fourcc = LoadFormat(info);
  if (fourcc == 0) {
    jpeg_destroy_decompress(&info);
    delete source;
    return kErrBadArgument;
  }
  jpeg_calc_output_dimensions(&info);
  // Multiplied in 64 bits, as the product can exceed 32, and tested before the library and
  // Allocate reserve memory for the pixels.
  if (static_cast<std::uint64_t>(info.output_width) * info.output_height * bitmap::BytesPerPixel(fourcc) >
      kMaxPictureBytes) {
    jpeg_destroy_decompress(&info);
    delete source;
    return kErrUnsupported;
  }
  jpeg_start_decompress(&info);
  // The library writes output_components bytes per pixel, so a larger count than the bitmap's
  // would run over the end of its rows.
  if (static_cast<std::uint32_t>(info.output_components) != bitmap::BytesPerPixel(fourcc)) {
    jpeg_destroy_decompress(&info);
    delete source;
    return kErrBadArgument;
  }
  b->width = info.output_width;
  b->height = info.output_height;
  b->fourcc = fourcc;
  b->bytesPerPixel = bitmap::BytesPerPixel(fourcc);
  b->SetStride(4);
  b->displayAspect = static_cast<float>(b->width) / static_cast<float>(b->height);
  if (!b->Allocate(0)) {
    jpeg_destroy_decompress(&info);
    delete source;
    b->Reset();
    return kErrOutOfMemory;
  }
  // The library advances output_scanline with each row read, so it serves as loop counter and row
  // index.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = b->planes[0] + static_cast<std::size_t>(info.output_scanline) * b->rowBytes[0];
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  delete source;
  return com::S_OK;
}

com::HRESULT Encode(com::IStream* stream, const bitmap::bitmap_t& b, const SaveSetup& setup, SaveRows& rows,
                    int quality) {
  ErrorExit error;
  auto* destination = new (std::nothrow) Destination;
  const std::size_t rowBytes = static_cast<std::size_t>(b.width) * (setup.components == 4 ? 4 : 3);
  // One buffer for both paths: a strip of planes for raw YUY2, otherwise a single converted row.
  auto* row = static_cast<JSAMPLE*>(qd::AlignedAlloc(setup.rawYuy2 ? Yuy2PlaneBytes(b.width) : rowBytes));
  if (destination == nullptr || row == nullptr) {
    delete destination;
    qd::AlignedFree(row);
    return kErrOutOfMemory;
  }
  destination->stream = stream;
  destination->failure = com::S_OK;
  // Built on the first save that gets here and shared by later ones.
  static const FullRange range;
  jpeg_compress_struct info;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JumpBack;
  if (setjmp(error.jump)) {
    const com::HRESULT failure = destination->failure;
    jpeg_destroy_compress(&info);
    delete destination;
    qd::AlignedFree(row);
    // The stream's code says more than the library's general one, so it goes first.
    return failure < 0 ? failure : kErrLibrary;
  }
  jpeg_create_compress(&info);
  destination->manager.init_destination = InitDestination;
  destination->manager.empty_output_buffer = EmptyOutput;
  destination->manager.term_destination = TermDestination;
  info.dest = &destination->manager;
  info.image_width = b.width;
  info.image_height = b.height;
  info.input_components = setup.components;
  info.in_color_space = setup.space;
  // Needs in_color_space from above to choose the file's colour space. It also resets the other
  // settings, so the quality and raw_data_in have to come after it.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  if (setup.rawYuy2) {
    // A YUY2 grab goes in as the planes of the JPEG's own 4:2:0 sampling:
    // luma as it is, each chroma sample the mean of two rows (the rows
    // already hold one per two pixels), both spread to full range.
    info.raw_data_in = TRUE;
    jpeg_start_compress(&info, TRUE);
    WriteYuy2Planes(&info, rows, b.width, b.height, range, row);
  } else {
    jpeg_start_compress(&info, TRUE);
  }
  for (std::uint32_t y = 0; !setup.rawYuy2 && y < b.height; ++y) {
    rows.Convert(y, row);
    if (setup.studioRange) {
      for (std::size_t i = 0; i < rowBytes; i += 3) {
        row[i] = range.luma[row[i]];
        row[i + 1] = range.chroma[row[i + 1]];
        row[i + 2] = range.chroma[row[i + 2]];
      }
    } else if (setup.invertInk) {
      for (std::size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<JSAMPLE>(255 - row[i]);
    }
    JSAMPROW pointer = row;
    jpeg_write_scanlines(&info, &pointer, 1);
  }
  // Writes out what the library still holds and calls TermDestination, so a failed last write also
  // ends in the setjmp branch.
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  delete destination;
  qd::AlignedFree(row);
  return com::S_OK;
}

}  // namespace

ImageIO_JPEG::ImageIO_JPEG()
    : ImageIOCodec({"image/jpeg", kExtensions, 1, kSaveFormats, std::size(kSaveFormats)}) {
  PropertyAtoms::Get();
}

// The void pointer carries an IImageIO address, so the receiver must cast it back to that type.
// Null means that the allocation failed.
void* ImageIO_JPEG::Create() { return static_cast<IImageIO*>(new (std::nothrow) ImageIO_JPEG()); }

com::HRESULT ImageIO_JPEG::CheckSignature(const void* bytes, std::uint32_t count) {
  static const std::uint8_t kStart[3] = {0xFF, 0xD8, 0xFF};
  if (bytes == nullptr || count < 3 || std::memcmp(bytes, kStart, 3) != 0) return kWarnNotThisFormat;
  return com::S_OK;
}

std::uint32_t ImageIO_JPEG::IsPixelFormatSupported(std::uint32_t code) {
  // Ink pictures are written as they are (or inverted), without a converter.
  if (code == fmt::CMYK || code == fmt::CMYB) return 0;
  return ImageIOCodec::IsPixelFormatSupported(code);
}

com::HRESULT ImageIO_JPEG::GetInfo(bitmap::bitmap_t* bitmap, property::IPropertySet* properties) {
  com::IStream* in = stream();
  if (in == nullptr) return kErrNoStream;
  std::uint64_t position = 0;
  com::HRESULT hr = in->Seek(0, com::STREAM_SEEK_CUR, &position);
  if (hr < 0) return hr;
  OutputInfo info{};
  hr = ReadInfo(in, &info);
  // Done before hr is tested, so the position is restored after a failed read too.
  in->Seek(static_cast<std::int64_t>(position), com::STREAM_SEEK_SET, nullptr);
  if (hr < 0) return hr;
  if (bitmap != nullptr) {
    std::uint32_t fourcc;
    switch (info.space) {
      case JCS_GRAYSCALE:
        fourcc = 50;
        break;
      case JCS_RGB:
        fourcc = 20;
        break;
      case JCS_CMYK:
        fourcc = fmt::CMYK;
        break;
      default:
        return kErrBadArgument;
    }
    bitmap->Reset();
    bitmap->width = info.width;
    bitmap->height = info.height;
    bitmap->displayAspect = static_cast<float>(info.width) / static_cast<float>(info.height);
    bitmap->fourcc = fourcc;
    bitmap->bytesPerPixel = bitmap::BytesPerPixel(fourcc);
    bitmap->SetStride(1);
  }
  if (properties != nullptr) properties->Clear();
  return com::S_OK;
}

com::HRESULT ImageIO_JPEG::Load(bitmap::bitmap_t* bitmap, property::IPropertySet* /*properties*/) {
  if (bitmap == nullptr) return com::E_POINTER;
  bitmap->Reset();
  if (stream() == nullptr) return kErrNoStream;
  return Decode(stream(), bitmap);
}

com::HRESULT ImageIO_JPEG::Save(const bitmap::bitmap_t* bitmap, property::IPropertySet* properties) {
  if (bitmap == nullptr) return com::E_POINTER;
  if (stream() == nullptr) return kErrNoStream;
  const bitmap::bitmap_t& b = *bitmap;
  // WriteYuy2Planes relies on this check, as it indexes with width - 1 and height - 1.
  if (b.width == 0 || b.height == 0) return kErrUnsupported;
  std::uint32_t requested = b.fourcc;
  ReadFormatProperty(properties, &requested);
  SaveSetup setup{};
  if (!SetupFor(b.fourcc, requested, &setup)) return kErrUnsupported;
  // Lives outside Encode, so a longjmp there does not skip its destructor.
  SaveRows rows;
  if (!rows.Open(b, setup.rowFormat)) return kErrUnsupported;
  return Encode(stream(), b, setup, rows, QualityFrom(properties));
}

}  // namespace qd::imageio
