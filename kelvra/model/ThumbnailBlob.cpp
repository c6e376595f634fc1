/*
 * Turns a bitmap description and its plane 0 pixels into a byte blob and back. Fixed offsets and
 * explicit byte order keep the layout independent of struct padding and of the machine. Both
 * directions count the pixel bytes through PixelBytes. Decoding copies no pixels, so the blob's
 * bytes must outlive the use of the bitmap filled from them.
 */
#include "model/ThumbnailBlob.h"

#include <cstring>

namespace kelvra::ui {

namespace {

void Put32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

std::uint32_t Get32(const std::uint8_t* p) {
  // Each byte is widened to unsigned before its shift: as an int, a top byte of 0x80 or more would
  // run into the sign bit.
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// Field offsets of the 32-bit record.
// The eight plane words sit at 48.
constexpr std::size_t kWidth = 0, kHeight = 4, kStrides = 8, kBytesPerPixel = 40, kFlags = 42, kFourCC = 44,
                      kAspect = 80;

// stride x height, or false when the stride is negative or the product does
// not fit.
bool PixelBytes(std::int32_t stride, std::uint32_t height, std::size_t& bytes) {
  // Checked before the cast, which would turn a stride of -4 into a huge unsigned count.
  if (stride < 0) return false;
  return !__builtin_mul_overflow(static_cast<std::size_t>(stride), static_cast<std::size_t>(height), &bytes);
}

}  // namespace

std::vector<std::uint8_t> EncodeThumbnailBlob(const qd::bitmap::bitmap_t& thumbnail) {
  std::size_t pixels = 0;
  if (thumbnail.width == 0 || thumbnail.height == 0 ||
      !PixelBytes(thumbnail.rowBytes[0], thumbnail.height, pixels))
    return {};
  // A zero stride counts 0 pixel bytes, so a null plane is accepted then and the blob is the
  // 84-byte record alone.
  if (pixels > 0 && thumbnail.planes[0] == nullptr) return {};
  std::vector<std::uint8_t> blob(kThumbnailRecordBytes + pixels, 0);
  std::uint8_t* p = blob.data();
  Put32(p + kWidth, thumbnail.width);
  Put32(p + kHeight, thumbnail.height);
  for (int i = 0; i < 8; ++i) Put32(p + kStrides + 4 * i, static_cast<std::uint32_t>(thumbnail.rowBytes[i]));
  Put16(p + kBytesPerPixel, thumbnail.bytesPerPixel);
  Put16(p + kFlags, thumbnail.flags);
  Put32(p + kFourCC, thumbnail.fourcc);
  // The eight plane words stay 0: a stored address means nothing.
  std::uint32_t aspect = 0;
  // Copies the bits of the aspect value, so it passes through the same byte-order code as the
  // integers without rounding.
  std::memcpy(&aspect, &thumbnail.displayAspect, sizeof aspect);
  Put32(p + kAspect, aspect);
  if (pixels > 0) std::memcpy(p + kThumbnailRecordBytes, thumbnail.planes[0], pixels);
  return blob;
}

bool DecodeThumbnailBlob(const std::uint8_t* bytes, std::size_t size, qd::bitmap::bitmap_t& thumbnail) {
  if (bytes == nullptr || size < kThumbnailRecordBytes) return false;
  const std::uint32_t height = Get32(bytes + kHeight);
  const auto stride = static_cast<std::int32_t>(Get32(bytes + kStrides));
  std::size_t pixels = 0;
  // The subtraction cannot wrap, since size is at least 84 here. A stride of 320 and a height of
  // 180 need 57,600 pixel bytes, so a blob of 57,684 bytes or more passes; surplus bytes are
  // ignored.
  if (!PixelBytes(stride, height, pixels) || pixels > size - kThumbnailRecordBytes) return false;
  // The checks come before this reset, so a refused blob leaves `thumbnail` as it was.
  thumbnail.Reset();
  thumbnail.width = Get32(bytes + kWidth);
  thumbnail.height = height;
  for (int i = 0; i < 8; ++i)
    thumbnail.rowBytes[i] = static_cast<std::int32_t>(Get32(bytes + kStrides + 4 * i));
  thumbnail.bytesPerPixel = Get16(bytes + kBytesPerPixel);
  // The stored flags are not taken over, because plane 0 will point into the caller's bytes and
  // not at memory of the bitmap's own.
  thumbnail.flags = qd::bitmap::bitmap_t::kNotOwned;
  thumbnail.fourcc = Get32(bytes + kFourCC);
  const std::uint32_t aspect = Get32(bytes + kAspect);
  std::memcpy(&thumbnail.displayAspect, &aspect, sizeof aspect);
  thumbnail.planes[0] = pixels > 0 ? const_cast<std::uint8_t*>(bytes + kThumbnailRecordBytes) : nullptr;
  return true;
}

}  // namespace kelvra::ui
