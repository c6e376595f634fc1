/*
 * Cuts a word with one scan and skips separators with a second: " a b" gives "", "a", "b".
 */
#include "WordTokenizer.h"

#include "WordRules.h"

namespace tagvault {

std::u16string WordTokenizer::NextWord() {
  const size_t start = cursor_;
  size_t end = start;
  while (end < text_.size() && IsWordCharacter(text_[end])) ++end;
  cursor_ = end;
  while (cursor_ < text_.size() && !IsWordCharacter(text_[cursor_])) ++cursor_;
  return text_.substr(start, end - start);
}

}  // namespace tagvault
