/*
 * Wraps one zero-filled block of kFileInfo_Size bytes that a plug-in fills or reads through
 * Data(), while host code reaches single values by byte offset. Wider values are assembled from
 * bytes with shifts, so neither the alignment of an offset nor the host's byte order matters.
 * Floats, pointers and texts go through the integer accessors, which keeps the byte order in one
 * place. Offsets are not checked: the caller must keep offset plus field width inside the block.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Importer/ImporterStreamRecords.h"

namespace QV {

// The file information a plug-in fills for GetInfo, read and written field
// by field in little-endian order. Texts are read within their fields: a
// plug-in that leaves no terminator gives the field's units, never more.
class FileInformation {
 public:
  FileInformation() : bytes_(kFileInfo_Size, 0) {}

  // The pointer stays good while the object lives and is not moved from or assigned to, since no
  // method resizes the vector.
  std::uint8_t* Data() { return bytes_.data(); }
  const std::uint8_t* Data() const { return bytes_.data(); }
  void Clear() { std::fill(bytes_.begin(), bytes_.end(), 0); }

  std::uint8_t Get8(std::size_t offset) const { return bytes_[offset]; }
  std::uint16_t Get16(std::size_t offset) const {
    return static_cast<std::uint16_t>(bytes_[offset] | (bytes_[offset + 1] << 8));
  }
  std::uint32_t Get32(std::size_t offset) const {
    std::uint32_t value = 0;
    // Starts at the highest byte, so each shift makes room for the next lower one: bytes 01 02 00
    // 00 give 0x00000201, or 513.
    for (int i = 3; i >= 0; --i) value = (value << 8) | bytes_[offset + static_cast<std::size_t>(i)];
    return value;
  }
  std::int32_t GetInt32(std::size_t offset) const { return static_cast<std::int32_t>(Get32(offset)); }
  std::int64_t GetInt64(std::size_t offset) const {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes_[offset + static_cast<std::size_t>(i)];
    return static_cast<std::int64_t>(value);
  }
  float GetFloat(std::size_t offset) const {
    const std::uint32_t word = Get32(offset);
    float value;
    // Copies the bit pattern; a cast would convert the number instead.
    std::memcpy(&value, &word, sizeof value);
    return value;
  }
  void* GetPointer(std::size_t offset) const {
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(GetInt64(offset)));
  }
  // The size is counted in 16-bit units, not bytes, so the field spans 2 * units bytes.
  std::u16string GetText(std::size_t offset, std::size_t units) const {
    std::u16string text;
    for (std::size_t i = 0; i < units; ++i) {
      const char16_t unit = static_cast<char16_t>(Get16(offset + 2 * i));
      if (unit == 0) break;
      text.push_back(unit);
    }
    return text;
  }

  void Set8(std::size_t offset, std::uint8_t value) { bytes_[offset] = value; }
  void Set16(std::size_t offset, std::uint16_t value) {
    bytes_[offset] = static_cast<std::uint8_t>(value);
    bytes_[offset + 1] = static_cast<std::uint8_t>(value >> 8);
  }
  void Set32(std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) bytes_[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  void SetInt64(std::size_t offset, std::int64_t value) {
    const auto word = static_cast<std::uint64_t>(value);
    for (std::size_t i = 0; i < 8; ++i) bytes_[offset + i] = static_cast<std::uint8_t>(word >> (8 * i));
  }
  void SetFloat(std::size_t offset, float value) {
    std::uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    Set32(offset, word);
  }
  void SetPointer(std::size_t offset, const void* pointer) {
    SetInt64(offset, static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(pointer)));
  }
  // Writes at most `units` - 1 units and a terminator.
  void SetText(std::size_t offset, std::size_t units, const std::u16string& text) {
    // Requires units of at least 1, because the subtraction is unsigned. With units 4, "movie" is
    // stored as "mov" plus the terminator; units after the terminator keep their old content.
    const std::size_t count = std::min(text.size(), units - 1);
    for (std::size_t i = 0; i < count; ++i) Set16(offset + 2 * i, static_cast<std::uint16_t>(text[i]));
    Set16(offset + 2 * count, 0);
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace QV
