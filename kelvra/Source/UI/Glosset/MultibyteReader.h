#pragma once

#include "Source/UI/Glosset/DictionaryReader.h"

namespace orbek_private {

// Lines of 8-bit text in the system code page (UTF-8 here, with U+FFFD for
// bytes that are not UTF-8); a line ends at LF or CR, and a NUL byte or the
// end of the bytes ends the input.
class MultibyteReader : public DictionaryReader {
 public:
  using DictionaryReader::DictionaryReader;
  const char16_t* NextLine() override;
};

}  // namespace orbek_private
