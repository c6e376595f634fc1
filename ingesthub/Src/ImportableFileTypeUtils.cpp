/*
 * Builds the filter texts and extension sets for file dialogs from what the importer modules
 * report, plus fixed entries for project files. A filter text is a run of name and pattern pairs,
 * each part ended by a NUL, with one more NUL after the last pair. The filter and extension
 * getters share one cached Filter per type, built on first use under a lock. The project converter
 * handler contributes to some of these results, so it has to be registered before the first
 * request that should include it. Further functions sort paths by extension and look for a project
 * path in a file's XMP metadata.
 */
#include "ImportableFileTypeUtils.h"

#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

#include "CVM/CVM.h"
#include "CreatorAtom.h"
#include "Importer/IMediaModule.h"
#include "Importer/ImporterFactory.h"
#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/StringUtils.h"
#include "QVFoundation/QVFoundation.h"
#include "Stackroot/MediaMetaData.h"
#include "StringUtilities.h"
#include "Utilities/SplitAtAny.h"
#include "yulcore/Localizer.h"
#include "yulcore/StringUtils.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/PixelAspectRatio.h"

namespace QV {
namespace {

using Modules = std::vector<KWB::InterfaceRef<IMediaModule>>;
using ExtensionSet = std::set<std::u16string>;

std::u16string Text(const char* key) { return yulcore::config::Localizer::Get()->Lookup(key); }

std::u16string Prefix() { return Text("$$$/Corebay/Velmire/Utils/ExtensionPrefix=*."); }
std::u16string Separator() { return Text("$$$/Corebay/Velmire/Utils/ExtensionSeparator=;"); }

const char* const kLWPText =
    "$$$/Corebay/Velmire/Utils/lwProjectsExtension=Vostrel Latewell Projects (*.lwp)";
const char* const kLWPXText =
    "$$$/Corebay/Velmire/Utils/lwxProjectsExtension=Vostrel Latewell Projects (*.lwpx)";
const char* const kEDLText = "$$$/Corebay/Velmire/Utils/EDLExtension=CMX3600 EDLs (*.edl)";
const char* const kCVPROJText =
    "$$$/Corebay/Velmire/Utils/Corvane7ProjectsExtension=Vostrel Corvane Pro Projects (*.cvproj)";
const char* const kCLBText = "$$$/Corebay/Velmire/Utils/Corvane6BinsCLB=Vostrel Corvane 6 Bins (*.clb)";
const char* const kCSQText =
    "$$$/Corebay/Velmire/Utils/Corvane6StoryboardsCSQ=Vostrel Corvane 6 Storyboards (*.csq)";
const char* const kCPJText =
    "$$$/Corebay/Velmire/Utils/Corvane6ProjectsCPJ=Vostrel Corvane 6 Projects (*.cpj)";

bool HostIsEditor() { return CVM::GetApplicationType() == CVM::kApplicationTypeEditor; }

// The tokens of a pattern text split at every unit of the prefix.
std::vector<std::u16string> PatternTokens(const std::u16string& patterns, const std::u16string& prefix) {
  // With the prefix "*." the text "*.mov;*.avi" yields "mov;" and "avi": the separator stays on
  // its token, and callers deal with it. A dot inside a pattern splits it as well, so "*.tar.gz"
  // yields "tar" and "gz" apart.
  return ingesthub::SplitAtAny(patterns, prefix);
}

std::vector<FileDesc> Descriptions(const KWB::InterfaceRef<IMediaModule>& module) {
  std::vector<FileDesc> descriptions;
  module->GetSupportedFileTypes(&descriptions);
  return descriptions;
}

// Adds one entry to a filter text (unless one of that name is there) and its
// extensions to the set: each piece of the pattern list between ";", its
// "*." dropped, upper-cased.
void AddEntry(const std::u16string& name, const std::u16string& patterns, std::u16string& text,
              ExtensionSet& set) {
  // This is a substring search over the entire text, so a name contained in an earlier entry also
  // counts as present. Only the text is skipped then; the extensions are still added below.
  if (text.find(name) == std::u16string::npos) {
    text += name;
    text += u'\0';
    text += patterns;
    text += u'\0';
  }
  std::size_t at = 0;
  // For "*.mov;*.avi;" the pieces start at 0 and 6, and a last empty one at 12, the end of the
  // text, is skipped. The comparison allows that position because substr accepts an index equal to
  // the size.
  while (at <= patterns.size()) {
    std::size_t end = patterns.find(u';', at);
    if (end == std::u16string::npos) end = patterns.size();
    std::u16string piece = patterns.substr(at, end - at);
    if (!piece.empty()) {
      // Removes the first two units, so "*.mov" becomes "MOV" and "*.*" becomes "*".
      if (piece.find(u"*.") != std::u16string::npos) piece.erase(0, 2);
      set.insert(UpperCaseASCII(piece));
    }
    at = end + 1;
  }
}

// One entry listing every extension of the modules, each pattern once.
void AddGroupEntry(const std::u16string& name, const Modules& modules, bool addProjectPatterns, bool allFiles,
                   std::u16string& text, ExtensionSet& set) {
  const std::u16string prefix = Prefix();
  const std::u16string separator = Separator();
  std::u16string list;
  std::set<std::u16string> taken;
  for (const auto& module : modules) {
    if (!module) throw KWB::NullInterfaceException();
    for (const FileDesc& description : Descriptions(module)) {
      if (description.filter.empty()) continue;
      for (const std::u16string& token : PatternTokens(description.filter, prefix)) {
        if (!taken.insert(token).second) continue;
        list += prefix + token;
        // A token that kept its separator is not given a second one, while the last token of a
        // module's filter usually needs one before the next pattern follows.
        if (token.find(separator) == std::u16string::npos) list += separator;
      }
    }
  }
  if (addProjectPatterns) {
    list += u"*" + std::u16string(kExtensionLWP) + separator;
    list += u"*" + std::u16string(kExtensionLWPX) + separator;
  }
  // Replaces whatever the text held with a single catch-all entry and leaves the set alone. The
  // extensions of the modules still arrive through AddPerTypeEntries, which both builders call
  // next.
  if (allFiles) {
    text = name + u'\0' + u"*.*" + u'\0';
    return;
  }
  AddEntry(name, list, text, set);
}

// An entry per file description, each once, in the order of their texts.
void AddPerTypeEntries(const Modules& modules, std::u16string& text, ExtensionSet& set) {
  std::set<std::u16string> entries;
  for (const auto& module : modules) {
    if (!module) throw KWB::NullInterfaceException();
    for (const FileDesc& description : Descriptions(module)) {
      if (description.filter.empty()) continue;
      // Starts empty for each description, so the name test in AddEntry cannot drop it here. Two
      // descriptions collapse only when name and patterns are both equal; the same name with other
      // patterns stays a second entry.
      std::u16string entry;
      AddEntry(description.displayName, description.filter, entry, set);
      entries.insert(std::move(entry));
    }
  }
  for (const std::u16string& entry : entries) text += entry;
}

// Null while no handler is registered, so each use tests it first.
ProjectConverterFileFilterHandler projectConverterHandler = nullptr;

void AddProjectEntries(std::u16string& text, ExtensionSet& set) {
  // Called before the host check, so a registered handler contributes in every host, whereas the
  // fixed project entries appear only in the editor.
  if (projectConverterHandler != nullptr) projectConverterHandler(false, text, set);
  if (!HostIsEditor()) return;
  const std::pair<const char*, const char16_t*> entries[] = {
      {kCLBText, kExtensionCLB},       {kCSQText, kExtensionCSQ}, {kCPJText, kExtensionCPJ},
      {kCVPROJText, kExtensionCVPROJ}, {kLWPText, kExtensionLWP}, {kLWPXText, kExtensionLWPX}};
  for (const auto& [key, extension] : entries)
    AddEntry(Text(key), u"*" + std::u16string(extension), text, set);
}

Modules ModulesOfType(std::int32_t type) {
  Modules modules;
  auto factory = ImporterFactory::Instance();
  switch (type) {
    case kStillImageFiles:
      factory->GetStillModules(&modules);
      break;
    case kAudioFiles:
      factory->GetAudioOnlyModules(&modules);
      break;
    case kMovieFiles:
      factory->GetAudioVideoModules(&modules);
      break;
    // Covers both all-supported types; they differ in the entries added later, not in their
    // modules.
    default:
      factory->GetAllModules(&modules);
      break;
  }
  return modules;
}

struct Filter {
  std::u16string text;
  ExtensionSet extensions;
};

Filter BuildMediaTypeFilter(std::int32_t type, bool allFiles) {
  // Indexed by type - 1, so the three media types must be numbered 1 to 3 in the order still,
  // audio, movie.
  const char* const names[] = {"$$$/Corebay/Velmire/Utils/StillFileFilterDescription=Still Image Files",
                               "$$$/Corebay/Velmire/Utils/AudioFileFilterDescription=Audio Files",
                               "$$$/Corebay/Velmire/Utils/MovieFileFilterDescription=Movie Files"};
  Filter filter;
  std::u16string group;
  // Project patterns join the group entry for movies only, not the ones for stills or audio.
  AddGroupEntry(Text(names[type - 1]), ModulesOfType(type), type == kMovieFiles, allFiles, group,
                filter.extensions);
  std::u16string perType;
  AddPerTypeEntries(ModulesOfType(type), perType, filter.extensions);
  // The entries already end in a NUL each, so this one makes the double NUL that closes the list,
  // as in "Audio Files", NUL, "*.wav;", NUL, NUL.
  filter.text = group + perType + u'\0';
  return filter;
}

Filter BuildAllSupportedFilter(std::int32_t type, bool allFiles) {
  Filter filter;
  const Modules modules = ModulesOfType(type);
  AddGroupEntry(allFiles ? Text("$$$/Corebay/Velmire/Utils/AllSupportedFiles=All Supported Files")
                         : Text("$$$/Corebay/Velmire/Utils/AllSupportedMedia=All Supported Media"),
                modules, true, allFiles, filter.text, filter.extensions);
  std::u16string perType;
  AddPerTypeEntries(modules, perType, filter.extensions);
  filter.text += perType;
  if (type == kAllSupportedWithProjects) {
    // Collected in a text of its own, so the name test compares these entries only with each other
    // and with what the handler wrote.
    std::u16string projects;
    AddProjectEntries(projects, filter.extensions);
    filter.text += projects;
  }
  // For the type with projects the two Latewell names are already in the text, and AddEntry does
  // not repeat them. For plain media this is where they come in. This step therefore has to follow
  // the project entries.
  if (HostIsEditor()) {
    AddEntry(Text(kLWPText), u"*" + std::u16string(kExtensionLWP), filter.text, filter.extensions);
    AddEntry(Text(kLWPXText), u"*" + std::u16string(kExtensionLWPX), filter.text, filter.extensions);
    AddEntry(Text(kEDLText), u"*" + std::u16string(kExtensionEDL), filter.text, filter.extensions);
  }
  // The pattern "*.*" also puts "*" into the extension set, so callers of the all-supported types
  // find that beside the real extensions.
  AddEntry(Text("$$$/Corebay/Velmire/Utils/AllFilesFilterDescription=All Files (*.*)"), u"*.*", filter.text,
           filter.extensions);
  filter.text += u'\0';
  return filter;
}

Filter BuildFilter(std::int32_t type, bool allFiles) {
  // Relies on the media types being numbered below the all-supported ones.
  return type <= kMovieFiles ? BuildMediaTypeFilter(type, allFiles) : BuildAllSupportedFilter(type, allFiles);
}

// Guards the array indexing in GetFilter and BuildMediaTypeFilter; other values must be turned
// away before they get there.
bool IsCachedType(std::int32_t type) {
  return type == kStillImageFiles || type == kAudioFiles || type == kMovieFiles ||
         type == kAllSupportedMedia || type == kAllSupportedWithProjects;
}

// The filters of the cached types as every caller of the program asks for
// them (flag false), each built once under the lock: the media browser's
// threads and the UI ask at the same time.
std::mutex cacheLock;
// Indexed directly by type, which leaves some slots unused. An empty text marks a filter not built
// yet.
Filter caches[kAllSupportedWithProjects + 1];

Filter GetFilter(std::int32_t type, bool allFiles) {
  // The all-files variant is built afresh on each call and neither reads nor fills the cache.
  if (allFiles) return BuildFilter(type, true);
  std::lock_guard<std::mutex> hold(cacheLock);
  Filter& cache = caches[type];
  // A built text is never empty, since both builders end it with a NUL. The lock is held during
  // the build, which may call the project converter handler; that handler must not ask for a
  // cached filter itself, as the mutex is not recursive.
  if (cache.text.empty()) cache = BuildFilter(type, false);
  // Returned by value, and copied before the lock is released, so callers never share the cached
  // object.
  return cache;
}

std::u16string Extension(const std::u16string& path) {
  const std::size_t slash = path.find_last_of(u"/\\");
  const std::size_t dot = path.rfind(u'.');
  // A dot before the last slash belongs to a folder: "/a.b/clip" has no extension, while
  // "/a.b/clip.MOV" gives ".MOV". The dot is part of the result.
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return {};
  return path.substr(dot);
}

bool ExtensionIs(const std::u16string& path, const char16_t* extension) {
  const std::u16string own = Extension(path);
  // The constants compared here have to start with a dot, like the result of Extension. A path
  // without an extension matches nothing.
  return !own.empty() && yulcore::utility::FoldCase(own) == yulcore::utility::FoldCase(extension);
}

// The filter name of a display text: up to its first "(".
std::u16string FilterName(const std::u16string& display) { return display.substr(0, display.find(u'(')); }

}  // namespace

void ImportableFileTypeUtils::GetImportableFileFilter(std::int32_t type, bool allFiles,
                                                      std::u16string& text) {
  // Converter files bypass the cache and go straight to the handler. Without a handler the
  // caller's text stays as it was, and the same holds for a type that is not known.
  if (type == kProjectConverterFiles) {
    ExtensionSet ignored;
    if (projectConverterHandler != nullptr) projectConverterHandler(allFiles, text, ignored);
    return;
  }
  if (!IsCachedType(type)) return;
  text = GetFilter(type, allFiles).text;
}

void ImportableFileTypeUtils::GetImportableFileExtensions(std::int32_t type,
                                                          std::set<std::u16string>& extensions) {
  if (type == kProjectConverterFiles) {
    std::u16string ignored;
    if (projectConverterHandler != nullptr) projectConverterHandler(false, ignored, extensions);
    return;
  }
  if (!IsCachedType(type)) return;
  // Replaces the caller's set, whereas the handler above is given that set to work on directly.
  extensions = GetFilter(type, false).extensions;
}

// Adds to the map without clearing it, so entries already there are extended. Descriptions that
// share a filter name are merged into one entry with the union of their extensions and file types.
void ImportableFileTypeUtils::GetFileExtensionSets(std::map<std::u16string, FilterDescriptor>& sets) {
  const std::u16string prefix = Prefix();
  const std::u16string separator = Separator();
  const auto merge = [&sets](const std::u16string& name, const ExtensionSet& extensions,
                             const std::set<std::uint32_t>& types) {
    FilterDescriptor& entry = sets[name];
    entry.extensions.insert(extensions.begin(), extensions.end());
    entry.fileTypes.insert(types.begin(), types.end());
  };
  for (const auto& module : ModulesOfType(kAllSupportedMedia)) {
    if (!module) throw KWB::NullInterfaceException();
    for (const FileDesc& description : Descriptions(module)) {
      if (description.filter.empty()) continue;
      ExtensionSet extensions;
      for (std::u16string token : PatternTokens(description.filter, prefix)) {
        const std::size_t at = token.find(separator);
        // Only a separator at the very end is cut: "mov;" has it at 3, and 3 + 1 is the token's
        // size, so "mov" remains. The module's own letter case is kept here, while the fixed
        // entries below are upper-cased.
        if (!separator.empty() && at != std::u16string::npos && at + separator.size() == token.size()) {
          token.erase(at);
        }
        if (!token.empty()) extensions.insert(std::move(token));
      }
      // Cut at the bracket only, so a space before it stays in the key: "CMX3600 EDLs (*.edl)"
      // gives "CMX3600 EDLs " with its trailing space. Lookups in the map have to match that.
      const std::u16string name = FilterName(description.displayName);
      if (name.empty() || extensions.empty()) continue;
      merge(name, extensions, {static_cast<std::uint32_t>(description.fileType)});
    }
  }
  // Outside the editor the map holds nothing beyond what the modules supplied.
  if (!HostIsEditor()) return;
  const std::pair<const char*, std::u16string> fixed[] = {
      {kLWPText, kExtensionLWP},
      {kLWPXText, kExtensionLWPX},
      {kEDLText, kExtensionEDL},
      {kCVPROJText, kExtensionCVPROJ},
      {"$$$/Corebay/Velmire/Utils/AAFProjectExtension=AAF (*.aaf)", u"AAF"},
      {"$$$/Corebay/Velmire/Utils/FCPXMLProjectExtension=Final Cut XML (*.xml)", u"XML"},
      {kCLBText, kExtensionCLB},
      {kCSQText, kExtensionCSQ},
      {kCPJText, kExtensionCPJ}};
  for (const auto& [key, extension] : fixed) {
    std::u16string bare = extension;
    // Brings the mixed spellings in the table to one form: a constant with a leading dot loses it,
    // and "AAF" passes through unchanged.
    if (const std::size_t star = bare.find(u'*'); star != std::u16string::npos) bare.erase(star, 1);
    if (const std::size_t dot = bare.find(u'.'); dot != std::u16string::npos) bare.erase(dot, 1);
    // The file type set stays empty for these, as no importer module stands behind them.
    merge(FilterName(Text(key)), {UpperCaseASCII(bare)}, {});
  }
}

void ImportableFileTypeUtils::GetImportableFileTypes(std::set<std::uint32_t>& types) {
  // Unlike GetFileExtensionSets this starts from nothing, and it also counts descriptions whose
  // filter is empty.
  types.clear();
  for (const auto& module : ModulesOfType(kAllSupportedMedia)) {
    if (!module) throw KWB::NullInterfaceException();
    for (const FileDesc& description : Descriptions(module))
      types.insert(static_cast<std::uint32_t>(description.fileType));
  }
  // Added in every host, with or without a module that reports them.
  types.insert(kFileTypeLatewellProject);
  types.insert(kFileTypeLatewellXMLProject);
}

bool ImportableFileTypeUtils::IsLatewellProject(const std::u16string& path) {
  // Judged by the name alone, ignoring case; the file is not opened and need not exist.
  return ExtensionIs(path, kExtensionLWP) || ExtensionIs(path, kExtensionLWPX);
}

bool ImportableFileTypeUtils::IsCorvaneProject(const std::u16string& path) {
  return ExtensionIs(path, kExtensionCVPROJ);
}

void ImportableFileTypeUtils::RegisterProjectConverterFileFilterHandler(
    ProjectConverterFileFilterHandler handler) {
  // Replaces any earlier handler, and null removes it. A cached filter with project entries keeps
  // what the previous handler gave, so registration belongs before the first request.
  projectConverterHandler = handler;
}

void ImportableFileTypeUtils::ClearCachesForTesting() {
  std::lock_guard<std::mutex> hold(cacheLock);
  // An empty text makes GetFilter build the filter again on its next request.
  for (Filter& cache : caches) cache = {};
}

// Opens the file through the importer factory, fetches its XMP packet and passes the parsed
// metadata to the overload that reads the path. An empty result covers every failure as well as a
// file without a packet, so callers cannot tell these apart.
std::u16string GetEmbeddedProjectPath(const std::u16string& path) {
  try {
    yulmediatypes::FrameRate video = yulmediatypes::kFrameRate_VideoNTSC;
    yulmediatypes::FrameRate audio(32000, 1);
    YW::Rect frame{0, 0, 640, 480};
    yulmediatypes::PixelAspectRatio aspect = yulmediatypes::kPixelAspectRatio_Square;
    KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> info;
    YW::BinaryData settings;
    ImporterOptions options;
    std::uint8_t byte = 0;
    if (ImporterFactory::Instance()->CreateMediaInfo(path, {video, audio, frame, aspect}, false, &byte, &info,
                                                     settings, options, false) < 0 ||
        !info) {
      return {};
    }
    void* answer = nullptr;
    if (info->QueryInterface(JQ::Deprecated::kIID_IMediaMetaData, &answer) != 0 || answer == nullptr)
      return {};
    // Takes over the reference that QueryInterface handed out, so it is released on each way out
    // of the function.
    const auto metadata = KWB::InterfaceRef<JQ::Deprecated::IMediaMetaData>::Adopt(
        static_cast<JQ::Deprecated::IMediaMetaData*>(answer));
    YW::BinaryData packet;
    if (metadata->GetXMP(0, KWB::ImmutableString(), 0, packet) < 0 || packet.Size() == 0) return {};
    SXMPMeta xmp(reinterpret_cast<const char*>(packet.Data()), static_cast<XMP_StringLen>(packet.Size()));
    return GetEmbeddedProjectPath(&xmp);
  } catch (...) {
    // Importers and the XMP parser may throw; here that only means that no project path was found.
    return {};
  }
}

// Fills a caller's buffer with the filter for kinds 1 to 4: stills, audio, movies, all media.
// Returns 0, or -1 on failure, with the buffer then set to an empty string if there is one to
// write to.
std::int32_t FileFilterCallback(std::uint32_t kind, char* buffer, std::uint32_t size) {
  if (size == 0 || buffer == nullptr) return -1;
  try {
    const std::int32_t types[] = {kStillImageFiles, kAudioFiles, kMovieFiles, kAllSupportedMedia};
    if (kind < 1 || kind > 4) {
      buffer[0] = '\0';
      return -1;
    }
    std::u16string text;
    ImportableFileTypeUtils::GetImportableFileFilter(types[kind - 1], false, text);
    const std::string bytes = KWB::StringUtils::ToMultiByte(text);
    // Asks for one byte more than the text: 100 bytes need a size of at least 101. The subtraction
    // cannot wrap, because a size of zero was turned away at the top.
    if (bytes.size() > size - 1) {
      buffer[0] = '\0';
      return -1;
    }
    // The text has NULs between its parts, so a string copy would stop after the first name. No
    // terminator is added, since the filter brings its own closing NULs.
    std::memcpy(buffer, bytes.data(), bytes.size());
    return 0;
  } catch (...) {
    // No exception leaves the callback; the caller sees the same answer as for a buffer that is
    // too small.
    buffer[0] = '\0';
    return -1;
  }
}

}  // namespace QV
