/*
 * Reads and writes BMP pictures on the attached stream. Load parses the headers, picks one Decoder
 * from compression and depth, reads the palette or masks, and checks sizes before it allocates;
 * then it decodes into four-byte pixels, or keeps 24-bit and YUY2 rows as the file has them. Rows
 * stay in file order, with a flag for bottom-up pictures. Save writes a 54-byte header and then
 * the rows from the bottom up. The two density fields also carry display-aspect codes, which Save
 * writes and Load reads back.
 */
#include "mediafiles/imageio/ImageIO_BMP.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "base/ByteOrder.h"
#include "mediafiles/imageio/ImageIOIds.h"
#include "mediafiles/imageio/PropertyAtoms.h"
#include "mediafiles/imageio/SaveRows.h"
#include "mediafiles/imageio/StreamReader.h"
#include "picture/PixelFormat.h"

namespace qd::imageio {

namespace {

using base::bytes::GetLE16;
using base::bytes::GetLE32;
using base::bytes::PutLE16;
using base::bytes::PutLE32;

// The null ends the list for callers that ask for extensions by index.
constexpr const char* kExtensions[] = {"bmp", "bitmap", nullptr};
constexpr std::uint32_t kSaveFormats[] = {21, 20};
constexpr std::uint32_t kYuy2 = bitmap::fmt::YUY2;

// The row layout in the file, chosen once in Load; it then decides the size check, the row
// alignment and the decoding loop.
enum class Decoder { k1, k4, k8, k555, k24, k32, kRle8, kRle4, kBitFields, kYuy2 };

struct Header {
  // Counted from the start of the file, not from the end of the headers.
  std::uint32_t dataOffset = 0;
  std::uint32_t size = 0;  // H
  std::int32_t width = 0;
  // Negative when the file stores the top row first.
  std::int32_t height = 0;
  std::uint32_t planes = 0;
  std::uint32_t bits = 0;
  std::uint32_t compression = 0;
  // This pair may hold an aspect code instead of real densities; see the end of Load.
  std::uint32_t xPerMetre = 0;
  std::uint32_t yPerMetre = 0;
  // 0 stands for the full palette of the depth.
  std::uint32_t colours = 0;
  // Red, green and blue, in that order.
  std::uint32_t masks[3] = {};
  // Set for headers of 52 bytes or more; otherwise bit-field files carry the masks in 12 bytes
  // after the header.
  bool masksInHeader = false;
};

// Only for the layouts with four-byte pixels. The row is counted in file order, so row 0 is the
// bottom one in a bottom-up picture.
std::uint32_t* PixelRow(bitmap::bitmap_t& b, std::uint32_t row) {
  return reinterpret_cast<std::uint32_t*>(b.planes[0] + static_cast<std::size_t>(row) * b.rowBytes[0]);
}

// The published run-length forms: each end-of-line record moves to the next
// line (a row filled by its runs is not counted again), a delta moves right
// and down, RLE8 absolute runs carry one index byte per pixel and RLE4 runs
// two indexes per byte, each run padded to an even byte count. Some writers
// code the padding of an uncompressed row as pixels too: runs may reach into
// it, and what lies beyond the picture's width is dropped.
com::HRESULT DecodeRle(StreamReader& in, bitmap::bitmap_t& b, const std::uint32_t* palette, bool four) {
  const std::uint32_t w = b.width;
  const std::uint32_t h = b.height;
  // The row width in pixels, including the padding of an uncompressed row to four bytes. RLE8 with
  // w = 5 gives 8; RLE4 with w = 9 needs 5 bytes, padded to 8, which hold 16 indexes.
  const std::uint32_t limit = four ? (((w + 1) / 2 + 3) & ~3u) * 2 : (w + 3) & ~3u;
  std::uint32_t x = 0, y = 0;
  std::vector<std::uint8_t> run(limit + 2);
  for (;;) {
    std::uint8_t record[2];
    com::HRESULT hr = in.Read(record, 2);
    if (hr != com::S_OK) return hr;
    const std::uint32_t n = record[0], v = record[1];
    if (n > 0) {
      // x never passes limit, so the unsigned limit - x cannot wrap.
      if (y >= h || n > limit - x) return kErrRunLength;
      std::uint32_t* out = PixelRow(b, y);
      // Writing stops at the picture's width, though x below moves by the full run. In RLE4 the
      // two indexes alternate from the start of the run, not from an even x: n = 3 with v = 0x12
      // gives indexes 1, 2, 1.
      for (std::uint32_t i = 0; i < n && x + i < w; ++i)
        out[x + i] = four ? palette[(i & 1) ? (v & 15) : (v >> 4)] : palette[v];
      x += n;
      continue;
    }
    switch (v) {
      case 0:  // end of line
        ++y;
        x = 0;
        if (y >= h) return com::S_OK;  // the picture is complete
        break;
      case 1:  // end of picture
        return com::S_OK;
      case 2: {  // delta
        std::uint8_t d[2];
        hr = in.Read(d, 2);
        if (hr != com::S_OK) return hr;
        // A move to exactly y = h is allowed and ends the picture. Pixels that are skipped keep
        // the colour Load filled in beforehand.
        if (d[0] > limit - x || d[1] > h - y) return kErrRunLength;
        x += d[0];
        y += d[1];
        if (y >= h) return com::S_OK;
        break;
      }
      default: {  // an absolute run of v pixels
        // Must come before the read, as it keeps the run within the buffer sized from limit.
        if (y >= h || v > limit - x) return kErrRunLength;
        // Five RLE4 pixels take 3 bytes, and the read below rounds that up to 4 so the next record
        // starts at an even count.
        const std::uint32_t bytes = four ? (v + 1) / 2 : v;
        hr = in.Read(run.data(), (bytes + 1) & ~1u);
        if (hr != com::S_OK) return hr;
        std::uint32_t* out = PixelRow(b, y);
        for (std::uint32_t i = 0; i < v && x + i < w; ++i)
          out[x + i] = four ? palette[(i & 1) ? (run[i / 2] & 15) : (run[i / 2] >> 4)] : palette[run[i]];
        x += v;
        break;
      }
    }
  }
}

// The least bytes of pixel data a picture of this size can take: whole rows,
// each padded to four bytes but the last, which some writers leave short;
// run-length data at least one delta record (four bytes) for every 255 rows
// it moves down and the end-of-picture record.
std::uint64_t LeastDataBytes(Decoder decoder, std::uint32_t width, std::uint32_t rows, std::uint32_t bits) {
  std::uint64_t rowBytes = 0;
  switch (decoder) {
    case Decoder::kRle4:
    case Decoder::kRle8:
      // One row needs 2 bytes; 256 rows need 255 / 255 * 4 + 2 = 6. rows must be at least 1, which
      // Load has checked.
      return (static_cast<std::uint64_t>(rows) - 1) / 255 * 4 + 2;
    case Decoder::k555:
    case Decoder::kBitFields:
    case Decoder::kYuy2:
      rowBytes = static_cast<std::uint64_t>(width) * 2;
      break;
    default:
      rowBytes = (static_cast<std::uint64_t>(width) * bits + 7) / 8;
      break;
  }
  const std::uint64_t padded = decoder == Decoder::kYuy2 ? rowBytes : (rowBytes + 3) & ~std::uint64_t{3};
  // For 24 bits, 5 pixels by 3 rows, a row has 15 bytes, padded to 16, so the least is 16 * 2 + 15
  // = 47.
  return padded * (rows - 1) + rowBytes;
}

// Lowest and highest set bit of a mask (both 0 for an empty mask).
void MaskBits(std::uint32_t mask, int* low, int* high) {
  *low = *high = 0;
  // The bit-counting builtins below are undefined for 0.
  if (mask == 0) return;
  *low = __builtin_ctz(mask);
  *high = 31 - __builtin_clz(mask);
}

}  // namespace

ImageIO_BMP::ImageIO_BMP()
    : ImageIOCodec({"image/bmp", kExtensions, 0, kSaveFormats, std::size(kSaveFormats)}) {
  PropertyAtoms::Get();
}

void* ImageIO_BMP::Create() { return static_cast<IImageIO*>(new (std::nothrow) ImageIO_BMP()); }

com::HRESULT ImageIO_BMP::CheckSignature(const void* bytes, std::uint32_t count) {
  // Answers "not this format" rather than an error, so the manager goes on to the next codec. Only
  // the two letters are checked; the rest is left to Load.
  if (bytes == nullptr || count < 2 || std::memcmp(bytes, "BM", 2) != 0) return kWarnNotThisFormat;
  return com::S_OK;
}

com::HRESULT ImageIO_BMP::Load(bitmap::bitmap_t* bitmap, property::IPropertySet* /*properties*/) {
  if (bitmap == nullptr) return com::E_POINTER;
  // Comes before the checks on the file, so a refused file leaves an empty bitmap and not an
  // earlier picture.
  bitmap->Reset();
  com::IStream* in = stream();
  if (in == nullptr) return kErrNoStream;

  std::uint8_t head[18];
  // The two letters are read on their own so that other data gives kErrNotRecognised, while a BMP
  // cut off in its header gives kErrUnsupported.
  com::HRESULT hr = ReadExactly(in, head, 2);
  if (hr < 0) return hr;
  if (hr != com::S_OK || std::memcmp(head, "BM", 2) != 0) return kErrNotRecognised;
  hr = ReadExactly(in, head + 2, 16);
  if (hr < 0) return hr;
  if (hr != com::S_OK) return kErrUnsupported;
  Header h;
  h.dataOffset = GetLE32(head + 10);
  h.size = GetLE32(head + 14);
  // Width, height, planes and depth end at byte 16 of the info header, counting its size field.
  if (h.size < 16) return kErrUnsupported;

  // The info header after its size field: up to 36 bytes used here, the
  // masks of a longer header as well.
  std::uint8_t info[48] = {};
  // A 40-byte header gives 36 bytes. Longer than 52, it gives 48, and the seek skips the rest: 72
  // bytes for a size of 124. Fields that a short header lacks stay 0 from the initialiser.
  const std::uint32_t take = h.size <= 52 ? h.size - 4 : 48;
  hr = ReadExactly(in, info, take);
  if (hr < 0) return hr;
  if (hr != com::S_OK) return kErrUnsupported;
  if (h.size > 52) {
    hr = in->Seek(static_cast<std::int64_t>(h.size) - 52, com::STREAM_SEEK_CUR, nullptr);
    if (hr < 0) return hr;
  }
  h.width = static_cast<std::int32_t>(GetLE32(info));
  h.height = static_cast<std::int32_t>(GetLE32(info + 4));
  h.planes = GetLE16(info + 8);
  h.bits = GetLE16(info + 10);
  h.xPerMetre = GetLE32(info + 20);
  h.yPerMetre = GetLE32(info + 24);
  // A Windows header (40 bytes or one of its longer successors) carries the
  // compression and the colour count; shorter ones have neither.
  const bool windows = h.size >= 40;
  if (windows) {
    h.compression = GetLE32(info + 12);
    h.colours = GetLE32(info + 28);
    if (h.size >= 52) {
      h.masksInHeader = true;
      for (int i = 0; i < 3; ++i) h.masks[i] = GetLE32(info + 36 + 4 * i);
    }
  }

  // INT32_MIN is refused because its negation below would overflow.
  if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN || h.planes != 1) return kErrUnsupported;
  const auto width = static_cast<std::uint32_t>(h.width);
  const auto rows = static_cast<std::uint32_t>(h.height < 0 ? -h.height : h.height);
  // Counts four bytes a pixel at every depth, so 8192 x 8192 just passes and 8192 x 8193 does not.
  // Even the largest 31-bit sizes fit this 64-bit product, and the limit keeps the later 32-bit
  // byte counts in range.
  if (static_cast<std::uint64_t>(width) * rows * 4 > kMaxPictureBytes) return kErrUnsupported;

