#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Hookwell/PluginInterfaces.h"
#include "Importer/FileTypeServer.h"
#include "Importer/IMediaModule.h"
#include "Importer/ImporterObject.h"
#include "IngesthubExport.h"
#include "KWBFoundation/CriticalSection.h"

namespace QV {

// {BA1058CD-0007-44E4-BF1A-0EF51307B979}
inline constexpr com::GUID kImporterPluginModuleFactoryID{
    0xBA1058CD, 0x0007, 0x44E4, {0xBF, 0x1A, 0x0E, 0xF5, 0x13, 0x07, 0xB9, 0x79}};
inline constexpr char kImporterFactoryClassID[] = "ABBB22E3-1D4D-4c87-8BFF-3162577F0528";

class ImporterModule;

// The process-wide registry of importer modules: handed every plug-in the
// plug-in support library finds, it wraps those exporting xImportEntry in
// importer modules; it keeps the modules and the file-type tables and
// answers which modules open a path.
//
// One process-wide lock guards the module list and the tables; it is never
// held while a module talks to its plug-in.
class INGESTHUB_API ImporterFactory final : public IPluginModuleFactory {
 public:
  // The process-wide instance, one reference added.
  static KWB::InterfaceRef<ImporterFactory> Instance();
  static KWB::InterfaceRef<IPluginModuleFactory> Create();

  ImporterFactory();
  ~ImporterFactory() override;

  std::int32_t AddRef() override;
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

  // IPluginModuleFactory
  std::int32_t CreateModule(KWB::InterfaceRef<IPluginModule>* module,
                            const KWB::InterfaceRef<IPlugin>& plugin) override;
  std::int32_t CreateModuleIfSupported(KWB::InterfaceRef<IPluginModule>* module,
                                       const KWB::InterfaceRef<IPlugin>& plugin, std::intptr_t unused,
                                       std::int32_t* score) override;
  std::int32_t ModuleReady(const KWB::InterfaceRef<IPluginModule>& module) override;
  KWB::InterfaceRef<KWB::KWBUnknown> GetFactoryRef() override;

  // Registers the formats of a module that did not come through the plug-in
  // support library, and lists it.
  void AddImporterModule(const KWB::InterfaceRef<IMediaModule>& module);
  // The modules for a path's extension, highest priority first.
  void GetPriorityOrderedModulesByFilePath(const std::u16string& path,
                                           std::vector<FileTypeServer::TypedModule>* modules);
  void GetModulesForPath(std::vector<KWB::InterfaceRef<IMediaModule>>* modules, const std::u16string& path);
  void GetAllModules(std::vector<KWB::InterfaceRef<IMediaModule>>* modules);
  // The modules that synthesise media.
  void GetNoFileModules(std::vector<KWB::InterfaceRef<IMediaModule>>* modules);
  // The modules reading at least one still-image, audio-only, or audio and
  // video file type; each once, in registration order.
  void GetStillModules(std::vector<KWB::InterfaceRef<IMediaModule>>* modules);
  void GetAudioOnlyModules(std::vector<KWB::InterfaceRef<IMediaModule>>* modules);
  void GetAudioVideoModules(std::vector<KWB::InterfaceRef<IMediaModule>>* modules);
  // The file type as decimal text: the first listed module of that importer
  // id (in either byte order), else the type's highest-priority module.
  KWB::InterfaceRef<IMediaModule> GetModuleForFileType(const std::u16string& fileType);
  KWB::InterfaceRef<IMediaModule> FindImporterModule(std::int32_t fileType);
  std::u16string FindExtensionFromFileType(std::int32_t fileType);
  bool FileTypeIsStill(std::int32_t fileType);
  bool PathIsStill(const std::u16string& path);
  // The file type as decimal text: made by a module that synthesises media
  // (its importer id), or a synthetic type of the tables.
  bool FileTypeIsSynthetic(const std::u16string& fileType);
  bool CanWriteMetaData(std::int32_t fileType);
  // No importer object is pooled any more (for good).
  void DisablePooling();

  // The importer object of `path` through `module`, the file type read from
  // `instanceString`; 0x20070003 (cancelled) becomes 0xA0070068. Throws a
  // contract violation for a null module or an empty instance string.
  std::int32_t CreateImporter(const KWB::InterfaceRef<IMediaModule>& module,
                              const std::u16string& instanceString, const std::u16string& path,
                              const ImporterInterpretation& interpretation, YW::BinaryData& data,
                              ImporterOptions& options,
                              KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>* mediaInfo);
  // The same through the first module whose match name begins with
  // `moduleName` (0xA0070064 when none does).
  std::int32_t CreateImporterByName(const std::u16string& moduleName, const std::u16string& instanceString,
                                    const std::u16string& path, const ImporterInterpretation& interpretation,
                                    YW::BinaryData& data, ImporterOptions& options,
                                    KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>* mediaInfo);
  // The media information of `path`: the pooled object made with the same
  // settings and still-sequence reading when there is one, else a new one
  // from the modules of the path's extension, highest priority first (a
  // module that recognises the file but fails to read it ends the search).
  // One object is made at a time per path; the others wait and then find it
  // in the pool. `data`, `options` and `*outByte` are the caller's settings
  // and receive the object's; 0xA0070064 when no module reads the extension.
  std::int32_t CreateMediaInfo(const std::u16string& path, const ImporterInterpretation& interpretation,
                               bool numberedStills, std::uint8_t* outByte,
                               KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>* mediaInfo, YW::BinaryData& data,
                               ImporterOptions& options, bool noSetup);

  // Used by the modules while they initialise or restore themselves.
  void RegisterExtensionList(std::int32_t fileType, const std::u16string& filter);
  void AddCrossReference(std::int32_t fileType, std::uint32_t importerID, std::uint32_t flags,
                         const KWB::InterfaceRef<IMediaModule>& module);

 private:
  static KWB::CriticalSection& FactoryLock();
  std::int32_t CreateThroughModule(IMediaModule* module, const std::u16string& instanceString,
                                   const std::u16string& path, const ImporterInterpretation& interpretation,
                                   YW::BinaryData& data, ImporterOptions& options,
                                   KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>* mediaInfo);
  void Number(const KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>& mediaInfo);
  // Appends the modules with a format of a type `kind` says yes to.
  void GetModulesOfKind(std::vector<KWB::InterfaceRef<IMediaModule>>* modules,
                        bool (FileTypeServer::*kind)(std::int32_t) const, const char* scope);

  std::vector<KWB::InterfaceRef<IMediaModule>> modules_;
  FileTypeServer fileTypes_;
  std::atomic<std::int32_t> nextUniqueId_{0};
  bool poolDisabled_ = false;
};

}  // namespace QV
