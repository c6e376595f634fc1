#pragma once

#include <string>

namespace zul::utility {

// `text` with "^1" to "^4" replaced by the parameters (a missing parameter
// leaves an empty place); every other character stays.
std::u16string ParamString(const std::u16string& text, const std::u16string& p1 = {},
                           const std::u16string& p2 = {}, const std::u16string& p3 = {},
                           const std::u16string& p4 = {});

}  // namespace zul::utility
