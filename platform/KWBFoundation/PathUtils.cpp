#include "KWBFoundation/PathUtils.h"

#include <sys/stat.h>

#include "yulcore/Utf16.h"

namespace KWB {

std::u16string PathUtils::AddTrailingSlash(std::u16string_view path) {
  std::u16string out(path);
  if (out.empty() || (out.back() != u'/' && out.back() != u'\\')) out += u'/';
  return out;
}

bool PathUtils::ExistsOnDisk(std::u16string_view path) {
  if (path.empty()) return false;
  struct stat info {};
  return ::stat(yulcore::ToUTF8(path).c_str(), &info) == 0;
}

}  // namespace KWB
