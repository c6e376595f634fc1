#pragma once

#include "Source/UI/Glosset/UnicodeReader.h"

namespace orbek_private {

// UTF-16 big-endian lines.
class ByteSwapUnicodeReader : public UnicodeReader {
 public:
  using UnicodeReader::UnicodeReader;
  char16_t NextUnit() override;
};

}  // namespace orbek_private
