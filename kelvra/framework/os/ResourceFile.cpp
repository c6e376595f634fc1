/*
 * Maps a resource name to bytes in the built-in table and exposes them as a read-only memory file.
 * The constructor splits the text into module, type and name, and frees the block when these do
 * not name a resource of the program itself. LoadResource then does the lookup and leaves the data
 * unchanged on a miss.
 */
#include "framework/os/ResourceFile.h"

#include <cctype>
#include <string>

#include "base/ResourceTable.h"
#include "framework/os/OpenFile.h"
#include "yulcore/Utf16.h"

namespace qd::os {

ResourceFile::ResourceFile(const char16_t* text, std::uint32_t mode)
    : MemoryFile(nullptr, 0, mode | kOpenReadOnly, text) {
  std::u16string module;
  const char16_t* inner = SplitContainerPath(text != nullptr ? text : u"", &module);
  const std::u16string rest(inner);
  const std::size_t separator = rest.find_first_of(u"/\\");
  const std::u16string type = rest.substr(0, separator);
  // Only the first separator splits, so "PNG/a/b.png" gives type "PNG" and name "a/b.png".
  const std::u16string name =
      separator == std::u16string::npos ? std::u16string() : rest.substr(separator + 1);
  if (!module.empty() || type.empty() || name.empty()) {
    FreeBlock();
    return;
  }
  LoadResource(type.c_str(), name.c_str());
}

std::uint32_t ResourceFile::LoadResource(const char16_t* type, const char16_t* name) {
  if (type == nullptr || name == nullptr) return 0;
  const std::string kind = yulcore::ToUTF8(type), file = yulcore::ToUTF8(name);
  auto bytes = base::ResourceTable::Get().Find(kind, file);
  // Pictures drawn while building are registered without the extension
  // that their paths name ("PNG/Icon.png" finds "Icon").
  const std::size_t dot = file.rfind('.');
  // The exact name is tried first. Requiring a dot after the first character keeps ".png" from
  // being looked up as an empty name.
  if (bytes.empty() && dot != std::string::npos && dot > 0) {
    std::string extension = file.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string upperKind = kind;
    for (char& c : upperKind) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (extension == upperKind) bytes = base::ResourceTable::Get().Find(kind, file.substr(0, dot));
  }
  if (bytes.empty()) return 0;
  SetExternalData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  return static_cast<std::uint32_t>(bytes.size());
}

}  // namespace qd::os
