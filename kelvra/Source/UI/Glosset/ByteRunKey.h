#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Source/UI/Glosset/HashItem.h"

namespace orbek_private {

// A key of bytes, compared byte for byte.
class ByteRunKey : public HashItem {
 public:
  explicit ByteRunKey(std::string_view bytes) : bytes_(bytes) {}

  // The dictionary's hash: samples about five bytes of the key.
  static std::uint32_t HashBytes(std::string_view bytes, std::uint32_t modulus);

  std::uint32_t Hash(std::uint32_t modulus) const override { return HashBytes(bytes_, modulus); }
  bool Equals(const HashItem& other) const override;
  void WriteText(std::string& out, bool raw, bool swapValue) const override;

  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

}  // namespace orbek_private
