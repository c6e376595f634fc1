/*
 * Reads PNG files from memory with PngDecoder and writes them with libpng. Load takes the bytes
 * from the stream's position to its end, as a mapped view or a copy, and has them decoded into the
 * bitmap. Save settles on a SaveLayout, opens a SaveRows in that layout's format, gathers
 * interlacing and text fields from the properties and passes them to WritePng. There the output
 * goes through a WriteSink, whose failure field carries a stream error past libpng's longjmp.
 */
#include "mediafiles/imageio/ImageIO_PNG.h"

#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "framework/os/IQDOverlappedStream.h"
#include "framework/property/Framework.h"
#include "framework/property/TypeIds.h"
#include "mediafiles/imageio/ImageIOIds.h"
#include "mediafiles/imageio/PngDecoder.h"
#include "mediafiles/imageio/PropertyAtoms.h"
#include "mediafiles/imageio/SaveRows.h"
#include "picture/PixelFormat.h"

namespace qd::imageio {

namespace {

constexpr const char* kExtensions[] = {"png", nullptr};
constexpr std::uint32_t kSaveFormats[] = {21, 20};
constexpr std::uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr const char* kSource = "..\\..\\imageio\\QDImageIO_PNG";
constexpr std::size_t kWriteBufferSize = 16384;

// The order matters: one index selects the keyword here, the atom in PropertyAtoms and the value
// in TextFields, and ReadTextFields treats index 8, the title, specially.
constexpr const char* kTextKeywords[10] = {"Author",      "Comment",    "Copyright", "Creation Time",
                                           "Description", "Disclaimer", "Software",  "Source",
                                           "Title",       "Warning"};

// Packs libpng's output into 16384-byte writes to the stream.
struct WriteSink {
  com::IStream* stream;
  std::uint8_t buffer[kWriteBufferSize];
  // Stays below kWriteBufferSize between calls, so Put finds room for at least one byte.
  std::size_t used = 0;
  com::HRESULT failure = com::S_OK;

  // Fills the buffer, sends it, passes further whole buffers on without copying and keeps the
  // rest. With 16000 bytes used and 40000 arriving, 384 complete the buffer, two blocks of 16384
  // go straight out and 6848 stay behind. After a failure, further bytes are dropped.
  void Put(const std::uint8_t* bytes, std::size_t count) {
    if (failure < 0) return;
    const std::size_t room = kWriteBufferSize - used;
    if (count < room) {
      std::memcpy(buffer + used, bytes, count);
      used += count;
      return;
    }
    std::memcpy(buffer + used, bytes, room);
    used = kWriteBufferSize;
    if (!Flush()) return;
    bytes += room;
    count -= room;
    while (count >= kWriteBufferSize) {
      Write(bytes, kWriteBufferSize);
      if (failure < 0) return;
      bytes += kWriteBufferSize;
      count -= kWriteBufferSize;
    }
    std::memcpy(buffer, bytes, count);
    used = count;
  }

  // Empties the buffer even when the write fails; the failure stays set, so later calls return
  // false too.
  bool Flush() {
    if (used != 0 && failure >= 0) Write(buffer, used);
    used = 0;
    return failure >= 0;
  }

