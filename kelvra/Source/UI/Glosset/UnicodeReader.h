#pragma once

#include "Source/UI/Glosset/DictionaryReader.h"

namespace orbek_private {

// UTF-16 little-endian lines; a line ends at LF, CR, U+2028 or U+2029, and a
// NUL code unit or the end of the bytes ends the input.
class UnicodeReader : public DictionaryReader {
 public:
  using DictionaryReader::DictionaryReader;
  const char16_t* NextLine() override;
  // The next code unit, or 0 at the end (an odd last byte is dropped).
  virtual char16_t NextUnit();
};

}  // namespace orbek_private
