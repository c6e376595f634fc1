#include "framework/os/ResourceFile.h"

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
  const auto bytes = base::ResourceTable::Get().Find(yulcore::ToUTF8(type), yulcore::ToUTF8(name));
  if (bytes.empty()) return 0;
  SetExternalData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  return static_cast<std::uint32_t>(bytes.size());
}

}  // namespace qd::os
