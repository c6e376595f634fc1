/*
 * Builds KLV packets in memory. The typed setters turn values into big-endian bytes and hand them
 * to bytes(), which queues them in call order; encode then writes key, length and the queued
 * items. The free functions append to a caller's buffer and serve both sets and fill packets.
 */
#include "mxfsdk/LocalSet.h"

#include "mxfsdk/Exceptions.h"

namespace MXF::SDK::Metadata {

// Writes the highest byte first and drops what lies above `bytes`: 0x0102 in 2 bytes gives 01 02,
// in 1 byte only 02.
void PutBe(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutKeyAndLength(std::vector<std::uint8_t>& out, const Types::UniversalLabel& key, std::uint64_t length,
                     int lengthBytes) {
  out.insert(out.end(), key.bytes.begin(), key.bytes.end());
  // The high bit marks a long-form length and the low bits count the bytes that follow: 3 gives
  // 0x83.
  out.push_back(static_cast<std::uint8_t>(0x80 | lengthBytes));
  PutBe(out, length, lengthBytes);
}

void PutFill(std::vector<std::uint8_t>& out, std::uint64_t total) {
  static const auto kFill =
      Types::UniversalLabel::fromString("06.0e.2b.34.01.01.01.02.03.01.02.10.01.00.00.00");
  // 16 key bytes, the 0x83 byte and 3 length bytes make 20, so a total of 20 has an empty value
  // and 100 has 80 zeros.
  if (total < 20) throw Exceptions::BadData("no room for a fill packet");
  PutKeyAndLength(out, kFill, total - 20, 3);
  out.insert(out.end(), total - 20, 0);
}

LocalSet::LocalSet(const Types::UniversalLabel& key, const Types::UUID& id) : key_(key), id_(id) {
  // Queued first, so the instance id leads the items of each set.
  label(0x3c0a, id);
}

void LocalSet::bytes(std::uint16_t tag, std::vector<std::uint8_t> value) {
  // encode stores an item's length in 2 bytes. A tag given twice is not replaced: both items are
  // written.
  if (value.size() > 0xFFFF) throw Exceptions::BadData("local set item too long");
  items_.emplace_back(tag, std::move(value));
}
void LocalSet::u8(std::uint16_t tag, std::uint8_t value) { bytes(tag, {value}); }
void LocalSet::u16(std::uint16_t tag, std::uint16_t value) {
  std::vector<std::uint8_t> v;
  PutBe(v, value, 2);
  bytes(tag, std::move(v));
}
void LocalSet::u32(std::uint16_t tag, std::uint32_t value) {
  std::vector<std::uint8_t> v;
  PutBe(v, value, 4);
  bytes(tag, std::move(v));
}
void LocalSet::i64(std::uint16_t tag, std::int64_t value) {
  std::vector<std::uint8_t> v;
  PutBe(v, static_cast<std::uint64_t>(value), 8);
  bytes(tag, std::move(v));
}
void LocalSet::label(std::uint16_t tag, const Types::UniversalLabel& value) {
  bytes(tag, {value.bytes.begin(), value.bytes.end()});
}
void LocalSet::umid(std::uint16_t tag, const Types::UMID32& value) {
  bytes(tag, {value.bytes.begin(), value.bytes.end()});
}
void LocalSet::rational(std::uint16_t tag, const Types::Rational& value) {
  std::vector<std::uint8_t> v;
  PutBe(v, static_cast<std::uint32_t>(value.numerator), 4);
  PutBe(v, static_cast<std::uint32_t>(value.denominator), 4);
  bytes(tag, std::move(v));
}
// Neither a terminator nor a count is written; the item length alone ends the string, and an empty
// one gives an item of length 0.
void LocalSet::utf16(std::uint16_t tag, const std::u16string& value) {
  std::vector<std::uint8_t> v;
  for (const char16_t c : value) PutBe(v, c, 2);
  bytes(tag, std::move(v));
}
void LocalSet::labels(std::uint16_t tag, const std::vector<Types::UniversalLabel>& values) {
  std::vector<std::uint8_t> v;
  // The count and the item size come first, so two labels take 8 + 32 = 40 bytes and an empty list
  // still takes 8.
  PutBe(v, values.size(), 4);
  PutBe(v, 16, 4);
  for (const auto& value : values) v.insert(v.end(), value.bytes.begin(), value.bytes.end());
  bytes(tag, std::move(v));
}
void LocalSet::timestamp(std::uint16_t tag, const Types::TimeStamp& value) {
  std::vector<std::uint8_t> v;
  PutBe(v, value.year, 2);
  for (const std::uint8_t part :
       {value.month, value.day, value.hour, value.minute, value.second, value.quarterMs})
    v.push_back(part);
  bytes(tag, std::move(v));
}
void LocalSet::version(std::uint16_t tag, const Types::ProductVersion& value) {
  std::vector<std::uint8_t> v;
  for (const std::uint16_t part : {value.major, value.minor, value.tertiary, value.patch, value.release})
    PutBe(v, part, 2);
  bytes(tag, std::move(v));
}

std::vector<std::uint8_t> LocalSet::encode() const {
  std::size_t length = 0;
  // Each item costs 2 tag bytes and 2 length bytes besides its value. A set holding only its id
  // has length 4 + 16 = 20 and encodes to 40 bytes.
  for (const auto& item : items_) length += 4 + item.second.size();
  std::vector<std::uint8_t> out;
  out.reserve(20 + length);
  PutKeyAndLength(out, key_, length, 3);
  for (const auto& [tag, value] : items_) {
    PutBe(out, tag, 2);
    PutBe(out, value.size(), 2);
    out.insert(out.end(), value.begin(), value.end());
  }
  return out;
}

}  // namespace MXF::SDK::Metadata
