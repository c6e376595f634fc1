#pragma once

#include <cstddef>
#include <cstdint>

namespace qd::imageio {

// A Netpbm header as read from a block of bytes.
struct PnmHeader {
  std::uint32_t type = 0;  // the digit after "P"
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t maxValue = 0;  // 1 for the bitmap types 1 and 4
};

// Parses "P" and a digit 0..6, then width, height and (except for types 1
// and 4) the maximum value, each after white space and "#" comments; one
// white-space character after the last number is skipped. Returns the
// offset of the first data byte, or -1 when the block does not start with
// "P" and a digit. Never reads past `size` bytes; a number without digits is 0.
std::int64_t ParsePnmHeader(const std::uint8_t* bytes, std::size_t size, PnmHeader* header);

}  // namespace qd::imageio
