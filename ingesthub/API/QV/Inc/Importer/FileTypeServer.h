#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Importer/IMediaModule.h"
#include "IngesthubExport.h"
#include "KWBFoundation/InterfaceRef.h"

namespace QV {

// File-type flags the server reads; other bits are carried along.
inline constexpr std::uint32_t kFileTypeAudioOnly = 0x04;
inline constexpr std::uint32_t kFileTypeAudioVideo = 0x08;
inline constexpr std::uint32_t kFileTypeStill = 0x10;
inline constexpr std::uint32_t kFileTypeCanWriteMetaData = 0x400;

// Which file type an extension belongs to, which modules open a file type
// and in which order, and what kind of media a type holds. It keeps no lock:
// its owner, the importer factory, holds its own around every call (the
// path lookup fills the extension cache).
class INGESTHUB_API FileTypeServer {
 public:
  using ModuleRef = KWB::InterfaceRef<IMediaModule>;
  using TypedModule = std::pair<std::int32_t, ModuleRef>;

  FileTypeServer();
  ~FileTypeServer();
  FileTypeServer(const FileTypeServer&) = delete;
  FileTypeServer& operator=(const FileTypeServer&) = delete;

  // `extension` with its dot (".mov"); stored upper-cased.
  void AddExtension(std::int32_t fileType, const std::u16string& extension);
  // Throws the input contract violation for an empty module.
  void AddCrossReference(std::int32_t fileType, std::uint32_t importerID, std::uint32_t flags,
                         const ModuleRef& module);

  // The lowest file type listing the extension; 0 when none does.
  std::int32_t FindFileTypeFromExtension(const std::u16string& extension) const;
  std::u16string FindExtensionFromFileType(std::int32_t fileType) const;
  // Priority -1: the highest (the earliest of a tie); else the first of
  // exactly that priority.
  ModuleRef FindModuleByPriority(std::int32_t fileType, std::int32_t priority) const;
  // The highest priority strictly below `priority` (the earliest of a tie).
  ModuleRef FindNextModuleByPriority(std::int32_t fileType, std::int32_t priority) const;
  bool ImporterIsStill(std::int32_t fileType) const;
  bool ImporterIsAudioOnly(std::int32_t fileType) const;
  bool ImporterIsAudioVideo(std::int32_t fileType) const;
  bool ImporterCanWriteMetaData(std::int32_t fileType) const;
  bool ImporterIsSynthetic(std::int32_t fileType) const;
  // The modules for the path's extension, highest priority first; the list
  // of an extension is worked out once and kept.
  void GetPriorityOrderedModulesByFilePath(const std::u16string& path, std::vector<TypedModule>* modules);

 private:
  struct CrossReference {
    std::uint32_t importerID;
    std::uint32_t flags;
    ModuleRef module;
  };
  struct FileTypeRecord {
    std::vector<CrossReference> crossReferences;
    std::vector<std::u16string> extensions;
  };

  // The record of the type, or of the type with its bytes reversed.
  const FileTypeRecord* Find(std::int32_t fileType, bool orReversed) const;
  bool FirstFlag(std::int32_t fileType, std::uint32_t bit, bool orReversed) const;
  static bool ModuleClaimsExtension(IMediaModule& module, const std::u16string& extension);

  std::map<std::int32_t, FileTypeRecord> types_;
  std::map<std::u16string, std::multimap<std::int32_t, TypedModule>> extensionCache_;
};

}  // namespace QV
