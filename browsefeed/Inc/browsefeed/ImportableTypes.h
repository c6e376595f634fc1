#pragma once

#include <functional>
#include <set>
#include <string>

namespace QBF {

// The importable-file type that stands for every supported media file.
inline constexpr int kImportableAllSupported = 6;

// The file extensions ("DV", "M2T" ...) the registered importers declare for
// an importable-file type. The import library answers once it is there;
// until then the program's start-up (and tests) hand the answer in here.
using ImportableExtensionsSource = std::function<std::set<std::u16string>(int type)>;
void SetImportableExtensionsSource(ImportableExtensionsSource source);
std::set<std::u16string> GetImportableFileExtensions(int type);

// Whether DV files can be imported: asked of the importers at its first use,
// by exactly one thread, and kept for the life of the process.
bool IsDvImportable();

}  // namespace QBF
