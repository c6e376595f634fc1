/*
 * Reads the merged picture of a PSD file into a bitmap and writes bitmaps as PSD files without
 * layers. The file holds one channel's rows after another's, while a bitmap keeps the samples of a
 * pixel together; so Load spreads a channel over one slot of the pixels, and Save gathers one
 * channel from the converted rows on each pass. LoadFormat and SaveLayoutFor tie channel count,
 * depth and colour mode to pixel formats, one for each direction. Save packs 8-bit rows with
 * PackBits behind a table of their lengths and writes 16-bit rows raw.
 */
#include "mediafiles/imageio/ImageIO_PSD.h"

#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "base/ByteOrder.h"
#include "mediafiles/imageio/ImageIOIds.h"
#include "mediafiles/imageio/PackBits.h"
#include "mediafiles/imageio/SaveRows.h"
#include "mediafiles/imageio/StreamReader.h"
#include "picture/PixelFormat.h"

namespace qd::imageio {

namespace {

namespace fmt = bitmap::fmt;
using base::bytes::GetBE16;
using base::bytes::GetBE32;
using base::bytes::PutBE16;
using base::bytes::PutBE32;

constexpr const char* kExtensions[] = {"psd", nullptr};
constexpr std::uint32_t kSaveFormats[] = {21, fmt::BGR8, fmt::CMYB, 50, 28, 81, 36};
// Keeps sizes small: a row takes at most 30000 * 2 = 60000 bytes and the count table 5 * 30000 * 2
// = 300000.
constexpr std::uint32_t kMaxSide = 30000;
constexpr std::uint8_t kSignature[4] = {'8', 'B', 'P', 'S'};

// The fields stand in file order, height before width, and Acceptable fills them by position.
struct Header {
  std::uint32_t channels, height, width, bits, mode;
};

// The checks a header must pass to be read.
bool Acceptable(const std::uint8_t* h, Header* out) {
  // The checks read up to byte 25, so h must hold at least 26 bytes.
  if (std::memcmp(h, kSignature, 4) != 0) return false;
  if (!(h[4] == 0 && h[5] == 1 && h[6] == 0 && h[7] == 0)) return false;
  Header r{GetBE16(h + 12), GetBE32(h + 14), GetBE32(h + 18), GetBE16(h + 22), GetBE16(h + 24)};
  if (r.channels < 1 || r.channels > 5) return false;
  if (r.height < 1 || r.height > kMaxSide || r.width < 1 || r.width > kMaxSide) return false;
  if (r.bits != 8 && r.bits != 16) return false;
  if (r.mode != 1 && r.mode != 3 && r.mode != 4) return false;
  if (out) *out = r;
  return true;
}

// Channel count and depth decide the format; the mode matters for 4 and 5 channels only. Four CMYK
// channels keep the key as a fourth sample at 8 bits and lose it at 16. Five channels give colour
// with alpha in CMYK, and in other modes grey from the first channel alone. So 8-bit data with 4
// channels loads as 32 in mode 3 and as CMYB in mode 4.
std::uint32_t LoadFormat(const Header& h) {
  const bool wide = h.bits == 16;
  switch (h.channels) {
    case 5:
      return h.mode == 4 ? (wide ? 36 : 32) : (wide ? 81 : 50);
    case 4:
      if (h.mode == 4) return wide ? fmt::BGR2 : fmt::CMYB;
      return wide ? 36 : 32;
    case 3:
      return wide ? fmt::BGR2 : fmt::BGR8;
    case 2:
      return wide ? fmt::AL16 : 51;
    default:
      return wide ? 81 : 50;
  }
}

struct SaveLayout {
  std::uint32_t channels, mode, bits, target;
};

// target is the row format Save picks its channels from, so it must have at least that many
// samples of that depth. Codes not listed, CMYB and 51 among them, are saved as 8-bit RGB,
// provided SaveRows can convert them to BGR8.
SaveLayout SaveLayoutFor(std::uint32_t code) {
  switch (code) {
    case 21:
    case 32:
      return {4, 3, 8, 32};
    case 36:
      return {4, 3, 16, 36};
    case 28:
    case 50:
      return {1, 1, 8, 50};
    case 81:
      return {1, 1, 16, 81};
    case fmt::BGR2:
      return {3, 3, 16, fmt::BGR2};
    case fmt::AL16:
      return {2, 1, 16, fmt::AL16};
    default:
      return {3, 3, 8, fmt::BGR8};
  }
}

}  // namespace

ImageIO_PSD::ImageIO_PSD()
    : ImageIOCodec({"image/psd", kExtensions, 0, kSaveFormats, std::size(kSaveFormats)}) {}

void* ImageIO_PSD::Create() { return static_cast<IImageIO*>(new (std::nothrow) ImageIO_PSD()); }

com::HRESULT ImageIO_PSD::CheckSignature(const void* bytes, std::uint32_t count) {
  // 40 bytes is what precedes the image data at the least: 26 of header, three section lengths of
  // 4 and 2 for the compression.
  if (bytes == nullptr || count < 40 || !Acceptable(static_cast<const std::uint8_t*>(bytes), nullptr))
    return kWarnNotThisFormat;
  return com::S_OK;
}

com::HRESULT ImageIO_PSD::Load(bitmap::bitmap_t* bitmap, property::IPropertySet* /*properties*/) {
  if (bitmap == nullptr) return com::E_POINTER;
  bitmap->Reset();
  com::IStream* in = stream();
  if (in == nullptr) return kErrNoStream;
  StreamReader reader(in);
  // 26 bytes of header and the 4-byte length of the first section.
  std::uint8_t head[30];
  com::HRESULT hr = reader.Read(head, 30);
  if (hr < 0) return hr;
  Header h{};
  if (hr != com::S_OK || !Acceptable(head, &h)) return kWarnNotThisFormat;

  // Colour-mode data, image resources and layers are stepped over.
  std::uint32_t skip = GetBE32(head + 26);
  // A turn skips one section and reads the length of the next: first the colour-mode data, then
  // the image resources. The block after the loop skips the layers, which have no section length
  // behind them.
  for (int section = 0; section < 2; ++section) {
    std::uint8_t discard[4096];
    while (skip > 0) {
      const std::uint32_t n = skip < sizeof discard ? skip : static_cast<std::uint32_t>(sizeof discard);
      if (reader.Read(discard, n) != com::S_OK) break;
      skip -= n;
    }
    // Starts as zeros, so if the file has ended the next section counts as empty, and the size
    // check further down decides.
    std::uint8_t length[4] = {};
    reader.Read(length, 4);
    skip = GetBE32(length);
  }
  {
    std::uint8_t discard[4096];
    while (skip > 0) {
      const std::uint32_t n = skip < sizeof discard ? skip : static_cast<std::uint32_t>(sizeof discard);
      if (reader.Read(discard, n) != com::S_OK) break;
      skip -= n;
    }
  }
  std::uint8_t compressionBytes[2] = {};
  reader.Read(compressionBytes, 2);
  const bool packed = compressionBytes[1] != 0;  // any value whose low byte is not 0

  // The image data cannot take less than this: raw, every sample; PackBits,
  // the count table and two bytes for every 128 samples of each row. A file
  // that holds less declares a picture it cannot carry.
  const std::uint64_t rows = static_cast<std::uint64_t>(h.channels) * h.height;
  const std::uint64_t rowSamples = static_cast<std::uint64_t>(h.width) * (h.bits / 8);
  // For 256 by 100 pixels in three 8-bit channels, raw data takes 300 * 256 = 76800 bytes; packed,
  // 600 for the table and 300 * 4 for the rows make 1800.
  const std::uint64_t least = packed ? rows * 2 + rows * PackBitsLeastBytes(rowSamples) : rows * rowSamples;
  if (least > reader.BytesLeft()) return com::E_FAIL;

  if (static_cast<std::uint64_t>(h.width) * h.height * bitmap::BytesPerPixel(LoadFormat(h)) >
      kMaxPictureBytes)
    return kErrUnsupported;
  bitmap::bitmap_t& b = *bitmap;
  b.width = h.width;
  b.height = h.height;
  b.flags = 0;
  b.displayAspect = static_cast<float>(h.width) / static_cast<float>(h.height);
  b.fourcc = LoadFormat(h);
  b.bytesPerPixel = bitmap::BytesPerPixel(b.fourcc);
  b.SetStride(16);
  if (!b.Allocate(0)) {
    b.Reset();
    return com::E_OUTOFMEMORY;
  }
  const std::size_t stride = static_cast<std::size_t>(b.rowBytes[0]);
  std::memset(b.planes[0], 0, stride * h.height);

  const std::uint32_t sampleBytes = h.bits / 8;
  const std::uint32_t rowBytes = h.width * sampleBytes;
  std::vector<std::uint8_t> row(rowBytes);
  std::vector<std::uint8_t> counts(packed ? static_cast<std::size_t>(h.channels) * h.height * 2 : 0);
  if (packed) {
    hr = reader.Read(counts.data(), static_cast<std::uint32_t>(counts.size()));
    if (hr < 0) return hr;
  }
  const bool cmyk = h.mode == 4 && h.channels >= 4;
  const bool greyOnly = h.channels == 5 && h.mode != 4;
  const std::uint32_t pixelBytes = b.bytesPerPixel;
  com::HRESULT last = com::S_OK;
  for (std::uint32_t c = 0; c < h.channels; ++c) {
    for (std::uint32_t y = 0; y < h.height; ++y) {
      if (packed) {
        // The table has one 16-bit length per row, channel after channel: at height 100, row 5 of
        // channel 2 is entry 205, at byte 410.
        const std::size_t at = (static_cast<std::size_t>(c) * h.height + y) * 2;
        hr = PackBitsDecodeRow(reader, row.data(), rowBytes, GetBE16(counts.data() + at));
      } else {
        hr = reader.Read(row.data(), rowBytes);
      }
      if (hr < 0) return hr;
      // Returned at the end, so data that ran out reaches the caller as the short read's success
      // code. It is set before the skip below, so rows that are read and dropped count too.
      last = hr;
      if (greyOnly && c > 0) continue;  // further channels have no place beside the grey sample
      std::uint8_t* out = b.planes[0] + stride * y;
      for (std::uint32_t x = 0; x < h.width; ++x) {
        std::uint8_t* pixel = out + static_cast<std::size_t>(x) * pixelBytes;
        if (sampleBytes == 1) {
          const std::uint8_t v = row[x];
          // By now slot 3 holds the key in all rows, because a channel is read whole before the
          // next one. A key of 255 leaves the colour as it is and 0 makes it black; 200 with a key
          // of 128 gives 200 * 128 / 255 = 100.
          if (cmyk && h.channels == 5 && c == 4) {
            // The key (in slot 3) darkens the colour, then the alpha takes its place.
            for (int k = 0; k < 3; ++k) pixel[k] = static_cast<std::uint8_t>(pixel[k] * pixel[3] / 255);
            pixel[3] = v;
          } else {
            pixel[c < 3 ? c : 3] = v;
          }
        } else {
          const std::uint16_t v = static_cast<std::uint16_t>(GetBE16(row.data() + 2 * x));
          auto* samples = reinterpret_cast<std::uint16_t*>(pixel);
          // BGR2 has no fourth slot: storing the key would overwrite the next pixel, so it is
          // applied straight from the file. The cast to 32 bits unsigned makes room for products
          // up to 65535 * 65535, too large for a signed int.
          if (cmyk && c == 3 && h.channels == 4) {
            // 16-bit CMYK: the key scales the first three samples and is not kept.
            for (int k = 0; k < 3; ++k)
              samples[k] = static_cast<std::uint16_t>(static_cast<std::uint32_t>(samples[k]) * v / 65535);
          } else if (cmyk && h.channels == 5 && c == 4) {
            for (int k = 0; k < 3; ++k)
              samples[k] =
                  static_cast<std::uint16_t>(static_cast<std::uint32_t>(samples[k]) * samples[3] / 65535);
            samples[3] = v;
          } else {
            std::memcpy(pixel + 2 * (c < 3 ? c : 3), &v, 2);
          }
        }
      }
    }
  }
  return last;
}

com::HRESULT ImageIO_PSD::Save(const bitmap::bitmap_t* bitmap, property::IPropertySet* /*properties*/) {
  if (bitmap == nullptr) return com::E_POINTER;
  com::IStream* out = stream();
  if (out == nullptr) return kErrNoStream;
  const bitmap::bitmap_t& b = *bitmap;
  const SaveLayout layout = SaveLayoutFor(b.fourcc);
  SaveRows rows;
  if (b.width == 0 || b.height == 0 || !rows.Open(b, layout.target)) return kWarnNotThisFormat;
  std::uint64_t base = 0;
  com::HRESULT hr = out->Seek(0, com::STREAM_SEEK_CUR, &base);
  if (hr < 0) return hr;

  // Bytes not set below stay zero. Among them are the section lengths at 26, 30 and 34, which
  // makes the three sections empty. The compression at 38 is 1 for PackBits and 0 for raw.
  std::uint8_t header[40] = {'8', 'B', 'P', 'S'};
  PutBE16(header + 4, 1);
  PutBE16(header + 12, layout.channels);
  PutBE32(header + 14, b.height);
  PutBE32(header + 18, b.width);
  PutBE16(header + 22, layout.bits);
  PutBE16(header + 24, layout.mode);
  PutBE16(header + 38, layout.bits == 8 ? 1 : 0);
  hr = out->Write(header, sizeof header, nullptr);
  if (hr < 0) return hr;

  const std::uint32_t sampleBytes = layout.bits / 8;
  const std::uint32_t pixelBytes = bitmap::BytesPerPixel(layout.target);
  // Holds a converted row of up to 8 bytes a pixel. For 8-bit output it serves twice: the samples
  // are gathered in the first b.width bytes and the packed row is taken from behind them.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(b.width) * 8 + 16);
  std::vector<std::uint8_t> table(layout.bits == 8 ? static_cast<std::size_t>(layout.channels) * b.height * 2
                                                   : 0);
  if (layout.bits == 8) {
    // The row lengths are not known until the rows are packed, so a gap is left for the table and
    // filled last. Three channels of 100 rows need 600 bytes, which puts the first row at base +
    // 640.
    hr = out->Seek(static_cast<std::int64_t>(table.size()), com::STREAM_SEEK_CUR, nullptr);
    if (hr < 0) return hr;
  }
  for (std::uint32_t c = 0; c < layout.channels && hr >= 0; ++c) {
    for (std::uint32_t y = 0; y < b.height; ++y) {
      // The row is converted again for each channel because the gathering overwrites the buffer.
      // Gathering runs forward: the target x * sampleBytes is not beyond the source x *
      // pixelBytes, so later pixels are still intact.
      rows.Convert(y, buffer.data());
      // Sample c of every pixel to the front of the buffer.
      for (std::uint32_t x = 0; x < b.width; ++x)
        std::memmove(buffer.data() + x * sampleBytes, buffer.data() + x * pixelBytes + c * sampleBytes,
                     sampleBytes);
      if (sampleBytes == 2) {
        for (std::uint32_t x = 0; x < b.width; ++x) std::swap(buffer[2 * x], buffer[2 * x + 1]);
        hr = out->Write(buffer.data(), b.width * 2, nullptr);
      } else {
        const std::uint32_t length = PackBitsEncodeRow(buffer.data(), b.width);
        PutBE16(table.data() + (static_cast<std::size_t>(c) * b.height + y) * 2, length);
        hr = out->Write(buffer.data() + b.width, length, nullptr);
      }
      if (hr < 0) break;
    }
  }
  if (hr >= 0 && layout.bits == 8) {
    // Back to the gap right after the header. The stream is then left behind the table, not at the
    // end of the file.
    hr = out->Seek(static_cast<std::int64_t>(base + 40), com::STREAM_SEEK_SET, nullptr);
    if (hr >= 0) hr = out->Write(table.data(), static_cast<std::uint32_t>(table.size()), nullptr);
  }
  return hr < 0 ? hr : com::S_OK;
}

}  // namespace qd::imageio