  Decoder decoder;
  // The default for the decoders that expand to four-byte pixels; the 24-bit and YUY2 cases
  // replace it.
  std::uint32_t fourcc = 21;
  switch (h.compression) {
    case 0:
      switch (h.bits) {
        case 1:
          decoder = Decoder::k1;
          break;
        case 4:
          decoder = Decoder::k4;
          break;
        case 8:
          decoder = Decoder::k8;
          break;
        case 16:
          decoder = Decoder::k555;
          break;
        case 24:
          decoder = Decoder::k24;
          fourcc = 20;
          break;
        case 32:
          decoder = Decoder::k32;
          break;
        default:
          return kErrUnsupported;
      }
      break;
    case 1:
      if (h.bits != 8) return kErrUnsupported;
      decoder = Decoder::kRle8;
      break;
    case 2:
      if (h.bits != 4) return kErrUnsupported;
      decoder = Decoder::kRle4;
      break;
    case 3:
      if (h.bits != 16) return kErrUnsupported;
      decoder = Decoder::kBitFields;
      break;
    case kYuy2:
      // Two neighbouring YUY2 pixels share four bytes, so an odd width has no whole last pair.
      if (width % 2 != 0) return kErrUnsupported;
      decoder = Decoder::kYuy2;
      fourcc = kYuy2;
      break;
    default:
      return kErrUnsupported;
  }

