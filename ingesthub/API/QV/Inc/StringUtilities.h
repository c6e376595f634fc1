#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "IngesthubExport.h"

namespace QV {

// Whether two texts are equal when a-z and A-Z count as the same; every
// other unit compares as it is.
INGESTHUB_API bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b);

// The text with a-z made A-Z; every other unit stays as it is.
INGESTHUB_API std::u16string UpperCaseASCII(std::u16string_view text);

// Splits a text into tokens at any unit of a delimiter set.
class INGESTHUB_API StringTokenizer {
 public:
  explicit StringTokenizer(std::u16string text) : text_(std::move(text)) {}
  // The next token: the units up to the next delimiter (empty between two
  // delimiters in a row). False, and `token` untouched, past the end.
  bool NextToken(std::u16string_view delimiters, std::u16string* token);

 private:
  std::u16string text_;
  std::size_t at_ = 0;
  bool done_ = false;
};

}  // namespace QV
