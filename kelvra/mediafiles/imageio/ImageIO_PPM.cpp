/*
 * Reads raw colour anymaps into bitmaps and writes bitmaps as raw grey or colour ones. Load takes
 * one block from the stream, parses the header in it, seeks to the first sample and scales the
 * samples row by row to the full 8- or 16-bit range. Save lets the pixel format pick the header
 * and a row format, has SaveRows convert the rows, and turns 16-bit samples to the file's byte
 * order. CheckSignature accepts more than Load does: a P5 header can pass it, but Load turns it
 * down.
 */
#include "mediafiles/imageio/ImageIO_PPM.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "mediafiles/imageio/ImageIOIds.h"
#include "mediafiles/imageio/PnmHeader.h"
#include "mediafiles/imageio/SaveRows.h"
#include "mediafiles/imageio/StreamReader.h"
#include "picture/PixelFormat.h"

namespace qd::imageio {

namespace {

namespace fmt = bitmap::fmt;

constexpr const char* kExtensions[] = {"ppm", "pgm", "pbm", nullptr};
constexpr std::uint32_t kSaveFormats[] = {fmt::BGR8, 36};
constexpr const char* kComment = "Brasket ppm Module 1.0";
constexpr std::uint32_t kHeaderBlock = 4096;

}  // namespace

ImageIO_PPM::ImageIO_PPM()
    : ImageIOCodec({"image/ppm", kExtensions, 1, kSaveFormats, std::size(kSaveFormats)}) {}

// The pointer becomes IImageIO* before it becomes void*, so a caller has to cast it back to that
// same type. A failed allocation gives null instead of an exception.
void* ImageIO_PPM::Create() { return static_cast<IImageIO*>(new (std::nothrow) ImageIO_PPM()); }

com::HRESULT ImageIO_PPM::CheckSignature(const void* bytes, std::uint32_t count) {
  if (bytes == nullptr) return kWarnNotThisFormat;
  PnmHeader h;
  if (ParsePnmHeader(static_cast<const std::uint8_t*>(bytes), count < 256 ? count : 256, &h) < 0)
    return kWarnNotThisFormat;
  if (h.type < 1 || h.type > 6 || h.width == 0 || h.height == 0 || h.maxValue < 1 || h.maxValue > 65535)
    return kWarnNotThisFormat;
  return com::S_OK;
}

com::HRESULT ImageIO_PPM::Load(bitmap::bitmap_t* bitmap, property::IPropertySet* /*properties*/) {
  if (bitmap == nullptr) return com::E_POINTER;
  bitmap->Reset();
  com::IStream* in = stream();
  if (in == nullptr) return kErrNoStream;
  // The picture need not start at offset 0 of the stream. Its start is kept because dataAt counts
  // from there.
  std::uint64_t base = 0;
  com::HRESULT hr = in->Seek(0, com::STREAM_SEEK_CUR, &base);
  if (hr < 0) return hr;
  std::vector<std::uint8_t> block(kHeaderBlock);
  std::uint32_t got = 0;
  hr = in->Read(block.data(), kHeaderBlock, &got);
  if (hr < 0) return hr;
  if (got < 3 || block[0] != 'P' || block[1] != '6' || block[2] != '\n') return kWarnNotThisFormat;
  PnmHeader h;
  const std::int64_t dataAt = ParsePnmHeader(block.data(), got, &h);
  if (dataAt < 0 || h.width == 0 || h.height == 0 || h.maxValue < 1 || h.maxValue > 65535)
    return kWarnNotThisFormat;
  const bool wide = h.maxValue > 255;
  if (static_cast<std::uint64_t>(h.width) * h.height * (wide ? 8 : 4) > kMaxPictureBytes)
    return kErrUnsupported;
  // The block read went past the header into the samples. This seek must come before BytesLeft, or
  // the samples already read would be missing from its count.
  hr = in->Seek(static_cast<std::int64_t>(base) + dataAt, com::STREAM_SEEK_SET, nullptr);
  if (hr < 0) return hr;
  // Every sample is in the file: one that is shorter declares a picture it
  // cannot carry, and is refused before its memory is taken.
  if (static_cast<std::uint64_t>(h.width) * h.height * 3 * (wide ? 2 : 1) > BytesLeft(in))
    return kErrUnsupported;

  bitmap::bitmap_t& b = *bitmap;
  b.width = h.width;
  b.height = h.height;
  b.flags = 0;
  b.displayAspect = static_cast<float>(h.width) / static_cast<float>(h.height);
  if (wide) {
    b.fourcc = 36;
    b.bytesPerPixel = 8;
    b.rowBytes[0] = static_cast<std::int32_t>(8 * h.width);
  } else {
    // File bytes are stored in this format without a swap, so red is the first byte in memory;
    // Save relies on the same order.
    b.fourcc = fmt::BGR8;
    b.bytesPerPixel = 3;
    b.SetStride(4);
  }
  if (!b.Allocate(0)) {
    b.Reset();
    return com::E_OUTOFMEMORY;
  }
  const std::size_t stride = static_cast<std::size_t>(b.rowBytes[0]);
  // Rows a short file does not fill stay zero.
  std::memset(b.planes[0], 0, stride * h.height);

  StreamReader reader(in);
  const std::uint32_t m = h.maxValue;
  const std::uint32_t sampleBytes = wide ? 2 : 1;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(h.width) * 3 * sampleBytes);
  for (std::uint32_t y = 0; y < h.height; ++y) {
    hr = reader.Read(row.data(), static_cast<std::uint32_t>(row.size()));
    if (hr < 0) return hr;
    std::uint8_t* out = b.planes[0] + stride * y;
    if (m == 255) {
      std::memcpy(out, row.data(), row.size());
    } else if (!wide) {
      // Rounds down: with a maximum of 100, a sample of 50 gives 50 * 255 / 100 = 127 and 100
      // gives 255.
      for (std::size_t i = 0; i < row.size(); ++i) out[i] = static_cast<std::uint8_t>(row[i] * 255u / m);
    } else {
      for (std::uint32_t x = 0; x < h.width; ++x) {
        auto* samples = reinterpret_cast<std::uint16_t*>(out + 8 * static_cast<std::size_t>(x));
        for (int c = 0; c < 3; ++c) {
          const std::uint32_t v =
              static_cast<std::uint32_t>(row[6 * x + 2 * c]) << 8 | row[6 * x + 2 * c + 1];
          // The product fits 32 bits even at the top, 65535 * 65535 = 4294836225. With a maximum
          // of 1023, a sample of 512 becomes 32799.
          samples[c] = static_cast<std::uint16_t>(v * 65535u / m);
        }
        samples[3] = 0xFFFF;  // opaque
      }
    }
    if (hr != com::S_OK) break;  // the file ended here
  }
  return hr;
}

