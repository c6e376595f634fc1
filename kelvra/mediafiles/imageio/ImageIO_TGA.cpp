/*
 * Reads Targa files into 32-bit bitmaps and writes bitmaps as uncompressed 24- or 32-bit files.
 * Load takes header, id text, colour map and pixels in file order, and has to consume a part even
 * if it has no use for it, because the next begins where it ends. Pixels are first placed in the
 * bitmap's memory at the file's own size and then widened there to four bytes. GetInfo reads just
 * the header and moves the stream back, so a Load can follow.
 */
#include "mediafiles/imageio/ImageIO_TGA.h"

#include <cctype>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "base/ByteOrder.h"
#include "framework/property/TypeIds.h"
#include "mediafiles/imageio/ImageIOIds.h"
#include "mediafiles/imageio/PropertyAtoms.h"
#include "mediafiles/imageio/SaveRows.h"
#include "mediafiles/imageio/StreamReader.h"
#include "mediafiles/imageio/TgaHeader.h"

namespace qd::imageio {

namespace {

constexpr const char* kExtensions[] = {"tga", "targa", nullptr};
constexpr std::uint32_t kSaveFormats[] = {21, 20};

// A 5-5-5 value (blue in the low bits) as B, G, R, A.
std::uint32_t From555(std::uint32_t v) {
  // Five bits move to the top of a byte and its low three stay 0, so full intensity is 248: 0x7FFF
  // gives 0xFFF8F8F8. Bit 15 is ignored and the alpha is set to opaque.
  const std::uint32_t blue = (v & 0x1F) << 3, green = (v >> 2) & 0xF8, red = (v >> 7) & 0xF8;
  return 0xFF000000u | red << 16 | green << 8 | blue;
}

// Equal but for upper and lower case. The casts keep bytes above 127 from reaching tolower as
// negative values, which it does not accept.
bool SameText(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

ImageIO_TGA::ImageIO_TGA()
    : ImageIOCodec({"image/targa", kExtensions, 0, kSaveFormats, std::size(kSaveFormats)}) {
  PropertyAtoms::Get();
}

void* ImageIO_TGA::Create() { return static_cast<IImageIO*>(new (std::nothrow) ImageIO_TGA()); }

com::HRESULT ImageIO_TGA::CheckSignature(const void* bytes, std::uint32_t count) {
  if (bytes == nullptr || count < 18) return kWarnNotThisFormat;
  // Targa has no signature at its start, so the header fields themselves have to be judged.
  return TgaHeader::Parse(static_cast<const std::uint8_t*>(bytes)).Acceptable(true) ? com::S_OK
                                                                                    : kWarnNotThisFormat;
}

com::HRESULT ImageIO_TGA::GetInfo(bitmap::bitmap_t* bitmap, property::IPropertySet* properties) {
  com::IStream* in = stream();
  if (in == nullptr) return kErrNoStream;
  std::uint8_t bytes[18];
  com::HRESULT hr = ReadExactly(in, bytes, 18);
  if (hr < 0) return hr;
  // A file shorter than its header is no Targa file.
  if (hr != com::S_OK) return kWarnNotThisFormat;
  in->Seek(-18, com::STREAM_SEEK_CUR, nullptr);
  const TgaHeader h = TgaHeader::Parse(bytes);
  if (bitmap != nullptr) {
    bitmap->Reset();
    bitmap->width = h.width;
    bitmap->height = h.height;
    if (!(h.descriptor & TgaHeader::kTopFirst)) bitmap->flags |= bitmap::bitmap_t::kBottomUp;
    // This is the format stored in the file, whereas Load delivers 21 for all of them. Mapped
    // pictures go by the depth of the map entries, not of the indices: 8-bit indices into a 24-bit
    // map give 20. Types other than 1 and 2 are reported as 50.
    std::uint32_t fourcc = 50;
    if (h.type == 1) {
      fourcc = h.mapBits == 16 ? 24 : h.mapBits == 24 ? 20 : 21;
    } else if (h.type == 2) {
      fourcc = h.depth == 8 ? 50 : h.depth == 16 ? 24 : h.depth == 24 ? 20 : 21;
    }
    bitmap->fourcc = fourcc;
    bitmap->bytesPerPixel = bitmap::BytesPerPixel(fourcc);
    bitmap->SetStride(16);
  }
  if (properties != nullptr) properties->Clear();
  return com::S_OK;
}

com::HRESULT ImageIO_TGA::Load(bitmap::bitmap_t* bitmap, property::IPropertySet* properties) {
  if (bitmap == nullptr) return com::E_POINTER;
  bitmap->Reset();
  com::IStream* in = stream();
  if (in == nullptr) return kErrNoStream;
  StreamReader reader(in);
  std::uint8_t bytes[18];
  com::HRESULT hr = reader.Read(bytes, 18);
  if (hr < 0) return hr;
  if (hr != com::S_OK) return kWarnNotThisFormat;
  const TgaHeader h = TgaHeader::Parse(bytes);
  if (!h.Acceptable(false)) return kWarnNotThisFormat;
  if (static_cast<std::uint64_t>(h.width) * h.height * 4 > kMaxPictureBytes) return kErrUnsupported;

  if (h.idLength > 0) {
    std::string id(h.idLength, '\0');
    hr = reader.Read(id.data(), h.idLength);
    if (hr < 0) return hr;
    // Cut before its pixels, a file holds no picture at all: that is a
    // failure, not the short read's partial success.
    if (hr != com::S_OK) return kErrUnsupported;
    // Cuts the text at its first zero byte. Without one it keeps its full length, since c_str()
    // supplies the ending zero.
    id.resize(std::strlen(id.c_str()));
    if (!SameText(id, "3D Targa") && properties != nullptr) {
      const std::int32_t r = properties->SetProp(property::kTypeString, 0, PropertyAtoms::Get().description,
                                                 id.data(), static_cast<std::int32_t>(id.size()));
      if (r != 0) return r;
    }
  }

  std::vector<std::uint32_t> map;
  // Read whenever the header declares a map, even for a type that does not use it, because the
  // pixels come after it.
  if (h.mapType != 0) {
    const std::uint32_t entryBytes = h.mapBits / 8u;
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(h.mapLength) * entryBytes);
    hr = reader.Read(raw.data(), static_cast<std::uint32_t>(raw.size()));
    if (hr < 0) return hr;
    if (hr != com::S_OK) return kErrUnsupported;
    if (h.type == 1) {
      map.resize(h.mapLength);
      for (std::uint32_t i = 0; i < h.mapLength; ++i) {
        const std::uint8_t* e = raw.data() + i * entryBytes;
        if (entryBytes == 2) {
          map[i] = From555(base::bytes::GetLE16(e));
        } else if (entryBytes == 3) {
          map[i] = 0xFF000000u | static_cast<std::uint32_t>(e[2]) << 16 |
                   static_cast<std::uint32_t>(e[1]) << 8 | e[0];
        } else {
          map[i] = base::bytes::GetLE32(e);
        }
      }
    }
  }

  // The pixels take at least this: raw, every pixel; run-length, a packet
  // header and one pixel for every 128. A file that holds less declares a
  // picture it cannot carry, and is refused before its memory is taken.
  const std::uint64_t pixels = static_cast<std::uint64_t>(h.width) * h.height;
  // For 300 pixels of 24 bits, raw data takes 900 bytes, while run-length data can do with 3
  // packets of 4 bytes, 12 in all.
  const std::uint64_t least =
      h.runLength ? (pixels + 127) / 128 * (1 + h.BytesPerPixel()) : pixels * h.BytesPerPixel();
  if (least > reader.BytesLeft()) return kErrUnsupported;

  bitmap::bitmap_t& b = *bitmap;
  b.width = h.width;
  b.height = h.height;
  b.fourcc = 21;
  b.bytesPerPixel = 4;
  // At four bytes a pixel this adds no padding. The code below depends on that, as it treats the
  // memory as one run of count * 4 bytes with no gaps between rows.
  b.SetStride(4);
  if (!b.Allocate(0)) {
    b.Reset();
    return kErrOutOfMemory;
  }
  // The rows stay in file order; a bottom-up picture is marked by the flag, not flipped.
  if (!(h.descriptor & TgaHeader::kTopFirst)) b.flags |= bitmap::bitmap_t::kBottomUp;
  const std::size_t count = static_cast<std::size_t>(h.width) * h.height;
  const std::uint32_t bpp = h.BytesPerPixel();
  std::uint8_t* data = b.planes[0];
  std::memset(data, 0, count * 4);

  // The file's pixels go to the start of the memory, then are spread to
  // four bytes from the last one backwards.
  // A file that ends early still gives its pixels so far (the rest stay
  // zero), with the short read's result.
  const std::size_t total = count * bpp;
  if (h.runLength) {
    std::size_t produced = 0;
    while (produced < total && hr == com::S_OK) {
      std::uint8_t packet;
      hr = reader.Read(&packet, 1);
      if (hr != com::S_OK) break;
      // The low seven bits are the pixel count less one, and the top bit tells a run from literal
      // pixels: 0x83 repeats one pixel 4 times, 0x03 is followed by 4 pixels. Packets may cross
      // from one row into the next, as the count goes over the whole picture.
      const std::size_t n = static_cast<std::size_t>(packet & 0x7F) + 1;
      if (produced + n * bpp > total) break;  // a packet past the picture is left out
      if (packet & 0x80) {
        std::uint8_t pixel[4];
        hr = reader.Read(pixel, bpp);
        for (std::size_t i = 0; i < n; ++i, produced += bpp) std::memcpy(data + produced, pixel, bpp);
      } else {
        hr = reader.Read(data + produced, static_cast<std::uint32_t>(n * bpp));
        produced += n * bpp;
      }
    }
  } else {
    hr = reader.Read(data, static_cast<std::uint32_t>(total));
  }
  if (hr < 0) return hr;

  // Widening 24-bit pixel 0 first would write bytes 0 to 3 and destroy byte 3, where pixel 1
  // starts. From the end, the write at i * 4 touches no source byte of an earlier pixel. Unmapped
  // pixels the file did not deliver are zero here, so they turn opaque black at 8, 16 and 24 bits
  // and stay transparent black at 32.
  for (std::size_t i = count; i-- > 0;) {
    const std::uint8_t* p = data + i * bpp;
    std::uint32_t v;
    if (h.type == 1) {
      std::uint32_t index = p[0];
      if (bpp >= 2) index |= static_cast<std::uint32_t>(p[1]) << 8;
      if (bpp >= 3) index |= static_cast<std::uint32_t>(p[2]) << 16;
      if (bpp == 4) index |= static_cast<std::uint32_t>(p[3]) << 24;
      // An index beyond the map shows transparent black.
      v = index < map.size() ? map[index] : 0;
    } else if (bpp == 1) {
      // Copies the grey byte into blue, green and red: 0x40 gives 0xFF404040.
      v = 0xFF000000u | p[0] * 0x010101u;
    } else if (bpp == 2) {
      v = From555(base::bytes::GetLE16(p));
    } else if (bpp == 3) {
      v = 0xFF000000u | static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[0];
    } else {
      v = base::bytes::GetLE32(p);
    }
    std::memcpy(data + i * 4, &v, 4);
  }
  // These two video sizes count as 4:3, although 720 / 480 would be 1.5; other sizes are taken to
  // have square pixels.
  b.displayAspect = (h.width == 720 && (h.height == 480 || h.height == 576))
                        ? 4.0f / 3.0f
                        : static_cast<float>(h.width) / static_cast<float>(h.height);
  return hr;
}

com::HRESULT ImageIO_TGA::Save(const bitmap::bitmap_t* bitmap, property::IPropertySet* properties) {
  if (bitmap == nullptr) return com::E_POINTER;
  com::IStream* out = stream();
  if (out == nullptr) return kErrNoStream;
  const bitmap::bitmap_t& b = *bitmap;
  // The header stores both sides in 16 bits.
  if (b.width == 0 || b.height == 0 || b.width > 0xFFFF || b.height > 0xFFFF) return kErrUnsupported;
  // The bitmap's own format is the default, and a format property can replace it. 21 is written
  // with alpha; 20, 22 and the bitmap's own format go out as 24 bits, so format 50 without a
  // property asks SaveRows for rows of 20. Other requests are refused.
  std::uint32_t target = b.fourcc;
  ReadFormatProperty(properties, &target);
  std::uint32_t depth, rowFormat;
  if (target == 21) {
    depth = 32, rowFormat = 21;
  } else if (target == 20 || target == 22 || target == b.fourcc) {
    depth = 24, rowFormat = 20;
  } else {
    return kErrUnsupported;
  }
  SaveRows rows;
  if (!rows.Open(b, rowFormat)) return kErrUnsupported;
  TgaHeader h;
  h.type = 2;
  h.width = static_cast<std::uint16_t>(b.width);
  h.height = static_cast<std::uint16_t>(b.height);
  h.depth = static_cast<std::uint8_t>(depth);
  // Rows go out top first, which the descriptor says, whatever the
  // bitmap's own row order.
  h.descriptor = TgaHeader::kTopFirst | (depth == 32 ? 8 : 0);
  std::uint8_t header[18];
  h.Write(header);
  com::HRESULT hr = out->Write(header, 18, nullptr);
  if (hr < 0) return hr;
  // Rows have no padding in the file: 101 pixels of 24 bits take 303 bytes.
  const std::size_t rowBytes = static_cast<std::size_t>(b.width) * depth / 8;
  auto* row = static_cast<std::uint8_t*>(qd::AlignedAlloc(rowBytes));
  if (row == nullptr) return kErrOutOfMemory;
  for (std::uint32_t y = 0; y < b.height; ++y) {
    rows.Convert(y, row);
    hr = out->Write(row, static_cast<std::uint32_t>(rowBytes), nullptr);
    if (hr != com::S_OK) break;
  }
  qd::AlignedFree(row);
  return hr < 0 ? hr : com::S_OK;
}

}  // namespace qd::imageio
