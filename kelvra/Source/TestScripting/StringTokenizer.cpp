/*
 * Cuts a UTF-16 text into tokens, one per call, with position_ as the start of the next and npos
 * once the text is used up.
 */
#include "Source/TestScripting/StringTokenizer.h"

namespace kelvra {

std::u16string StringTokenizer::NextToken() {
  if (position_ == std::u16string::npos || position_ >= text_.size()) {
    position_ = std::u16string::npos;
    return {};
  }
  // Any one delimiter character ends a token: with "," the text "a,b" gives "a" and position 2,
  // then "b" and npos.
  const std::size_t stop = text_.find_first_of(delimiters_, position_);
  std::u16string token =
      text_.substr(position_, stop == std::u16string::npos ? std::u16string::npos : stop - position_);
  if (stop == std::u16string::npos) {
    position_ = std::u16string::npos;
    return token;
  }
  position_ = stop + 1;
  if (skipRepeated_ && !delimiters_.empty()) {
    while (text_.compare(position_, delimiters_.size(), delimiters_) == 0) position_ += delimiters_.size();
  }
  // A delimiter at the very end adds no empty token: "a," gives only "a".
  if (position_ >= text_.size()) position_ = std::u16string::npos;
  return token;
}

}  // namespace kelvra
