/*
 * Cuts one line per call out of the bytes and converts it to UTF-16 in line_, so a returned
 * pointer holds only until the next call, and CR LF yields an extra empty line.
 */
#include "Source/UI/Glosset/MultibyteReader.h"

#include "yulcore/Utf16.h"

namespace orbek_private {

const char16_t* MultibyteReader::NextLine() {
  if (ended_) return nullptr;
  const std::size_t start = position_;
  while (position_ < bytes_.size() && bytes_[position_] != '\n' && bytes_[position_] != '\r' &&
         bytes_[position_] != '\0')
    ++position_;
  const std::string_view text = bytes_.substr(start, position_ - start);
  if (position_ >= bytes_.size() || bytes_[position_] == '\0') {
    ended_ = true;
    if (text.empty()) return nullptr;
  } else {
    ++position_;  // the terminator
  }
  line_ = yulcore::ToUTF16(text);
  return line_.c_str();
}

}  // namespace orbek_private
