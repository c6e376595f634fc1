/*
 * Compares, upper-cases and splits UTF-16 text. Only a to z are folded, so accented letters in
 * different cases stay different.
 */
#include "StringUtilities.h"

namespace QV {
namespace {

char16_t Upper(char16_t unit) {
  return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - u'a' + u'A') : unit;
}

}  // namespace

bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

std::u16string UpperCaseASCII(std::u16string_view text) {
  std::u16string upper(text);
  for (char16_t& unit : upper) unit = Upper(unit);
  return upper;
}

// Keeps empty pieces, unlike SplitAtAny: "a;;b" gives "a", "" and "b", and a delimiter at the end
// gives a last empty token. After the last piece it returns false and leaves the token alone.
bool StringTokenizer::NextToken(std::u16string_view delimiters, std::u16string* token) {
  if (done_) return false;
  const std::size_t end = text_.find_first_of(delimiters, at_);
  if (end == std::u16string::npos) {
    *token = text_.substr(at_);
    done_ = true;
    return true;
  }
  *token = text_.substr(at_, end - at_);
  at_ = end + 1;
  return true;
}

}  // namespace QV
