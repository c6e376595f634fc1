/*
 * Field keys and path tests that the providers share. Apart from IsBrowseFolder, the tests judge
 * the text alone, so a path that passes need not exist.
 */
#include "browsefeed/Provider.h"

#include <string_view>

#include "KWBFoundation/PathUtils.h"
#include "KWBFoundation/StringUtils.h"

namespace QBF {

const char* const kNameField = "Name";
const char* const kPathField = "Path";
const char* const kExtraPathField = "ExtraPath";
const char* const kVolumeListPath = "volumes:";

Provider::~Provider() = default;

bool IsValidBrowsePath(const std::string& path) {
  if (path.empty() || path.front() != '/') return false;
  if (path == "/") return true;
  if (path.back() == '/') return false;
  std::size_t start = 1;
  // Checks each part between slashes: "/a//b" fails on its empty part and "/a/../b" on "..", while
  // "/a/..b" passes.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view part(path.data() + start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

bool IsPlainItemName(const std::string& itemKey) {
  // A key without a slash that is no dot name stays inside the container it is joined to.
  return !itemKey.empty() && itemKey.find('/') == std::string::npos && itemKey != "." && itemKey != "..";
}

bool IsBrowseFolder(const std::string& path) { return KWB::PathInfo::IsDirectory(KWB::MakeString(path)); }

bool IsProjectPath(const std::string& path) {
  static constexpr std::string_view kExtension = ".kvproj";
  // Accepts "/a/b.kvproj:x" as well as "/a/b.kvproj"; case matters.
  return path.find(".kvproj:") != std::string::npos ||
         (path.size() >= kExtension.size() &&
          path.compare(path.size() - kExtension.size(), kExtension.size(), kExtension) == 0);
}

}  // namespace QBF
