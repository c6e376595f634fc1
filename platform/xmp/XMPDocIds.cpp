#include "xmp/XMPDocIds.h"

#include "yulcore/Guid.h"
#include "yulcore/Utf16.h"

namespace xmp {

std::string NewXMPId(const char* prefix) {
  std::string text = yulcore::ToUTF8(yulcore::utility::Guid::CreateUnique().AsString());
  // The prefix and the 32 hex digits, without braces and dashes, in lower
  // case.
  std::string id = prefix;
  for (char c : text)
    if (c != '{' && c != '}' && c != '-') id += static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
  return id;
}

}  // namespace xmp
