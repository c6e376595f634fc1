/*
 * Turns a PNG file in memory into a 32-bit picture in one forward walk over its chunks. Decode has
 * the header checked and the size of each pass worked out, then takes chunks from NextChunk, which
 * leaves position_ at the chunk's data. Chunks before the image data set the palette, colour key,
 * gamma and aspect that the rows depend on. Image data is inflated until a filtered row is full;
 * the row is then unfiltered against the one above and passed to ConvertRow, which writes its
 * pixels into a local picture. The caller's bitmap is replaced only at the end.
 */
#include "mediafiles/imageio/PngDecoder.h"

#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace qd::imageio {

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Packs four letters with the first one highest, the order in which Be32 reads a type from the
// file, so "IHDR" is 0x49484452. The array bound of 5 admits only names of four letters and the
// closing zero.
constexpr std::uint32_t ChunkType(const char (&name)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(name[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(name[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(name[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(name[3]));
}

// Adam7 pass parameters; index 0 stands for a picture that is not interlaced.
constexpr std::uint32_t kXStep[8] = {1, 8, 8, 4, 4, 2, 2, 1};
constexpr std::uint32_t kYStep[8] = {1, 8, 8, 8, 4, 4, 2, 2};
// Pixel k of row r in pass p lies at x = kXStart[p] + k * kXStep[p] and y = kYStart[p] + r *
// kYStep[p]. Pass 4, for example, starts at (2, 0) and takes every fourth pixel of every fourth
// row.
constexpr std::uint32_t kXStart[8] = {0, 0, 4, 0, 2, 0, 1, 0};
constexpr std::uint32_t kYStart[8] = {0, 0, 0, 4, 0, 2, 0, 1};

std::uint32_t Be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// Multiplying by 0x010101 copies the grey into all three colour bytes: 0x80 gives the opaque pixel
// 0xFF808080.
std::uint32_t Grey(std::uint8_t g) { return 0xFF000000u | static_cast<std::uint32_t>(g) * 0x010101u; }

// A low-depth grey sample scaled to 8 bits.
std::uint8_t ScaleGrey(std::uint32_t value, std::uint32_t depth) {
  // The factors repeat the sample's bits across the byte, so the largest sample reaches 255: at
  // depth 2 a 2 becomes 0xAA and a 3 becomes 0xFF. A 16-bit sample keeps its high byte.
  switch (depth) {
    case 1:
      return value ? 255 : 0;
    case 2:
      return static_cast<std::uint8_t>(value * 0x55);
    case 4:
      return static_cast<std::uint8_t>(value * 0x11);
    case 8:
      return static_cast<std::uint8_t>(value);
    default:
      return static_cast<std::uint8_t>(value >> 8);
  }
}

// Reconstruction of one filtered row in place; `prev` is the row above in the
// same pass (all zero for the first row).
template <int Bpp>
void Unfilter(std::uint8_t type, std::uint8_t* row, const std::uint8_t* prev, std::uint32_t n) {
  // `row` starts behind the filter byte, and Bpp is the distance to the same byte of the pixel on
  // the left. The loops must run upwards, because row[i - Bpp] has to be reconstructed already.
  // The first Bpp bytes have no left neighbour, which counts as zero.
  switch (type) {
    case 1:
      for (std::uint32_t i = Bpp; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - Bpp]);
      break;
    case 2:
      for (std::uint32_t i = 0; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prev[i]);
      break;
    case 3:
      for (std::uint32_t i = 0; i < n && i < Bpp; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + (prev[i] >> 1));
      // The sum is formed as int, so its ninth bit survives the halving: 200 and 100 give 150.
      for (std::uint32_t i = Bpp; i < n; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + ((row[i - Bpp] + prev[i]) >> 1));
      break;
    case 4: {
      // With nothing on the left, a and c are zero and the predictor below always comes out as b,
      // the byte above.
      for (std::uint32_t i = 0; i < n && i < Bpp; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prev[i]);
      for (std::uint32_t i = Bpp; i < n; ++i) {
        const int a = row[i - Bpp];
        const int b = prev[i];
        const int c = prev[i - Bpp];
        const int pa = std::abs(b - c);          // |p - a|
        const int pb = std::abs(a - c);          // |p - b|
        const int pc = std::abs(a + b - 2 * c);  // |p - c|
        // The neighbour nearest to p = a + b - c wins, and ties go to a, then b; this order must
        // match the encoder's. With a = 10, b = 20, c = 12 the distances are 8, 2 and 6, so b is
        // taken.
        const int predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        row[i] = static_cast<std::uint8_t>(row[i] + predictor);
      }
      break;
    }
    default:
      break;  // 0 and unknown types leave the bytes as they are
  }
}

using UnfilterFn = void (*)(std::uint8_t, std::uint8_t*, const std::uint8_t*, std::uint32_t);

// ComputePasses yields only 1, 2, 3, 4, 6 or 8 here, so the default case stands for 8, four
// samples of 16 bits.
UnfilterFn UnfilterFor(std::uint32_t bpp) {
  switch (bpp) {
    case 1:
      return Unfilter<1>;
    case 2:
      return Unfilter<2>;
    case 3:
      return Unfilter<3>;
    case 4:
      return Unfilter<4>;
    case 6:
      return Unfilter<6>;
    default:
      return Unfilter<8>;
  }
}

// Ends the zlib stream on every way out of Decode, but only once inflateInit has succeeded. The
// zeroed z_stream makes zlib use its own allocation functions.
struct InflateStream {
  z_stream z{};
  bool started = false;
  ~InflateStream() {
    if (started) inflateEnd(&z);
  }
};

}  // namespace

bool PngDecoder::ParseHeader() {
  if (size_ < 8 || std::memcmp(data_, kSignature, 8) != 0) return false;
  position_ = 8;
  std::uint32_t type = 0;
  const std::int64_t length = NextChunk(&type);
  // The exact length also guarantees that the 13 header bytes read below lie inside the file, as
  // NextChunk has checked the chunk against size_.
  if (length != 13 || type != ChunkType("IHDR")) return false;
  const std::uint8_t* h = data_ + position_;
  width_ = Be32(h);
  height_ = Be32(h + 4);
  depth_ = h[8];
  colourType_ = h[9];
  const std::uint8_t compression = h[10];
  const std::uint8_t filter = h[11];
  interlace_ = h[12];
  // Steps over the header data and its 4-byte CRC, to where NextChunk expects the next chunk.
  position_ += 13 + 4;
  // ConvertRow relies on this limit: its scratch row holds kMaxSide pixels.
  if (width_ < 1 || width_ > kMaxSide || height_ < 1 || height_ > kMaxSide) return false;
  bool depthOk = false;
  switch (colourType_) {
    case 0:
      depthOk = depth_ == 1 || depth_ == 2 || depth_ == 4 || depth_ == 8 || depth_ == 16;
      break;
    case 2:
    case 4:
    case 6:
      depthOk = depth_ == 8 || depth_ == 16;
      break;
    case 3:
      depthOk = depth_ == 1 || depth_ == 2 || depth_ == 4 || depth_ == 8;
      break;
    default:
      return false;
  }
  if (!depthOk) return false;
  // Set afresh for each file; a tRNS chunk may still turn it on before the picture is allocated.
  alpha_ = colourType_ == 4 || colourType_ == 6;
  return compression == 0 && filter == 0 && interlace_ <= 1;
}

std::int64_t PngDecoder::NextChunk(std::uint32_t* type) {
  if (position_ + 8 > size_) return -1;
  const std::uint32_t length = Be32(data_ + position_);
  *type = Be32(data_ + position_ + 4);
  const std::size_t start = position_ + 4;  // the CRC covers the type and the data
  position_ += 8;
  // Added up in 64 bits, so that a length near 2^32 cannot wrap round and pass the test.
  if (static_cast<std::uint64_t>(position_) + length + 4 > size_) return -1;
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), data_ + start, static_cast<uInt>(length + 4));
  if (crc != Be32(data_ + position_ + length)) return -1;
  // Callers see the regular end and a damaged chunk alike, as -1, and keep what has been decoded
  // so far.
  if (*type == ChunkType("IEND")) return -1;
  return length;
}

void PngDecoder::ComputePasses() {
  std::uint32_t samples = 1;
  if (colourType_ == 2) samples = 3;
  if (colourType_ == 4) samples = 2;
  if (colourType_ == 6) samples = 4;
  // Depths below 8 round up to one byte, which is the distance the filters use for packed pixels.
  bytesPerPixel_ = (depth_ + 7u) / 8u * samples;
  std::size_t offset = 0;
  for (std::uint32_t p = 0; p < 8; ++p) {
    Pass& pass = passes_[p];
    pass = Pass{};
    // Pass 0 is used only without interlacing and passes 1 to 7 only with it; the others stay
    // empty with rowBytes 0.
    if ((interlace_ != 0) != (p != 0)) continue;
    // A small picture may not reach a pass's first pixel. Leaving here also keeps the unsigned
    // subtractions below from wrapping.
    if (width_ <= kXStart[p] || height_ <= kYStart[p]) continue;
    // Rounds up, so that a last incomplete step still counts: at width 10, pass 2 starts at 4 with
    // step 8 and has (10 - 4 + 7) / 8 = 1 pixel.
    pass.width = (width_ - kXStart[p] + kXStep[p] - 1) / kXStep[p];
    pass.rows = (height_ - kYStart[p] + kYStep[p] - 1) / kYStep[p];
    // Rounding before the multiplication is exact because only one-sample pixels have depths below
    // 8. Ten pixels at depth 1 take 2 bytes, and rowBytes becomes 3 with the filter byte.
    const std::uint32_t bytes = (pass.width * depth_ + 7u) / 8u * samples;
    if (bytes == 0 || pass.rows == 0) continue;
    pass.rowBytes = bytes + 1;
    pass.offset = offset;
    offset += static_cast<std::size_t>(pass.rows) * pass.rowBytes;
  }
}

void PngDecoder::ConvertRow(const std::uint8_t* in, std::uint32_t p, std::uint32_t passRow,
                            bitmap::bitmap_t& target) {
  const Pass& pass = passes_[p];
  const std::uint32_t n = pass.width;
  const std::uint32_t y = kYStep[p] * passRow + kYStart[p];
  auto* rowOut =
      reinterpret_cast<std::uint32_t*>(target.planes[0] + static_cast<std::size_t>(y) * target.rowBytes[0]);
  // Pixels of a complete row go straight into the picture; an interlaced
  // pass is spread out afterwards.
  std::uint32_t scratch[kMaxSide];
  std::uint32_t* out = p == 0 ? rowOut : scratch;

  switch (colourType_) {
    case 0:
      if (depth_ == 16) {
        for (std::uint32_t x = 0; x < n; ++x) out[x] = Grey(in[2 * x]);
      } else if (depth_ == 8) {
        for (std::uint32_t x = 0; x < n; ++x) out[x] = Grey(in[x]);
      } else {
        const std::uint32_t perByte = 8u / depth_;
        const std::uint32_t mask = (1u << depth_) - 1u;
        for (std::uint32_t x = 0; x < n; ++x) {
          // The leftmost pixel sits in the highest bits: at depth 2, pixel 1 gets shift 8 - 2 * 2
          // = 4.
          const std::uint32_t shift = 8u - depth_ * (x % perByte + 1u);
          out[x] = Grey(ScaleGrey((in[x / perByte] >> shift) & mask, depth_));
        }
      }
      break;
    case 3: {
      const std::uint32_t perByte = 8u / depth_;
      const std::uint32_t mask = (1u << depth_) - 1u;
      if (depth_ == 8) {
        // Every possible index is inside the 256-entry table; PLTE sets the entries it does not
        // list to 0.
        for (std::uint32_t x = 0; x < n; ++x) out[x] = palette_[in[x]];
      } else {
        for (std::uint32_t x = 0; x < n; ++x) {
          const std::uint32_t shift = 8u - depth_ * (x % perByte + 1u);
          out[x] = palette_[(in[x / perByte] >> shift) & mask];
        }
      }
      break;
    }
    case 2:
      if (depth_ == 8) {
        for (std::uint32_t x = 0; x < n; ++x, in += 3)
          out[x] = 0xFF000000u | static_cast<std::uint32_t>(in[0]) << 16 |
                   static_cast<std::uint32_t>(in[1]) << 8 | in[2];
      } else {
        // 16-bit samples are stored high byte first, and only that byte is kept, hence offsets 0,
        // 2 and 4.
        for (std::uint32_t x = 0; x < n; ++x, in += 6)
          out[x] = 0xFF000000u | static_cast<std::uint32_t>(in[0]) << 16 |
                   static_cast<std::uint32_t>(in[2]) << 8 | in[4];
      }
      break;
    case 4: {
      const std::uint32_t step = depth_ == 8 ? 2 : 4;
      const std::uint32_t alphaAt = depth_ == 8 ? 1 : 2;
      for (std::uint32_t x = 0; x < n; ++x, in += step)
        out[x] =
            static_cast<std::uint32_t>(in[alphaAt]) << 24 | static_cast<std::uint32_t>(in[0]) * 0x010101u;
      break;
    }
    default:  // 6
      if (depth_ == 8) {
        for (std::uint32_t x = 0; x < n; ++x, in += 4)
          out[x] = static_cast<std::uint32_t>(in[3]) << 24 | static_cast<std::uint32_t>(in[0]) << 16 |
                   static_cast<std::uint32_t>(in[1]) << 8 | in[2];
      } else {
        for (std::uint32_t x = 0; x < n; ++x, in += 8)
          out[x] = static_cast<std::uint32_t>(in[6]) << 24 | static_cast<std::uint32_t>(in[0]) << 16 |
                   static_cast<std::uint32_t>(in[2]) << 8 | in[4];
      }
      break;
  }

  // The key is compared before gamma changes the colours, since it was built from unadjusted
  // samples. A match clears the whole pixel, alpha included; gamma leaves alpha alone. A black key
  // is still non-zero, because keys are stored with 0xFF in the top byte.
  if (colourKey_ != 0 || haveGamma_) {
    const std::uint32_t key = colourKey_ & 0xFFFFFFu;
    for (std::uint32_t x = 0; x < n; ++x) {
      const std::uint32_t v = out[x];
      if (colourKey_ != 0 && (v & 0xFFFFFFu) == key) {
        out[x] = 0;
      } else if (haveGamma_) {
        out[x] = (v & 0xFF000000u) | static_cast<std::uint32_t>(gamma_[(v >> 16) & 0xFF]) << 16 |
                 static_cast<std::uint32_t>(gamma_[(v >> 8) & 0xFF]) << 8 | gamma_[v & 0xFF];
      }
    }
  }
  if (p != 0) {
    for (std::uint32_t x = 0; x < n; ++x) rowOut[kXStep[p] * x + kXStart[p]] = out[x];
  }
}

com::HRESULT PngDecoder::Decode(const std::uint8_t* data, std::size_t size, bitmap::bitmap_t& target) {
  data_ = data;
  size_ = size;
  position_ = 0;
  colourKey_ = 0;
  haveGamma_ = false;
  havePalette_ = false;
  if (!ParseHeader()) return com::E_FAIL;
  ComputePasses();

  // The image data is inflated one row at a time into two row buffers (the
  // row and the one above it); every row is unfiltered and converted as soon
  // as it is complete. The chunks the rows need (PLTE, tRNS, gAMA, pHYs)
  // come before the first IDAT.
  std::uint32_t widest = 0;
  for (const Pass& pass : passes_) widest = std::max(widest, pass.rowBytes);
  std::vector<std::uint8_t> rowBuffers(2 * (static_cast<std::size_t>(widest) + 16), 0);
  std::vector<std::uint8_t> zeroRow(widest + 16, 0);
  std::uint8_t* current = rowBuffers.data();
  // Both buffers share one allocation and trade places by pointer after each row.
  std::uint8_t* above = rowBuffers.data() + widest + 16;
  const UnfilterFn unfilter = UnfilterFor(bytesPerPixel_);
  std::uint32_t pass = 0, row = 0, filled = 0;
  bool havePrevious = false, done = false;
  // Moves to the next pass that has rows and sets `done` when none is left. A 1 x 1 interlaced
  // picture has pixels in pass 1 only, so it is done after one row.
  auto nextPass = [&](std::uint32_t from) {
    pass = from;
    while (pass < 8 && (passes_[pass].rowBytes == 0 || (interlace_ != 0) != (pass != 0))) ++pass;
    row = 0;
    havePrevious = false;
    done = pass >= 8;
  };

  float pixelAspect = 1.0f;
  bool sawData = false;
  bitmap::bitmap_t picture;
  InflateStream inflater;
  std::uint32_t type = 0;
  for (std::int64_t length; (length = NextChunk(&type)) >= 0;
       position_ += static_cast<std::size_t>(length) + 4) {
    const std::uint8_t* chunk = data_ + position_;
    const auto n = static_cast<std::uint32_t>(length);
    if (type == ChunkType("IDAT")) {
      if (!sawData) {
        sawData = true;
        if (colourType_ == 3 && !havePalette_) return com::E_FAIL;
        // Deflate packs at most 1032 bytes into one: image data that the
        // rest of the file cannot hold even so is refused before the
        // picture's memory is taken.
        std::uint64_t filtered = 0;
        for (const Pass& p : passes_) filtered += static_cast<std::uint64_t>(p.rows) * p.rowBytes;
        // For example, 2879 x 2879 pixels at 4 bytes each need 33157443 filtered bytes, so at
        // least 32130 bytes must remain in the file.
        if (filtered > static_cast<std::uint64_t>(size_ - position_) * 1032) return com::E_FAIL;
        picture.width = width_;
        picture.height = height_;
        picture.fourcc = alpha_ ? 21 : 22;
        picture.bytesPerPixel = bitmap::BytesPerPixel(picture.fourcc);
        // With pHYs values of 1000 across and 2000 down, pixelAspect is 2, and a 200 x 100 picture
        // gets a display aspect of 4.
        picture.displayAspect = static_cast<float>(width_) / static_cast<float>(height_) * pixelAspect;
        picture.SetStride(16);
        if (!picture.Allocate(0)) return com::E_FAIL;
        // Pixels of an interlaced picture arrive scattered: whatever the data
        // does not reach must read as zero.
        if (interlace_)
          std::memset(picture.planes[0], 0, static_cast<std::size_t>(picture.rowBytes[0]) * height_);
        if (inflateInit(&inflater.z) != Z_OK) return com::E_FAIL;
        inflater.started = true;
        nextPass(interlace_ ? 1 : 0);
      }
      // zlib's field is not const, though inflate only reads the input. The stream and `filled`
      // outlive the chunk, so a row may begin in one IDAT and end in another.
      inflater.z.next_in = const_cast<Bytef*>(chunk);
      inflater.z.avail_in = n;
      while (!done && inflater.z.avail_in > 0) {
        const std::uint32_t rowBytes = passes_[pass].rowBytes;
        inflater.z.next_out = current + filled;
        inflater.z.avail_out = rowBytes - filled;
        const int r = inflate(&inflater.z, Z_SYNC_FLUSH);
        // Z_BUF_ERROR only says that no progress was possible.
        if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) return com::E_FAIL;
        filled = rowBytes - inflater.z.avail_out;
        if (filled == rowBytes) {
          // The first row of a pass must use zeroRow, because `above` may still hold the last row
          // of the pass before.
          unfilter(current[0], current + 1, havePrevious ? above + 1 : zeroRow.data(), rowBytes - 1);
          ConvertRow(current + 1, pass, row, picture);
          std::swap(current, above);
          havePrevious = true;
          filled = 0;
          if (++row == passes_[pass].rows) nextPass(pass + 1);
        } else if (r != Z_OK) {
          break;  // the data ended, or no progress is possible with this input
        }
      }
    } else if (type == ChunkType("PLTE")) {
      if (n % 3 != 0 || n > 768) return com::E_FAIL;
      const std::uint32_t entries = n / 3;
      for (std::uint32_t i = 0; i < 256; ++i) {
        // Listed colours start out opaque; tRNS then replaces the alpha of the first n entries.
        palette_[i] = i < entries ? 0xFF000000u | static_cast<std::uint32_t>(chunk[3 * i]) << 16 |
                                        static_cast<std::uint32_t>(chunk[3 * i + 1]) << 8 | chunk[3 * i + 2]
                                  : 0;
      }
      havePalette_ = true;
    } else if (sawData) {
      continue;  // what follows the image data cannot change its pixels any more
    } else if (type == ChunkType("tRNS")) {
      alpha_ = true;
      if (colourType_ == 3) {
        if (n > 256) return com::E_FAIL;
        for (std::uint32_t i = 0; i < n; ++i)
          palette_[i] = (palette_[i] & 0xFFFFFFu) | static_cast<std::uint32_t>(chunk[i]) << 24;
      } else if (colourType_ == 0) {
        if (n != 2) return com::E_FAIL;
        const std::uint32_t value = static_cast<std::uint32_t>(chunk[0]) << 8 | chunk[1];
        // Scaled exactly as ConvertRow scales pixels, so that the two compare equal: at depth 2 a
        // value of 2 gives the key 0xFFAAAAAA.
        const std::uint8_t g = depth_ == 16 ? chunk[0] : ScaleGrey(value & ((1u << depth_) - 1u), depth_);
        colourKey_ = Grey(g);
      } else if (colourType_ == 2) {
        if (n != 6) return com::E_FAIL;
        // Each key sample takes two bytes, high byte first; 8-bit pictures have their value in the
        // low one, so bytes 1, 3 and 5 are read.
        const int at = depth_ == 8 ? 1 : 0;
        colourKey_ = 0xFF000000u | static_cast<std::uint32_t>(chunk[at]) << 16 |
                     static_cast<std::uint32_t>(chunk[at + 2]) << 8 | chunk[at + 4];
      }
    } else if (type == ChunkType("gAMA")) {
      if (n != 4) return com::E_FAIL;
      const std::uint32_t g = Be32(chunk);
      // A gamma of 0 is meaningless; the chunk is ignored rather than dividing by it.
      if (g != 0) {
        // The file stores gamma times 100000. A value of 45455 gives an exponent of almost exactly
        // 1, which leaves the curve practically straight.
        const double exponent = 1.0 / (g / 100000.0 * 2.2);
        for (int i = 0; i < 256; ++i)
          gamma_[i] = static_cast<std::uint8_t>(std::min(255.0, std::pow(i / 256.0, exponent) * 255.0));
        haveGamma_ = true;
      }
    } else if (type == ChunkType("pHYs")) {
      // A zero term says nothing about the pixels' shape; it is ignored.
      if (n >= 8 && Be32(chunk) != 0 && Be32(chunk + 4) != 0)
        pixelAspect = static_cast<float>(Be32(chunk + 4)) / static_cast<float>(Be32(chunk));
    }
  }

  // A file without image data holds no picture: a failure, not a success
  // that leaves the caller's bitmap as it was.
  if (!sawData) return com::E_FAIL;
  // Rows a CRC error or a cut-off file left without data are zero.
  if (!done && !interlace_) {
    // `row` counts the completed rows, so clearing starts with the one that was never finished.
    const std::size_t stride = static_cast<std::size_t>(picture.rowBytes[0]);
    std::memset(picture.planes[0] + stride * row, 0, stride * (height_ - row));
  }
  target.Reset();
  target = std::move(picture);
  return com::S_OK;
}

}  // namespace qd::imageio