  void Write(const std::uint8_t* bytes, std::size_t count) {
    const com::HRESULT hr = stream->Write(bytes, static_cast<std::uint32_t>(count), nullptr);
    // Only the first failure is kept, as that is the one the save reports.
    if (hr < 0 && failure >= 0) failure = hr;
  }
};

void WriteData(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<WriteSink*>(png_get_io_ptr(png));
  sink->Put(data, length);
  // A stream that refuses bytes ends the file here; the save reports the stream's code.
  if (sink->failure < 0) png_error(png, "write failed");
}

void FlushData(png_structp png) {
  auto* sink = static_cast<WriteSink*>(png_get_io_ptr(png));
  if (!sink->Flush()) png_error(png, "write failed");
}

// libpng's messages are not for the user; failures surface as result codes.
void SilentError(png_structp png, png_const_charp /*message*/) { png_longjmp(png, 1); }
void SilentWarning(png_structp /*png*/, png_const_charp /*message*/) {}

struct SaveLayout {
  std::uint32_t target;
  int bytes;
  int colourType;
  // Set where the rows hold blue first; PNG stores red first, so libpng has to swap them.
  bool swapRedBlue;
};

// target is the wanted format and own the picture's. The listed targets are accepted whatever own
// is; another format is converted to 20 only if it is the picture's own, so a request for an
// unlisted one fails.
bool LayoutFor(std::uint32_t target, std::uint32_t own, SaveLayout* layout) {
  switch (target) {
    case 20:
      *layout = {20, 3, PNG_COLOR_TYPE_RGB, true};
      return true;
    case 21:
      *layout = {21, 4, PNG_COLOR_TYPE_RGB_ALPHA, true};
      return true;
    case 22:
      *layout = {20, 3, PNG_COLOR_TYPE_RGB, true};
      return true;
    case 32:
      *layout = {32, 4, PNG_COLOR_TYPE_RGB_ALPHA, false};
      return true;
    case 28:
    case 50:
      *layout = {target, 1, PNG_COLOR_TYPE_GRAY, false};
      return true;
    case 51:
      *layout = {51, 2, PNG_COLOR_TYPE_GRAY_ALPHA, false};
      return true;
    case bitmap::fmt::BGR8:
      *layout = {bitmap::fmt::BGR8, 3, PNG_COLOR_TYPE_RGB, false};
      return true;
    default:
      if (target != own) return false;
      *layout = {20, 3, PNG_COLOR_TYPE_RGB, true};
      return true;
  }
}

// A null value marks an absent field. The object belongs to Save, so a longjmp inside WritePng
// does not skip the destructor that frees the strings.
struct TextFields {
  char* values[10] = {};
  std::size_t lengths[10] = {};
  ~TextFields() {
    for (char* v : values) std::free(v);
  }
};

// Gathers the text fields the caller's properties carry.
com::HRESULT ReadTextFields(property::IPropertySet* properties, TextFields* fields) {
  const PropertyAtoms& atoms = PropertyAtoms::Get();
  for (int i = 0; i < 10; ++i) {
    property::QDAtom atom = atoms.text[i];
    property::QDAtom type = 0;
    std::int32_t length = 0;
    // The title is taken from the kTypeName property if that is present and not empty, otherwise
    // from its own text atom.
    if (i == 8) {
      std::int32_t nameLength = 0;
      property::QDAtom nameType = 0;
      if (properties->GetProp(&nameType, 0, property::kTypeName, nullptr, &nameLength) == 0 && nameLength > 0)
        atom = property::kTypeName;
    }
    // Without a buffer, the call asks only for type and length. An absent field, or one that is
    // not a string, is skipped without an error.
    if (properties->GetProp(&type, 0, atom, nullptr, &length) != 0 || type != property::kTypeString) continue;
    char* value = static_cast<char*>(std::malloc(static_cast<std::size_t>(length) + 1));
    if (value == nullptr) return QDReportError(kErrOutOfMemory, kSource, __LINE__, "out of memory");
    std::int32_t size = length;
    // If this fails, the strings gathered so far stay in fields, whose destructor frees them.
    const std::int32_t r = properties->GetProp(&type, 0, atom, value, &size);
    if (r != 0) {
      std::free(value);
      return QDReportError(r, kSource, __LINE__, "can't read the text #%ld properly", static_cast<long>(i));
    }
    value[size] = '\0';
    fields->values[i] = value;
    fields->lengths[i] = static_cast<std::size_t>(size);
  }
  return com::S_OK;
}

// The value has to be ADAM7 with a size of 5, so a terminator must not be counted in. An absent,
// empty or longer value means no interlacing.
bool WantsInterlace(property::IPropertySet* properties) {
  char value[257] = {};
  property::QDAtom type = 0;
  std::int32_t size = 256;
  if (properties->GetProp(&type, 0, PropertyAtoms::Get().interlace, value, &size) != 0 || size <= 0 ||
      size > 5)
    return false;
  return std::strncmp(value, "ADAM7", static_cast<std::size_t>(size)) == 0;
}

// The libpng part of a save. Only plain values live across the jump back
// from libpng's error exit.
com::HRESULT WritePng(com::IStream* stream, const bitmap::bitmap_t& bitmap, const SaveLayout& layout,
                      SaveRows& rows, bool interlace, const TextFields& texts) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, SilentError, SilentWarning);
  if (png == nullptr) return QDReportError(kErrOutOfMemory, kSource, __LINE__, "out of memory");
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return QDReportError(kErrOutOfMemory, kSource, __LINE__, "out of memory");
  }
  // Four bytes per pixel suit the widest layouts; narrower ones leave the end of the buffer
  // unused.
  auto* row = static_cast<png_bytep>(qd::AlignedAlloc(static_cast<std::size_t>(bitmap.width) * 4));
  auto* sink = new (std::nothrow) WriteSink{stream, {}, 0, com::S_OK};
  if (row == nullptr || sink == nullptr) {
    qd::AlignedFree(row);
    delete sink;
    png_destroy_write_struct(&png, &info);
    return QDReportError(kErrOutOfMemory, kSource, __LINE__, "out of memory");
  }
  png_text text[10];
  int textCount = 0;
  for (int i = 0; i < 10; ++i) {
    if (texts.values[i] == nullptr) continue;
    png_text& t = text[textCount++];
    std::memset(&t, 0, sizeof t);
    // A text of 999 bytes is stored plain, one of 1000 is compressed.
    t.compression = texts.lengths[i] < 1000 ? PNG_TEXT_COMPRESSION_NONE : PNG_TEXT_COMPRESSION_zTXt;
    t.key = const_cast<char*>(kTextKeywords[i]);
    t.text = texts.values[i];
    t.text_length = texts.lengths[i];
  }

  // Has to precede the libpng calls below, whose errors SilentError sends here. png, info, row and
  // sink do not change after this line, so they can still be freed after a jump.
  if (setjmp(png_jmpbuf(png))) {
    const com::HRESULT failure = sink->failure;
    qd::AlignedFree(row);
    delete sink;
    png_destroy_write_struct(&png, &info);
    // A failed stream write arrives here through WriteData or FlushData; its own code is returned
    // in place of the general one.
    if (failure < 0) return failure;
    return QDReportError(kErrLibrary, kSource, __LINE__, "PNG I/O error");
  }

  png_set_write_fn(png, sink, WriteData, FlushData);
  // The written pixel aspect Y / X is the display aspect over width / height,
  // so a reload gives the display aspect back. An aspect that is not a
  // positive number is written as square pixels.
  png_uint_32 x = 1, y = 1;
  const float aspect = bitmap.displayAspect;
  if (std::isfinite(aspect) && aspect > 0.0f) {
    // For 720 by 576 with a display aspect of 1.5, x is 480 and y is 576, a pixel aspect of 1.2;
    // 720 / 576 times 1.2 gives 1.5 again.
    const double scaled = static_cast<double>(bitmap.width) / aspect;
    // Kept between 1 and 2147483647, the largest value a PNG integer field holds, so an extreme
    // aspect cannot give zero or overflow the cast.
    x = scaled >= 1.0 ? (scaled < 2147483647.0 ? static_cast<png_uint_32>(scaled) : 2147483647u) : 1u;
    y = bitmap.height;
  }
  png_set_pHYs(png, info, x, y, PNG_RESOLUTION_UNKNOWN);
  png_set_IHDR(png, info, bitmap.width, bitmap.height, 8, layout.colourType,
               interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (textCount > 0) png_set_text(png, info, text, textCount);
  png_write_info(png, info);
  if (layout.swapRedBlue) png_set_bgr(png);
  // Seven passes with ADAM7. Each pass is given all the full rows and libpng picks its pixels from
  // them, so a row is converted again in each pass and one row buffer is enough.
  const int passes = interlace ? png_set_interlace_handling(png) : 1;
  for (int pass = 0; pass < passes; ++pass) {
    for (std::uint32_t r = 0; r < bitmap.height; ++r) {
      rows.Convert(r, row);
      png_write_row(png, row);
    }
  }
  png_write_end(png, info);
  // The end of the file may still sit in the buffer. This call does not go through libpng, so a
  // failure shows in sink->failure and not as a jump.
  sink->Flush();
  const com::HRESULT result = sink->failure;
  qd::AlignedFree(row);
  delete sink;
  png_destroy_write_struct(&png, &info);
  return result < 0 ? result : com::S_OK;
}

}  // namespace

