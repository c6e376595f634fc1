/*
 * Fills placeholders in a single pass, so a "^2" inside an inserted parameter is not expanded
 * again.
 */
#include "zul/utility/ParamString.h"

namespace zul::utility {

std::u16string ParamString(const std::u16string& text, const std::u16string& p1, const std::u16string& p2,
                           const std::u16string& p3, const std::u16string& p4) {
  const std::u16string* params[] = {&p1, &p2, &p3, &p4};
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'^' && i + 1 < text.size() && text[i + 1] >= u'1' && text[i + 1] <= u'4') {
      // For "^3" the index is 2; the extra increment then skips the digit.
      out += *params[text[i + 1] - u'1'];
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace zul::utility
