#pragma once
// UTF-16 text of the tree to the UTF-8 the XMP layer takes, and back for reports.

#include <string>

namespace scenereader {

std::string ToUtf8(const std::u16string& text);
std::u16string FromAscii(const std::string& text);

}  // namespace scenereader
