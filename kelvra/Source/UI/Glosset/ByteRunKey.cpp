/*
 * Hashes, compares and writes byte keys, each byte widened to one UTF-16 little-endian unit on
 * output.
 */
#include "Source/UI/Glosset/ByteRunKey.h"

namespace orbek_private {

std::uint32_t ByteRunKey::HashBytes(std::string_view bytes, std::uint32_t modulus) {
  std::uint32_t h = 0;
  // A 12-byte key gives step 2 and six samples; keys under ten bytes are read whole.
  std::size_t step = bytes.size() / 5;
  if (step == 0) step = 1;
  for (std::size_t i = 0; i < bytes.size(); i += step)
    h = (static_cast<std::uint8_t>(bytes[i]) + h * 32u) % modulus;
  return h;
}

bool ByteRunKey::Equals(const HashItem& other) const {
  const auto* key = dynamic_cast<const ByteRunKey*>(&other);
  return key != nullptr && key->bytes_ == bytes_;
}

void ByteRunKey::WriteText(std::string& out, bool, bool) const {
  for (char c : bytes_) {
    out += c;
    out += '\0';
  }
}

}  // namespace orbek_private
