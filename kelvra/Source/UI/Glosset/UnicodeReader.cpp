/*
 * Gathers code units in line_ until a line end, so a returned pointer holds only until the next
 * call; an empty line comes back as an empty string, and null means that the input has ended.
 */
#include "Source/UI/Glosset/UnicodeReader.h"

namespace orbek_private {

char16_t UnicodeReader::NextUnit() {
  if (position_ + 2 > bytes_.size()) return 0;
  const auto lo = static_cast<std::uint8_t>(bytes_[position_]);
  const auto hi = static_cast<std::uint8_t>(bytes_[position_ + 1]);
  position_ += 2;
  return static_cast<char16_t>(lo | hi << 8);
}

const char16_t* UnicodeReader::NextLine() {
  if (ended_) return nullptr;
  line_.clear();
  for (;;) {
    const char16_t c = NextUnit();
    if (c == 0) {
      ended_ = true;
      // The last line needs no terminator.
      return line_.empty() ? nullptr : line_.c_str();
    }
    if (c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029) return line_.c_str();
    line_ += c;
  }
}

}  // namespace orbek_private
