/*
 * Swaps the two bytes of each unit UnicodeReader supplies: 0x4100 becomes 0x0041.
 */
#include "Source/UI/Glosset/ByteSwapUnicodeReader.h"

namespace orbek_private {

char16_t ByteSwapUnicodeReader::NextUnit() {
  const char16_t c = UnicodeReader::NextUnit();
  return static_cast<char16_t>((c >> 8) | (c << 8));
}

}  // namespace orbek_private
