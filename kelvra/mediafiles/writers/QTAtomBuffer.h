#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qd::mediaio {

// Grows a run of QuickTime atoms. Every field is written big-endian, one at a
// time; a container's size is filled in when it is closed, so atoms nest
// without knowing their sizes up front.
class QTAtomBuffer {
 public:
  // Opens an atom of type `type` (four characters) and returns its mark.
  std::size_t Begin(std::string_view type);
  // Closes the atom opened at `mark`: its size becomes everything since.
  void End(std::size_t mark);

  void U8(std::uint8_t value);
  void U16(std::uint16_t value);
  void U32(std::uint32_t value);
  void U64(std::uint64_t value);
  // Exactly four characters.
  void FourCC(std::string_view code);
  void Zero(std::size_t count);
  void Bytes(const void* data, std::size_t count);
  void Append(const QTAtomBuffer& other);
  // A length byte followed by the text.
  void CountedString(std::string_view text);
  // A 3x3 matrix of 16.16 values (a, b, c, d, x, y) and 2.30 values (u, v, w).
  void Matrix(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d, std::int32_t x, std::int32_t y);

  const std::vector<std::uint8_t>& Data() const { return data_; }
  std::size_t Size() const { return data_.size(); }

 private:
  std::vector<std::uint8_t> data_;
};

}  // namespace qd::mediaio
