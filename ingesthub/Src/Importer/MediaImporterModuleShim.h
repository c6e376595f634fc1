#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Importer/IMediaModule.h"
#include "Importer/MediaImporterModule.h"
#include "IngesthubExport.h"
#include "KWBFoundation/InterfaceRef.h"
#include "com/Guid.h"

namespace QV {

// {FE6CDF35-B11A-442A-8FF8-4647CD7EA5A1}: the id media information and
// modules of media-importer plug-ins answer as their implementation.
inline constexpr com::GUID kIID_MediaImporterImplementation{
    0xFE6CDF35, 0xB11A, 0x442A, {0x8F, 0xF8, 0x46, 0x47, 0xCD, 0x7E, 0xA5, 0xA1}};

// Longest a document or clip open of a media-importer plug-in is waited for
// before the open counts as failed, on the process clock.
inline constexpr std::int64_t kMediaImporterOpenTimeoutMs = 10000;

// A media-importer plug-in's module as the classic importer host sees it: its
// file types become classic file types, and CreateMediaInfo opens the file's
// first clip through the object model and hands out its media information.
class INGESTHUB_API MediaImporterModuleShim final : public IMediaModule {
 public:
  // A new shim bound to no module (one reference).
  static KWB::InterfaceRef<MediaImporterModuleShim> Create();
  void SetModule(const KWB::InterfaceRef<ingesthub::MediaImporterModule>& module) { module_ = module; }

  // Whether a shim of `module` would take files of every extension: one of
  // its patterns is "*" (a plug-in without a file-type list has only that).
  static bool ClaimsEveryFile(const ingesthub::MediaImporterModule& module);

  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

  std::u16string GetMatchName() override { return Module().GetMatchName(); }
  std::u16string GetTitle() override { return Module().GetTitle(); }
  // One format per (pattern, description) pair, each with a new file type
  // (a process-wide count with the upper 16 bits set), flags 12.
  void GetSupportedFileTypes(std::vector<FileDesc>* formats) override;
  std::vector<std::u16string> GetSupportedInstanceStrings() override { return {}; }
  std::int32_t GetPriority() override { return Module().GetPriority(); }
  bool CheckPriority(std::int32_t priority) override { return priority == Module().GetPriority(); }
  std::uint32_t GetImporterID() override { return importerID_; }
  bool HasSetup() override { return false; }
  bool CanValidatePrefs() override { return false; }
  bool NoFile() override { return false; }
  // Opens the document of `path` and its first clip, each wait at most
  // kMediaImporterOpenTimeoutMs (0xA00F0001 after it); every call has its
  // own event and result, so a completion only ever wakes its own call.
  std::int32_t CreateMediaInfo(KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>* mediaInfo,
                               const std::u16string& path, std::int32_t fileType, YW::BinaryData& data,
                               ImporterOptions& options, const ImporterInterpretation& interpretation,
                               bool numberedStills, std::uint8_t* outByte, bool noSetup,
                               bool alwaysReadFile) override;

 private:
  MediaImporterModuleShim();
  ~MediaImporterModuleShim() override = default;
  // NullInterfaceException without a module.
  ingesthub::MediaImporterModule& Module();

  std::atomic<std::int32_t> references_{1};
  KWB::InterfaceRef<ingesthub::MediaImporterModule> module_;
  const std::uint32_t importerID_;
};

// Hands a ready media-importer module to the classic importer factory
// behind a new shim. A module with a "*" pattern is left out: its shim would
// be offered every file of every extension. True when it was handed on.
INGESTHUB_API bool AddMediaImporterModuleToImporterFactory(
    const KWB::InterfaceRef<ingesthub::MediaImporterModule>& module);

}  // namespace QV
