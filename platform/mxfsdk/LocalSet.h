#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mxfsdk/Types.h"

namespace MXF::SDK::Metadata {

// A header metadata set being written: its key, its instance id and its
// items by local tag, each value already in the file's big-endian form.
class LocalSet {
 public:
  LocalSet(const Types::UniversalLabel& key, const Types::UUID& id);

  const Types::UniversalLabel& key() const { return key_; }
  const Types::UUID& id() const { return id_; }

  void bytes(std::uint16_t tag, std::vector<std::uint8_t> value);
  void u8(std::uint16_t tag, std::uint8_t value);
  void u16(std::uint16_t tag, std::uint16_t value);
  void u32(std::uint16_t tag, std::uint32_t value);
  void i64(std::uint16_t tag, std::int64_t value);
  void label(std::uint16_t tag, const Types::UniversalLabel& value);
  void umid(std::uint16_t tag, const Types::UMID32& value);
  void rational(std::uint16_t tag, const Types::Rational& value);
  void utf16(std::uint16_t tag, const std::u16string& value);
  // A batch or array of 16-byte ids or labels.
  void labels(std::uint16_t tag, const std::vector<Types::UniversalLabel>& values);
  void timestamp(std::uint16_t tag, const Types::TimeStamp& value);
  void version(std::uint16_t tag, const Types::ProductVersion& value);

  // The whole KLV packet: key, 4-byte BER length, the items in order.
  std::vector<std::uint8_t> encode() const;

 private:
  Types::UniversalLabel key_;
  Types::UUID id_;
  std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> items_;
};

// Big-endian writing of the file's numbers.
void PutBe(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes);
// A key and a BER length of `lengthBytes` bytes after its first (8 takes
// any length).
void PutKeyAndLength(std::vector<std::uint8_t>& out, const Types::UniversalLabel& key, std::uint64_t length,
                     int lengthBytes = 8);
// A fill packet of exactly `total` bytes (at least 20).
void PutFill(std::vector<std::uint8_t>& out, std::uint64_t total);

}  // namespace MXF::SDK::Metadata
