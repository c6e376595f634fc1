/*
 * Builds QuickTime atoms in memory as big-endian bytes appended to data_. Begin reserves a zero
 * size and writes the type, the other methods append the body, and End returns to fill in the
 * size. Atoms nest, provided inner ones are ended before the outer.
 */
#include "mediafiles/writers/QTAtomBuffer.h"

namespace qd::mediaio {

// The mark is an offset, not a pointer, so it stays valid when data_ reallocates.
std::size_t QTAtomBuffer::Begin(std::string_view type) {
  const std::size_t mark = data_.size();
  U32(0);
  FourCC(type);
  return mark;
}

// The size includes the eight header bytes: a four-byte body gives 12, stored as 00 00 00 0C.
void QTAtomBuffer::End(std::size_t mark) {
  const auto size = static_cast<std::uint32_t>(data_.size() - mark);
  data_[mark] = static_cast<std::uint8_t>(size >> 24);
  data_[mark + 1] = static_cast<std::uint8_t>(size >> 16);
  data_[mark + 2] = static_cast<std::uint8_t>(size >> 8);
  data_[mark + 3] = static_cast<std::uint8_t>(size);
}

void QTAtomBuffer::U8(std::uint8_t value) { data_.push_back(value); }

void QTAtomBuffer::U16(std::uint16_t value) {
  data_.push_back(static_cast<std::uint8_t>(value >> 8));
  data_.push_back(static_cast<std::uint8_t>(value));
}

void QTAtomBuffer::U32(std::uint32_t value) {
  U16(static_cast<std::uint16_t>(value >> 16));
  U16(static_cast<std::uint16_t>(value));
}

void QTAtomBuffer::U64(std::uint64_t value) {
  U32(static_cast<std::uint32_t>(value >> 32));
  U32(static_cast<std::uint32_t>(value));
}

// Short codes are padded with spaces and long ones cut, so exactly four bytes go out: "url"
// becomes "url ".
void QTAtomBuffer::FourCC(std::string_view code) {
  for (std::size_t i = 0; i < 4; ++i)
    data_.push_back(i < code.size() ? static_cast<std::uint8_t>(code[i]) : ' ');
}

void QTAtomBuffer::Zero(std::size_t count) { data_.insert(data_.end(), count, 0); }

void QTAtomBuffer::Bytes(const void* data, std::size_t count) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  data_.insert(data_.end(), bytes, bytes + count);
}

// Marks taken from `other` index its own data, so its atoms must be ended before the copy.
void QTAtomBuffer::Append(const QTAtomBuffer& other) { Bytes(other.data_.data(), other.data_.size()); }

// No terminator or padding follows; empty text is one zero byte.
void QTAtomBuffer::CountedString(std::string_view text) {
  U8(static_cast<std::uint8_t>(text.size()));
  Bytes(text.data(), text.size());
}

// Arguments are written unscaled, so callers pass them already in fixed point.
void QTAtomBuffer::Matrix(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d, std::int32_t x,
                          std::int32_t y) {
  constexpr std::uint32_t kOne230 = 0x40000000;  // 1.0 in 2.30
  U32(static_cast<std::uint32_t>(a));
  U32(static_cast<std::uint32_t>(b));
  U32(0);  // u
  U32(static_cast<std::uint32_t>(c));
  U32(static_cast<std::uint32_t>(d));
  U32(0);  // v
  U32(static_cast<std::uint32_t>(x));
  U32(static_cast<std::uint32_t>(y));
  U32(kOne230);  // w
}

}  // namespace qd::mediaio
