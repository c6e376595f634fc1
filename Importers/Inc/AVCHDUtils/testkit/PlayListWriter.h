#pragma once

// Writes movie playlists for tests, laid out as the format has them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace AVCHDUtils::testing {

struct Item {
  std::string clip;
  std::uint8_t condition;
  std::uint16_t length = 80;  // bytes after the length field
};

inline void Be32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
inline void Be16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}

// A playlist laid out as the format has it: header, PlayList block at 58,
// the items, and room for a mark block after them.
inline std::vector<std::uint8_t> MakePlayList(const std::vector<Item>& items, std::size_t padding = 16) {
  constexpr std::size_t kStart = 58;
  std::size_t itemBytes = 0;
  for (const Item& item : items) itemBytes += 2 + item.length;
  std::vector<std::uint8_t> b(kStart + 10 + itemBytes + padding, 0);
  std::copy_n("MPLS0100", 8, b.begin());
  Be32(b, 8, kStart);
  Be32(b, kStart, static_cast<std::uint32_t>(6 + itemBytes));
  Be16(b, kStart + 6, static_cast<std::uint16_t>(items.size()));
  std::size_t at = kStart + 10;
  for (const Item& item : items) {
    Be16(b, at, item.length);
    std::copy(item.clip.begin(), item.clip.end(), b.begin() + static_cast<std::ptrdiff_t>(at + 2));
    b[at + 12] = item.condition;
    at += 2 + item.length;
  }
  return b;
}

}  // namespace AVCHDUtils::testing