  // Palette and masks must lie between the header and the pixel data.
  std::uint32_t palette[256] = {};
  // The depth is not checked for YUY2, so the decoder has to be tested as well.
  const bool indexed = h.bits < 16 && decoder != Decoder::kYuy2;
  const std::uint32_t maxColours = indexed ? 1u << h.bits : 0;
  std::uint32_t colours = 0, entryBytes = 0;
  if (indexed) {
    // A colour count above what the depth can index is cut to it.
    colours = (!windows || h.colours == 0 || h.colours > maxColours) ? maxColours : h.colours;
    entryBytes = windows ? 4 : 3;
  }
  const std::uint64_t tables = static_cast<std::uint64_t>(colours) * entryBytes +
                               (decoder == Decoder::kBitFields && !h.masksInHeader ? 12 : 0);
  // A data offset of 1078 with a 40-byte header leaves 1024 bytes, just enough for 256 entries of
  // 4. The signed 64-bit type lets an offset inside the headers come out negative.
  const std::int64_t gap = static_cast<std::int64_t>(h.dataOffset) - 14 - h.size;
  if (gap < 0 || static_cast<std::uint64_t>(gap) < tables) return kErrUnsupported;

  if (indexed) {
    // Holds the largest palette, 256 entries of 4 bytes.
    std::uint8_t table[1024];
    hr = ReadExactly(in, table, colours * entryBytes);
    if (hr < 0) return hr;
    if (hr != com::S_OK) return kErrUnsupported;
    bool anyAlpha = false;
    for (std::uint32_t i = 0; i < colours; ++i) {
      const std::uint8_t* e = table + i * entryBytes;
      const std::uint32_t alpha = entryBytes == 4 ? e[3] : 0xFF;
      anyAlpha = anyAlpha || (entryBytes == 4 && e[3] != 0);
      palette[i] =
          alpha << 24 | static_cast<std::uint32_t>(e[2]) << 16 | static_cast<std::uint32_t>(e[1]) << 8 | e[0];
    }
    // If the fourth byte is 0 in every entry it is taken as unused, and the colours become opaque.
    // Entries past the stored count stay 0, so an index beyond a short palette reads 0 from within
    // the array.
    if (entryBytes == 4 && !anyAlpha)
      for (std::uint32_t i = 0; i < colours; ++i) palette[i] |= 0xFF000000u;
  }
  if (decoder == Decoder::kBitFields && !h.masksInHeader) {
    std::uint8_t m[12];
    hr = ReadExactly(in, m, 12);
    if (hr < 0) return hr;
    if (hr != com::S_OK) return kErrUnsupported;
    for (int i = 0; i < 3; ++i) h.masks[i] = GetLE32(m + 4 * i);
  }
  // Skips whatever lies between the tables and the pixel data.
  hr = in->Seek(gap - static_cast<std::int64_t>(tables), com::STREAM_SEEK_CUR, nullptr);
  if (hr < 0) return hr;
  // A picture the rest of the file cannot carry is refused before its
  // memory is taken.
  if (LeastDataBytes(decoder, width, rows, h.bits) > BytesLeft(in)) return kErrUnsupported;

