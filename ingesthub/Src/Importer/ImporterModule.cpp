#include "Importer/ImporterModule.h"

#include <cstring>

namespace QV {

ImporterModule::ImporterModule() { std::memset(&info_, 0, sizeof info_); }

ImporterModule::~ImporterModule() = default;

std::vector<std::u16string> ImporterModule::GetSupportedInstanceStrings() {
  std::vector<std::u16string> strings;
  for (const FileDesc& format : formats_) {
    const std::string digits = std::to_string(format.fileType);
    strings.emplace_back(digits.begin(), digits.end());
  }
  return strings;
}

bool ImporterModule::SelectorIsStatic(std::int32_t selector) {
  switch (selector) {
    case 0:
    case 1:
    case 14:
    case 28:
    case 36:
    case 38:
    case 41:
    case 50:
    case 54:
    case 57:
      return true;
    default:
      return false;
  }
}

}  // namespace QV
