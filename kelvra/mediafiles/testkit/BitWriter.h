#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes bit fields and code strings ("0010 1") most significant bit first,
// for test streams built by hand.
class BitWriter {
 public:
  void Put(std::uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) PutBit((value >> i) & 1);
  }
  void Put(const std::string& code) {
    for (char c : code)
      if (c == '0' || c == '1') PutBit(c == '1');
  }
  std::vector<std::uint8_t> Bytes() const { return bytes_; }

 private:
  void PutBit(int bit) {
    if (used_ % 8 == 0) bytes_.push_back(0);
    if (bit) bytes_.back() |= static_cast<std::uint8_t>(0x80 >> (used_ % 8));
    ++used_;
  }
  std::vector<std::uint8_t> bytes_;
  int used_ = 0;
};
