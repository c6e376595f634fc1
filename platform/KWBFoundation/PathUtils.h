#pragma once

#include <string>
#include <string_view>

namespace KWB {

// Path helpers over UTF-16 POSIX paths.
class PathUtils {
 public:
  // The path with a separator at its end; one is added only when missing
  // ("/" or a stored "\" both count).
  static std::u16string AddTrailingSlash(std::u16string_view path);
  // True when a file or folder exists at the path.
  static bool ExistsOnDisk(std::u16string_view path);
};

}  // namespace KWB
