/*
 * Keeps, for each file type, the extensions and importer modules registered for it, and answers
 * lookups by type, extension or path. Registration appends to the records in types_, and their
 * order matters: the first extension and the first cross reference speak for the whole type. Path
 * lookups filter modules by the extensions they report themselves, then store the sorted result in
 * extensionCache_. A stored result is not rebuilt, so register a type's extensions and modules
 * before the first path lookup that concerns them.
 */
#include "Importer/FileTypeServer.h"

#include <algorithm>

#include "KWBFoundation/PathUtils.h"
#include "StringUtilities.h"
#include "yulcore/Contract.h"

namespace QV {

FileTypeServer::FileTypeServer() = default;

FileTypeServer::~FileTypeServer() {
  extensionCache_.clear();
  types_.clear();
}

void FileTypeServer::AddExtension(std::int32_t fileType, const std::u16string& extension) {
  // Extensions are stored in upper case, and lookups fold their argument the same way, so plain
  // comparison is enough. Indexing creates the record on first use, so extensions and modules may
  // be added in either order.
  types_[fileType].extensions.push_back(UpperCaseASCII(extension));
}

void FileTypeServer::AddCrossReference(std::int32_t fileType, std::uint32_t importerID, std::uint32_t flags,
                                       const ModuleRef& module) {
  // Checked before types_ is touched, because the lookups dereference entry.module without testing
  // it.
  if (!module) yulcore::debug::ThrowInputContractViolation("inModule != NULL", "FileTypeServer", __LINE__);
  types_[fileType].crossReferences.push_back({importerID, flags, module});
}

const FileTypeServer::FileTypeRecord* FileTypeServer::Find(std::int32_t fileType, bool orReversed) const {
  auto found = types_.find(fileType);
  // The type as given wins; only when it has no record is the byte-swapped form tried, for example
  // 0x11223344 and then 0x44332211.
  if (found == types_.end() && orReversed)
    found = types_.find(static_cast<std::int32_t>(__builtin_bswap32(static_cast<std::uint32_t>(fileType))));
  return found == types_.end() ? nullptr : &found->second;
}

std::int32_t FileTypeServer::FindFileTypeFromExtension(const std::u16string& extension) const {
  const std::u16string key = UpperCaseASCII(extension);
  for (const auto& [type, record] : types_)
    if (std::find(record.extensions.begin(), record.extensions.end(), key) != record.extensions.end())
      return type;
  // Zero stands for "no type has this extension".
  return 0;
}

std::u16string FileTypeServer::FindExtensionFromFileType(std::int32_t fileType) const {
  const FileTypeRecord* record = Find(fileType, false);
  return record == nullptr || record->extensions.empty() ? std::u16string() : record->extensions.front();
}

FileTypeServer::ModuleRef FileTypeServer::FindModuleByPriority(std::int32_t fileType,
                                                               std::int32_t priority) const {
  const FileTypeRecord* record = Find(fileType, true);
  if (record == nullptr) return {};
  // Here -1 asks for the highest priority; another value returns the first registered module whose
  // CheckPriority accepts it.
  if (priority != -1) {
    for (const CrossReference& entry : record->crossReferences)
      if (entry.module->CheckPriority(priority)) return entry.module;
    return {};
  }
  ModuleRef best;
  std::int32_t bestPriority = 0;
  for (const CrossReference& entry : record->crossReferences) {
    const std::int32_t p = entry.module->GetPriority();
    // The !best test takes the first module whatever its priority, so negative priorities work
    // too. The strict comparison lets the earlier registration win a tie.
    if (!best || p > bestPriority) {
      best = entry.module;
      bestPriority = p;
    }
  }
  return best;
}

FileTypeServer::ModuleRef FileTypeServer::FindNextModuleByPriority(std::int32_t fileType,
                                                                   std::int32_t priority) const {
  const FileTypeRecord* record = Find(fileType, true);
  if (record == nullptr) return {};
  ModuleRef best;
  std::int32_t bestPriority = 0;
  for (const CrossReference& entry : record->crossReferences) {
    const std::int32_t p = entry.module->GetPriority();
    // Only priorities strictly below the given one qualify. With modules at 5, 3 and 1, passing 5
    // yields the one at 3, and passing 1 yields an empty reference, which ends a walk down the
    // list.
    if (p < priority && (!best || p > bestPriority)) {
      best = entry.module;
      bestPriority = p;
    }
  }
  return best;
}

// Reads the flags of the first registered cross reference only; an unknown type or one without
// modules gives false.
bool FileTypeServer::FirstFlag(std::int32_t fileType, std::uint32_t bit, bool orReversed) const {
  const FileTypeRecord* record = Find(fileType, orReversed);
  return record != nullptr && !record->crossReferences.empty() &&
         (record->crossReferences.front().flags & bit) != 0;
}

bool FileTypeServer::ImporterIsStill(std::int32_t fileType) const {
  return FirstFlag(fileType, kFileTypeStill, true);
}

bool FileTypeServer::ImporterIsAudioOnly(std::int32_t fileType) const {
  return FirstFlag(fileType, kFileTypeAudioOnly, true);
}

bool FileTypeServer::ImporterIsAudioVideo(std::int32_t fileType) const {
  return FirstFlag(fileType, kFileTypeAudioVideo, true);
}

bool FileTypeServer::ImporterCanWriteMetaData(std::int32_t fileType) const {
  return FirstFlag(fileType, kFileTypeCanWriteMetaData, false);
}

// Asks the first registered module itself rather than its stored flags, and accepts the type only
// in the byte order given.
bool FileTypeServer::ImporterIsSynthetic(std::int32_t fileType) const {
  const FileTypeRecord* record = Find(fileType, false);
  return record != nullptr && !record->crossReferences.empty() &&
         record->crossReferences.front().module->NoFile();
}

bool FileTypeServer::ModuleClaimsExtension(IMediaModule& module, const std::u16string& extension) {
  std::vector<FileDesc> formats;
  module.GetSupportedFileTypes(&formats);
  for (const FileDesc& format : formats) {
    if (format.filter.empty()) continue;
    StringTokenizer tokens(format.filter);
    std::u16string token;
    while (tokens.NextToken(u"*.", &token)) {
      if (token.empty()) continue;
      // A filter such as "*.mov;*.mp4" leaves the separator on a token, "mov;", so it is cut
      // before comparing. The dot is then put back, which means the extension argument must carry
      // its leading dot.
      const std::size_t semicolon = token.find(u';');
      if (semicolon != std::u16string::npos) token.resize(semicolon);
      if (EqualsIgnoreCase(u"." + token, extension)) return true;
    }
  }
  return false;
}

void FileTypeServer::GetPriorityOrderedModulesByFilePath(const std::u16string& path,
                                                         std::vector<TypedModule>* modules) {
  modules->clear();
  const std::u16string key = UpperCaseASCII(KWB::PathUtils::GetExtensionPart(path));
  auto cached = extensionCache_.find(key);
  if (cached == extensionCache_.end()) {
    std::multimap<std::int32_t, TypedModule> ordered;
    for (const auto& [type, record] : types_) {
      // Two conditions must hold: the type lists the extension, and the module's own formats claim
      // it. A module registered under two matching types appears once for each.
      if (std::find(record.extensions.begin(), record.extensions.end(), key) == record.extensions.end())
        continue;
      for (const CrossReference& entry : record.crossReferences)
        if (ModuleClaimsExtension(*entry.module, key))
          ordered.emplace(entry.module->GetPriority(), TypedModule(type, entry.module));
    }
    // An empty result is not cached, so a later call searches again and can find modules added
    // since.
    if (ordered.empty()) return;
    cached = extensionCache_.emplace(key, std::move(ordered)).first;
  }
  // The multimap sorts upward and is read backwards to put the highest priority first. Equal
  // priorities come out in reverse order of insertion: 1, 3a, 3b gives 3b, 3a, 1, unlike
  // FindModuleByPriority, which prefers the earlier one.
  for (auto entry = cached->second.rbegin(); entry != cached->second.rend(); ++entry)
    modules->push_back(entry->second);
}

}  // namespace QV