  bitmap::bitmap_t& b = *bitmap;
  b.width = width;
  b.height = rows;
  b.fourcc = fourcc;
  b.bytesPerPixel = bitmap::BytesPerPixel(fourcc);
  b.SetStride(decoder == Decoder::kYuy2 ? 2 : 4);
  if (!b.Allocate(0)) {
    b.Reset();
    return kErrOutOfMemory;
  }
  const std::size_t stride = static_cast<std::size_t>(b.rowBytes[0]);
  std::memset(b.planes[0], 0, stride * rows);
  // Run-length data may skip pixels or end early, so the picture starts out in colour 0 of the
  // palette.
  if (decoder == Decoder::kRle4 || decoder == Decoder::kRle8) {
    const std::uint32_t first = palette[0];
    for (std::uint32_t y = 0; y < rows; ++y) std::fill_n(PixelRow(b, y), width, first);
  }
  // The rows are not flipped; readers of the bitmap have to heed this flag.
  if (h.height > 0) b.flags |= bitmap::bitmap_t::kBottomUp;

  // Packed rows are read whole and expanded; the rows a short file does not
  // reach stay zero.
  auto readRows = [&](std::uint32_t rowBytes, std::vector<std::uint8_t>* data) {
    data->assign(static_cast<std::size_t>(rowBytes) * rows, 0);
    return ReadExactly(in, data->data(), static_cast<std::uint32_t>(data->size()));
  };
  std::vector<std::uint8_t> data;
  switch (decoder) {
    case Decoder::k1:
    case Decoder::k4:
    case Decoder::k8: {
      const std::uint32_t bits = h.bits;
      const std::uint32_t rowBytes = ((width * bits + 7) / 8 + 3) & ~3u;
      hr = readRows(rowBytes, &data);
      // Only a negative result stops here. A short read gives a non-negative one, so the rows that
      // did arrive are expanded and the result still reaches the caller.
      if (hr < 0) break;
      // At 4 bits, perByte is 2 and mask 15: the shift is 4 for x = 0 and 0 for x = 1, so the
      // leftmost pixel sits in the high bits.
      const std::uint32_t perByte = 8 / bits, mask = (1u << bits) - 1;
      for (std::uint32_t y = 0; y < rows; ++y) {
        const std::uint8_t* src = data.data() + static_cast<std::size_t>(y) * rowBytes;
        std::uint32_t* out = PixelRow(b, y);
        for (std::uint32_t x = 0; x < width; ++x)
          out[x] = palette[(src[x / perByte] >> (8 - bits * (x % perByte + 1))) & mask];
      }
      break;
    }
    case Decoder::k555:
    case Decoder::kBitFields: {
      // Rows are padded to an even pixel count, which makes them a multiple of four bytes: 5
      // pixels take 12.
      const std::uint32_t rowBytes = ((width + 1) & ~1u) * 2;
      int low[3], high[3];
      for (int c = 0; c < 3; ++c) {
        MaskBits(h.masks[c], &low[c], &high[c]);
        // Refuses fields that span ten bits or more. The break leaves only this loop, so hr is
        // tested again after it.
        if (decoder == Decoder::kBitFields && high[c] - low[c] >= 9) {
          hr = kErrBadArgument;
          break;
        }
      }
      if (hr < 0) break;
      hr = readRows(rowBytes, &data);
      if (hr < 0) break;
      for (std::uint32_t y = 0; y < rows; ++y) {
        const std::uint8_t* src = data.data() + static_cast<std::size_t>(y) * rowBytes;
        std::uint32_t* out = PixelRow(b, y);
        for (std::uint32_t x = 0; x < width; ++x) {
          const std::uint32_t v = GetLE16(src + 2 * x);
          std::uint32_t c[3];
          if (decoder == Decoder::k555) {
            // Five bits move to the top of each byte and the low three stay 0, so white (0x7FFF)
            // becomes 0xF8 in each colour.
            c[0] = (v >> 7) & 0xF8, c[1] = (v >> 2) & 0xF8, c[2] = (v << 3) & 0xF8;
          } else {
            // The field's top bit lands on bit 7; a 9-bit field gives up its lowest bit.
            for (int k = 0; k < 3; ++k) {
              const std::uint32_t field = (v & h.masks[k]) >> low[k];
              // Mask 0x07E0 covers bits 5 to 10, so the shift is 7 - 5 = 2 and a full field of 63
              // becomes 252. An empty mask gives 0.
              const int shift = 7 - (high[k] - low[k]);
              c[k] = (shift >= 0 ? field << shift : field >> -shift) & 0xFF;
            }
          }
          out[x] = 0xFF000000u | c[0] << 16 | c[1] << 8 | c[2];
        }
      }
      break;
    }
    case Decoder::k24:
    case Decoder::kYuy2:
      // One read fills the plane, padding included. This relies on the stride being equal to the
      // file's row length, such as 16 bytes for five 24-bit pixels.
      hr = ReadExactly(in, b.planes[0], static_cast<std::uint32_t>(stride * rows));
      break;
    case Decoder::k32: {
      hr = ReadExactly(in, b.planes[0], static_cast<std::uint32_t>(stride * rows));
      if (hr < 0) break;
      // Most writers leave the fourth byte 0: a picture with no alpha at
      // all is shown opaque.
      bool anyAlpha = false;
      // Looks at the fourth byte of each pixel and stops at the first one that is not 0.
      for (std::size_t i = 3; i < stride * rows && !anyAlpha; i += 4) anyAlpha = b.planes[0][i] != 0;
      if (!anyAlpha)
        for (std::size_t i = 3; i < stride * rows; i += 4) b.planes[0][i] = 0xFF;
      break;
    }
    case Decoder::kRle8:
    case Decoder::kRle4: {
      StreamReader reader(in);
      hr = DecodeRle(reader, b, palette, decoder == Decoder::kRle4);
      break;
    }
  }

