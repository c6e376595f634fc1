#pragma once

#include <cstddef>
#include <cstdint>

namespace qd::mpeg {

// Reads an audio frame's bits, most significant first; past the end of the
// frame it reads zeros, so a damaged frame cannot lead a decoder outside it.
class AudioBitReader {
 public:
  AudioBitReader(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

  // Up to 16 bits.
  std::uint32_t GetBits(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++pos_) {
      const std::size_t byte = pos_ >> 3;
      v = (v << 1) | (byte < size_ ? (bytes_[byte] >> (7 - (pos_ & 7))) & 1u : 0u);
    }
    return v;
  }
  std::size_t Position() const { return pos_; }
  bool Overrun() const { return pos_ > size_ * 8; }

 private:
  const std::uint8_t* bytes_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace qd::mpeg
