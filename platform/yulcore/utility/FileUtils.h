#pragma once
// Small file helpers over UTF-16 POSIX paths.

#include <string>
#include <string_view>

namespace yulcore::utility {

class FileUtils {
 public:
  // out = folder, a separator when the folder lacks one, then name.
  static bool BuildPathSpec(const std::u16string& folder, const std::u16string& name, std::u16string& out);
  // Creates the folder and its parents when missing; false when it cannot.
  static bool EnsureDirectoryExists(const std::u16string& folder);
  // Writes the bytes whole or not at all (an old file stays whole on failure).
  static bool SimpleWriteStringToFile(const std::u16string& path, std::string_view bytes);
  // False when the file was there and could not be removed.
  static bool RemoveFile(const std::u16string& path);
};

}  // namespace yulcore::utility