com::HRESULT ImageIO_PPM::Save(const bitmap::bitmap_t* bitmap, property::IPropertySet* /*properties*/) {
  if (bitmap == nullptr) return com::E_POINTER;
  com::IStream* out = stream();
  if (out == nullptr) return kErrNoStream;
  const bitmap::bitmap_t& b = *bitmap;
  if (b.width == 0 || b.height == 0 || !b.HasPixels()) return kWarnNotThisFormat;
  // Formats not named below go out as 8-bit colour if SaveRows can convert them to BGR8. bytesOut
  // is the size of a pixel in the file: for 36 it is 6 of the 8 bytes in memory, as the fourth
  // sample is dropped.
  std::uint32_t type = 6, maxValue = 255, target = fmt::BGR8, bytesOut = 3;
  bool swap = false;
  switch (b.fourcc) {
    case 81:
      type = 5, maxValue = 65535, target = 81, bytesOut = 2, swap = true;
      break;
    case 50:
    case 28:
      type = 5, target = 50, bytesOut = 1;
      break;
    case 36:
      maxValue = 65535, target = 36, bytesOut = 6, swap = true;
      break;
    default:
      break;
  }
  SaveRows rows;
  if (!rows.Open(b, target)) return kWarnNotThisFormat;
  char header[256];
  const int length =
      std::snprintf(header, sizeof header, "P%d\n#%s\n%d %d\n%d\n", static_cast<int>(type), kComment,
                    static_cast<int>(b.width), static_cast<int>(b.height), static_cast<int>(maxValue));
  com::HRESULT hr = out->Write(header, static_cast<std::uint32_t>(length), nullptr);
  if (hr < 0) return hr;
  // Eight bytes a pixel hold the widest row format used here, 36. From here on the buffer has to
  // be freed, so a failed write leaves the loop by break and does not return.
  auto* row = static_cast<std::uint8_t*>(qd::AlignedAlloc(static_cast<std::size_t>(b.width) * 8));
  if (row == nullptr) return com::E_OUTOFMEMORY;
  for (std::uint32_t y = 0; y < b.height; ++y) {
    rows.Convert(y, row);
    if (target == 36) {
      // R, G, B of every pixel, most significant byte first.
      for (std::uint32_t x = 0; x < b.width; ++x)
        for (int c = 0; c < 3; ++c) {
          // Packs 8 bytes a pixel into 6 in place. Going forward, the write at 6 * x does not pass
          // the read at 8 * x, so no unread sample is lost. Both bytes are fetched first because
          // in pixel 0 source and destination coincide.
          const std::uint8_t lo = row[8 * x + 2 * c], hi = row[8 * x + 2 * c + 1];
          row[6 * x + 2 * c] = hi;
          row[6 * x + 2 * c + 1] = lo;
        }
    } else if (swap) {
      for (std::uint32_t x = 0; x < b.width; ++x) std::swap(row[2 * x], row[2 * x + 1]);
    }
    hr = out->Write(row, b.width * bytesOut, nullptr);
    if (hr < 0) break;
  }
  qd::AlignedFree(row);
  return hr < 0 ? hr : com::S_OK;
}

}  // namespace qd::imageio