  // The aspect: the writer's own codes are display aspects, other values
  // pixels per metre.
  const float pictureAspect = static_cast<float>(width) / static_cast<float>(rows);
  const std::uint32_t x = h.xPerMetre, y = h.yPerMetre;
  if (x != 0 && y != 0) {
    // 9 and 16 give 16 / 9 directly. As densities, 2000 across and 1000 down mean pixels half as
    // wide as they are high, so a 640 x 480 picture gets 0.5 * 1.333 = 0.667.
    const bool ownCode = (x == 3 && y == 4) || (x == 9 && y == 16) || x == 1000;
    b.displayAspect = ownCode ? static_cast<float>(y) / static_cast<float>(x)
                              : static_cast<float>(y) / static_cast<float>(x) * pictureAspect;
  } else if (width == 720 && (rows == 480 || rows == 576)) {
    // With no densities these two sizes count as 4:3, though their pixel ratios are 1.5 and 1.25.
    b.displayAspect = 4.0f / 3.0f;
  } else {
    b.displayAspect = pictureAspect;
  }
  // A decoding error arrives here too: the bitmap is not reset and keeps what was decoded before
  // it.
  return hr;
}

com::HRESULT ImageIO_BMP::Save(const bitmap::bitmap_t* bitmap, property::IPropertySet* properties) {
  if (bitmap == nullptr) return com::E_POINTER;
  com::IStream* out = stream();
  if (out == nullptr) return kErrNoStream;
  const bitmap::bitmap_t& b = *bitmap;
  if (b.width == 0 || b.height == 0) return kErrUnsupported;
  std::uint32_t target = b.fourcc;
  // target starts as the bitmap's own format and the property may replace it; the flag tells a
  // requested YUY2 from a bitmap that merely is YUY2.
  const bool requested = ReadFormatProperty(properties, &target);
  std::uint32_t bits, compression = 0, rowFormat;
  if (target == 20 || target == 22) {
    bits = 24, rowFormat = 20;
  } else if (target == 21) {
    bits = 32, rowFormat = 21;
  } else if (target == kYuy2 && requested) {
    bits = 16, compression = kYuy2, rowFormat = kYuy2;
  } else if (target == b.fourcc) {
    // The bitmap's own format has no BMP form chosen above, so it is written as 24 bits. This
    // includes YUY2 that nobody asked for.
    bits = 24, rowFormat = 20;
  } else {
    return kErrUnsupported;
  }
  SaveRows rows;
  // The conversion is checked before the first write, so a refused format leaves the stream as it
  // was.
  if (!rows.Open(b, rowFormat)) return kErrUnsupported;
  // Rounds up to four bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4 words, 16
  // bytes.
  const std::uint32_t rowBytes = (bits * b.width + 31) / 32 * 4;
  const std::uint64_t imageSize = static_cast<std::uint64_t>(rowBytes) * b.height;
  // The file size, header included, must fit its 32-bit field.
  if (imageSize + 54 > 0xFFFFFFFFu) return kErrUnsupported;

  std::uint32_t xCode, yCode;
  const float a = b.displayAspect;
  if (std::fabs(a - 4.0f / 3.0f) < 0.0001f) {
    xCode = 3, yCode = 4;
  } else if (std::fabs(a - 16.0f / 9.0f) < 0.0001f) {
    xCode = 9, yCode = 16;
  } else if (a == 1.0f) {
    xCode = 1, yCode = 1;
  } else {
    xCode = 1000;
    // An aspect of 2.5 is stored as 1000 and 2500. The bound of 4e6 keeps a * 1000 within 32 bits;
    // values outside the range become 0, which Load takes as no stored aspect.
    yCode = std::isfinite(a) && a > 0 && a < 4e6f ? static_cast<std::uint32_t>(a * 1000) : 0;
  }

  std::uint8_t header[54] = {'B', 'M'};
  std::uint8_t* p = PutLE32(header + 2, static_cast<std::uint32_t>(54 + imageSize));
  p = PutLE32(p, 0);
  p = PutLE32(p, 54);
  p = PutLE32(p, 40);
  p = PutLE32(p, b.width);
  // Written as a positive height, which declares the bottom-up row order of the loop below.
  p = PutLE32(p, b.height);
  p = PutLE16(p, 1);
  p = PutLE16(p, bits);
  p = PutLE32(p, compression);
  p = PutLE32(p, static_cast<std::uint32_t>(imageSize));
  p = PutLE32(p, xCode);
  p = PutLE32(p, yCode);
  p = PutLE32(p, 0);
  PutLE32(p, 0);
  com::HRESULT hr = out->Write(header, sizeof header, nullptr);
  if (hr < 0) return hr;

  auto* row = static_cast<std::uint8_t*>(qd::AlignedAlloc(rowBytes));
  if (row == nullptr) return kErrOutOfMemory;
  // Gives the padding after the last pixel a fixed value instead of leftover memory.
  std::memset(row, 0, rowBytes);
  // Testing before the decrement lets the unsigned y reach 0 without wrapping: height 3 gives 2,
  // 1, 0.
  for (std::uint32_t y = b.height; y-- > 0;) {
    rows.Convert(y, row);
    hr = out->Write(row, rowBytes, nullptr);
    // Leaves the loop rather than the method, so the row buffer is still freed.
    if (hr < 0) break;
  }
  qd::AlignedFree(row);
  return hr < 0 ? hr : com::S_OK;
}

}  // namespace qd::imageio
