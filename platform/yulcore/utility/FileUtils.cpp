/*
 * Joins UTF-16 paths and converts them to UTF-8 for file system calls, reporting failure as false.
 */
#include "yulcore/utility/FileUtils.h"

#include <filesystem>
#include <system_error>

#include "yulcore/Utf16.h"
#include "yulcore/WholeFileWriter.h"

namespace yulcore::utility {

bool FileUtils::BuildPathSpec(const std::u16string& folder, const std::u16string& name, std::u16string& out) {
  // An empty folder gets no separator, so the result is name alone.
  out = folder;
  if (!out.empty() && out.back() != u'/') out += u'/';
  out += name;
  return true;
}

bool FileUtils::EnsureDirectoryExists(const std::u16string& folder) {
  std::error_code error;
  const std::filesystem::path path(ToUTF8(folder));
  std::filesystem::create_directories(path, error);
  // The outcome is judged by what is there now: an existing folder succeeds, a plain file of that
  // name does not.
  return std::filesystem::is_directory(path, error);
}

bool FileUtils::SimpleWriteStringToFile(const std::u16string& path, std::string_view bytes) {
  return filesupport::WholeFileWriter::Write(ToUTF8(path), std::string(bytes));
}

bool FileUtils::RemoveFile(const std::u16string& path) {
  std::error_code error;
  std::filesystem::remove(std::filesystem::path(ToUTF8(path)), error);
  // Removing a missing file sets no error, so it counts as success.
  return !error;
}

}  // namespace yulcore::utility
