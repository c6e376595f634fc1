#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace movreader_detail {

// Little-endian fields at byte offsets of the host's packed records.
template <class T>
void PutAt(unsigned char* bytes, std::size_t offset, T value) {
  std::memcpy(bytes + offset, &value, sizeof value);
}
template <class T>
T GetAt(const unsigned char* bytes, std::size_t offset) {
  T value{};
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

// Copies UTF-8 `text` into a field of `capacity` bytes with its NUL, cut at
// a character boundary so no character is split.
void PutText(unsigned char* field, std::size_t capacity, const std::string& text);

}  // namespace movreader_detail
