#pragma once
#include <cstddef>
#include <string>

namespace kelvra {

// Cuts a UTF-16 text into the pieces between delimiter characters, one
// piece a call. With `skipRepeated` the whole delimiter string repeated
// after a piece is stepped over too. At the end every call gives an empty
// piece. The text is held by reference and must outlive the tokenizer.
class StringTokenizer {
 public:
  StringTokenizer(const std::u16string& text, std::u16string delimiters, bool skipRepeated)
      : text_(text), delimiters_(std::move(delimiters)), skipRepeated_(skipRepeated) {}
  std::u16string NextToken();
  bool AtEnd() const { return position_ == std::u16string::npos; }

 private:
  const std::u16string& text_;
  std::u16string delimiters_;
  bool skipRepeated_;
  std::size_t position_ = 0;
};

}  // namespace kelvra
