#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orbek_private {

// Reads numbers and byte runs from a file held in memory, little-endian or
// byte-swapped. A read past the end fails, and every later read fails too,
// so a caller may read a whole table and check once.
class ByteCursor {
 public:
  explicit ByteCursor(std::string_view bytes) : bytes_(bytes) {}

  bool Ok() const { return ok_; }
  std::size_t Remaining() const { return bytes_.size() - position_; }
  void SetSwap(bool swap) { swap_ = swap; }
  bool Swapped() const { return swap_; }

  std::uint8_t U8() {
    const std::string_view b = Bytes(1);
    return b.empty() ? 0 : static_cast<std::uint8_t>(b[0]);
  }
  std::uint16_t U16() {
    const std::string_view b = Bytes(2);
    if (b.empty()) return 0;
    const auto lo = static_cast<std::uint8_t>(b[swap_ ? 1 : 0]),
               hi = static_cast<std::uint8_t>(b[swap_ ? 0 : 1]);
    return static_cast<std::uint16_t>(lo | hi << 8);
  }
  std::uint32_t U32() {
    const std::string_view b = Bytes(4);
    if (b.empty()) return 0;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
      v |= std::uint32_t{static_cast<std::uint8_t>(b[swap_ ? 3 - i : i])} << (8 * i);
    return v;
  }
  // `count` bytes, or an empty view and failure when fewer remain.
  std::string_view Bytes(std::uint64_t count) {
    if (!ok_ || count > Remaining()) {
      ok_ = false;
      return {};
    }
    const std::string_view b = bytes_.substr(position_, static_cast<std::size_t>(count));
    position_ += static_cast<std::size_t>(count);
    return b;
  }
  // True when `count` items of `size` bytes can still be read: checked
  // before tables are allocated, so a count from a bad file never sizes one.
  bool Fits(std::uint64_t count, std::uint64_t size) {
    if (ok_ && count <= Remaining() / size) return true;
    ok_ = false;
    return false;
  }

 private:
  std::string_view bytes_;
  std::size_t position_ = 0;
  bool swap_ = false;
  bool ok_ = true;
};

}  // namespace orbek_private
