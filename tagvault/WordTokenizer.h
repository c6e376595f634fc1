// Splits a text into runs of word characters.
#pragma once

#include <string>

namespace tagvault {

class WordTokenizer {
 public:
  explicit WordTokenizer(std::u16string text) : text_(std::move(text)) {}
  // The run of word characters at the cursor (empty when the cursor is on a
  // separator); the cursor moves to the next word character after it.
  std::u16string NextWord();
  bool AtEnd() const { return cursor_ >= text_.size(); }

 private:
  std::u16string text_;
  size_t cursor_ = 0;
};

}  // namespace tagvault
