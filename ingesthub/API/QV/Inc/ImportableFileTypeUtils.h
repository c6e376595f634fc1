#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "IngesthubExport.h"

namespace QV {

// The kinds of files an open dialog offers.
enum ImportableFileType : std::int32_t {
  kStillImageFiles = 1,
  kAudioFiles = 2,
  kMovieFiles = 3,
  kProjectConverterFiles = 4,
  kAllSupportedMedia = 5,
  kAllSupportedWithProjects = 6,
};

// The extensions (upper case, no dot) and file type codes listed under one
// filter name.
struct FilterDescriptor {
  std::set<std::u16string> extensions;
  std::set<std::uint32_t> fileTypes;
  bool operator==(const FilterDescriptor&) const = default;
};

// Writes the project converter's filter entries into the text (without
// emptying it) and its extensions into the set.
using ProjectConverterFileFilterHandler = void (*)(bool allFiles, std::u16string& text,
                                                   std::set<std::u16string>& extensions);

// Open-dialog filter texts and the extensions they list, from the importer
// modules registered with the importer factory.
//
// A filter text is a list of entries, each a display name, NUL, a pattern
// list ("*.AVI;*.MOV;") and NUL, with one more NUL after the last. The texts
// of types 1, 2, 3, 5 and 6 are built once, at their first request, and
// kept for the rest of the process (modules registered later do not show in
// a type already asked for); building is done under a lock, so threads that
// ask first at the same time get the same text.
class INGESTHUB_API ImportableFileTypeUtils {
 public:
  // Replaces `text` with the filter of the type (type 4 only adds the
  // project converter's entries); a type outside 1 to 6 leaves it as it
  // was. `allFiles` makes each group entry match every file ("*.*"); every
  // caller of the program passes false, and only those texts are kept.
  static void GetImportableFileFilter(std::int32_t type, bool allFiles, std::u16string& text);
  // The extension set of the filter of the type; a type outside 1 to 6
  // leaves the set as it was. The sets of types 5 and 6 hold "*", the "All
  // Files" entry, which callers matching extensions skip.
  static void GetImportableFileExtensions(std::int32_t type, std::set<std::u16string>& extensions);
  // Adds an entry per filter name ("AVI Movie " for "AVI Movie (*.avi)") to
  // the map, merging into entries of the same name.
  static void GetFileExtensionSets(std::map<std::u16string, FilterDescriptor>& sets);
  // Every file type code of every registered module, then the two codes of
  // the motion-graphics product's project files.
  static void GetImportableFileTypes(std::set<std::uint32_t>& types);
  static bool IsLatewellProject(const std::u16string& path);
  static bool IsCorvaneProject(const std::u16string& path);
  static void RegisterProjectConverterFileFilterHandler(ProjectConverterFileFilterHandler handler);
  // Forgets the kept filter texts, so that a test builds them again.
  static void ClearCachesForTesting();
};

// File type codes of the motion-graphics product's binary and XML projects.
inline constexpr std::uint32_t kFileTypeLatewellProject = 0x4C575046;     // 'LWPF'
inline constexpr std::uint32_t kFileTypeLatewellXMLProject = 0x4C575058;  // 'LWPX'

// The project path embedded in the XMP of the media file at `path`, read
// through the importer that opens the file; empty when anything is missing.
INGESTHUB_API std::u16string GetEmbeddedProjectPath(const std::u16string& path);

// The plug-in suite table's file-filter callback: the filter text of kind 1
// (still images), 2 (audio), 3 (movies) or 4 (all supported media) as UTF-8
// into `buffer`, NULs included. 0; -1 for a missing buffer, an unknown kind
// (an empty text then) or a text that does not fit size - 1 bytes (an empty
// text then).
INGESTHUB_API std::int32_t FileFilterCallback(std::uint32_t kind, char* buffer, std::uint32_t size);

}  // namespace QV