ImageIO_PNG::ImageIO_PNG()
    : ImageIOCodec({"image/png", kExtensions, 0, kSaveFormats, std::size(kSaveFormats)}) {
  PropertyAtoms::Get();
}

void* ImageIO_PNG::Create() { return static_cast<IImageIO*>(new (std::nothrow) ImageIO_PNG()); }

com::HRESULT ImageIO_PNG::CheckSignature(const void* bytes, std::uint32_t count) {
  if (bytes == nullptr || count < 8 || std::memcmp(bytes, kSignature, 8) != 0) return kWarnNotThisFormat;
  return com::S_OK;
}

com::HRESULT ImageIO_PNG::Load(bitmap::bitmap_t* bitmap, property::IPropertySet* /*properties*/) {
  if (bitmap == nullptr) return com::E_POINTER;
  com::IStream* in = stream();
  if (in == nullptr) return kErrNoStream;
  com::STATSTG stat;
  com::HRESULT hr = in->Stat(&stat, com::STATFLAG_NONAME);
  if (hr < 0) return hr;
  std::uint64_t position = 0;
  hr = in->Seek(0, com::STREAM_SEEK_CUR, &position);
  if (hr < 0) return hr;
  // Nothing is left to read at or past the end. The length counts from the current position, so a
  // PNG may start inside a longer stream.
  if (stat.cbSize <= position) return com::E_FAIL;
  const std::uint64_t length = stat.cbSize - position;
  if (length > 0xFFFFFFFFu) return com::E_FAIL;
  const auto size = static_cast<std::uint32_t>(length);

  // The whole file is decoded from memory: a mapped view when the stream
  // offers one, else a copy.
  IQDMappedStream* mapped = nullptr;
  void* view = nullptr;
  if (in->QueryInterface(IID_IQDMappedStream, reinterpret_cast<void**>(&mapped)) >= 0 && mapped != nullptr) {
    // A failed mapping is no error; view stays null and the copy below takes over.
    if (mapped->MapView(position, size, true, &view) < 0) view = nullptr;
  }
  std::uint8_t* copy = nullptr;
  if (view == nullptr) {
    copy = static_cast<std::uint8_t*>(std::malloc(size));
    if (copy == nullptr) hr = com::E_FAIL;
    if (copy != nullptr) {
      std::uint32_t read = 0;
      hr = in->Read(copy, size, &read);
      // A short read fails here, so the decoder is not handed bytes that were never filled.
      if (hr >= 0 && read < size) hr = com::E_FAIL;
    }
  }
  if (hr >= 0) {
    // The inner block destroys the decoder before the memory it reads from is unmapped or freed.
    PngDecoder decoder;
    hr = decoder.Decode(view ? static_cast<const std::uint8_t*>(view) : copy, size, *bitmap);
  }
  // Unmapped before Release, since the view comes from mapped and needs it alive.
  if (view != nullptr) mapped->UnmapView(view);
  if (mapped != nullptr) mapped->Release();
  std::free(copy);
  return hr;
}

com::HRESULT ImageIO_PNG::Save(const bitmap::bitmap_t* bitmap, property::IPropertySet* properties) {
  if (bitmap == nullptr) return com::E_POINTER;
  if (stream() == nullptr) return kErrNoStream;
  std::uint32_t target = bitmap->fourcc;
  ReadFormatProperty(properties, &target);
  SaveLayout layout{};
  if (!LayoutFor(target, bitmap->fourcc, &layout)) return kErrUnsupported;
  if (bitmap->width == 0 || bitmap->height == 0) return kErrUnsupported;
  SaveRows rows;
  // Opened with layout.target rather than target, as the two can differ: 22 is written from rows
  // of format 20.
  if (!rows.Open(*bitmap, layout.target)) return kErrUnsupported;
  const bool interlace = properties != nullptr && WantsInterlace(properties);
  TextFields texts;
  if (properties != nullptr) {
    const com::HRESULT hr = ReadTextFields(properties, &texts);
    if (hr < 0) return hr;
  }
  return WritePng(stream(), *bitmap, layout, rows, interlace, texts);
}

}  // namespace qd::imageio
