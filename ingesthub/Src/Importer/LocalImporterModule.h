#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "Hookwell/PluginInterfaces.h"
#include "Importer/ImporterModule.h"
#include "IngesthubExport.h"
#include "KWBFoundation/CriticalSection.h"
#include "KWBFoundation/Exception.h"
#include "KWBFoundation/RegistryKey.h"
#include "QVFoundation/MediaAcceleratorDatabase.h"

namespace QV {

// {4F72B40B-B63D-419C-9728-FE16FBBEFB62}
inline constexpr com::GUID kIID_IImporterModulePrivate{
    0x4F72B40B, 0xB63D, 0x419C, {0x97, 0x28, 0xFE, 0x16, 0xFB, 0xBE, 0xFB, 0x62}};
// {81A222DE-3101-4FAD-93B1-3A56FDBEB76A}
inline constexpr com::GUID kIID_IPluginModuleAlternate{
    0x81A222DE, 0x3101, 0x4FAD, {0x93, 0xB1, 0x3A, 0x56, 0xFD, 0xBE, 0xB7, 0x6A}};

// A plug-in that cannot be loaded or carries no importer id.
class INGESTHUB_API ImporterPluginFailure : public KWB::Exception {
 public:
  const char* what() const noexcept override { return "QV::PluginEntry failed!"; }
};

// The module of a classic importer plug-in loaded in this process.
//
// Protocol: every call goes through CallImportModule. The first call loads
// the plug-in under the module lock (Init, the accelerator registration, the
// version probe); after that, calls reach the plug-in from any thread
// without a lock of the module's. A failed load leaves the module unloaded
// and the next call tries again. Each successful Init is answered by at most
// one Shutdown (the destructor's, or the failed version check's).
//
// Capability cache: SaveToPluginCache initialises the module from its
// plug-in and writes the capabilities into the plug-in's cache entry;
// LoadFromPluginCache restores them without loading the plug-in.
class INGESTHUB_API LocalImporterModule final : public IPluginModule,
                                                public IMediaAcceleratorCopy,
                                                public ImporterModule {
 public:
  // A new module (one reference). Its formats go to `sink` (not owned; it
  // must outlive the module's initialisation and cache load; may be null).
  static KWB::InterfaceRef<LocalImporterModule> Create(ImporterFormatSink* sink);

  std::int32_t AddRef() override;
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

  // IPluginModule
  std::u16string GetTypeName() override { return u"Importer"; }
  std::int32_t SaveToPluginCache(KWB::RegistryKey& key, std::uint8_t* cacheable) override;
  std::int32_t LoadFromPluginCache(KWB::RegistryKey& key) override;
  KWB::InterfaceRef<KWB::KWBUnknown> GetModuleRef() override;

  // IMediaModule: the plug-in's names.
  std::u16string GetMatchName() override { return plugin_ ? plugin_->GetMatchName() : std::u16string(); }
  std::u16string GetTitle() override { return plugin_ ? plugin_->GetTitle() : std::u16string(); }

  // IMediaAcceleratorCopy: the plug-in moves its accelerator files along.
  std::int32_t ReattachAccelerator(const std::u16string& oldPath, const std::u16string& newPath) override;

  // Takes the plug-in; tells it the importer id as its draw type. Throws
  // KWB::NullInterfaceException for an empty reference.
  void AttachPlugin(const KWB::InterfaceRef<IPlugin>& plugin);

  // The dispatcher of every call into the plug-in.
  std::int32_t CallImportModule(std::int32_t selector, std::intptr_t param1, std::intptr_t param2);
  std::int32_t CallStaticSelector(std::int32_t selector, std::intptr_t param1, std::intptr_t param2) override;
  std::int32_t CallInstanceSelector(std::vector<std::uint8_t>* resultBuffer, std::int32_t selector,
                                    std::intptr_t param1, std::intptr_t param2, com::GUID client) override;
  std::int32_t OpenFile(std::int32_t* fileRef, ImporterOpenRecord* record) override;
  std::int32_t GetFileInfo(ImporterFileAccessRecord* access, void* infoRecord) override;
  // A classic plug-in opens through OpenFile: nothing to do here.
  std::int32_t OpenThroughModule(const std::array<std::intptr_t, 5>&) override { return 0; }
  bool GetSupportsVersion7() override;
  bool GetSupportsVersion8() override;

  // Loads the plug-in, reads its importer id and sends Init: the Init
  // result, or 0xA0070077 for a plug-in that speaks neither protocol
  // version. Throws ImporterPluginFailure.
  std::int32_t InitFromPlugin();
  // The format at `index`: 0 (a `format` of file type 0 is no format), 301
  // past the last one, or the plug-in's result.
  std::int32_t ReadFormat(std::int32_t index, FileDesc* format);

  bool InitializationFailed() const { return initFailed_; }
  // The extension of the plug-in's accelerator files; empty when it keeps none.
  std::u16string GetAcceleratorExtension() const;
  std::u16string GetFullPath();

  // The one standard-parameter record every classic plug-in call receives.
  static const ImporterStdParms& StdParms();

  // The most formats the host reads of one plug-in, and the most
  // description chunks of 1,024 bytes it restores.
  static constexpr std::int32_t kMaxFormats = 256;
  static constexpr std::uint32_t kMaxDescriptionChunks = 1024;
  static constexpr std::size_t kDescriptionChunkBytes = 1024;

 private:
  explicit LocalImporterModule(ImporterFormatSink* sink);
  ~LocalImporterModule() override;

  std::int32_t CallEntryFiltered(std::int32_t selector, std::intptr_t param1, std::intptr_t param2,
                                 const std::u16string& pluginName);
  void RegisterAcceleratorHandler();
  void AddFormat(FileDesc format);
  // A cache write; nothing is written by a headless run of the editor.
  static bool WritesSkipped();

  ImporterFormatSink* const sink_;
  std::atomic<std::int32_t> references_{1};
  xImportEntryFunc entry_ = nullptr;
  KWB::InterfaceRef<IPlugin> plugin_;
  bool cacheable_ = false;
  bool initFailed_ = false;
  KWB::CriticalSection moduleLock_;
  std::atomic<std::int32_t> loaded_{0};
  // Set by the Shutdown that answers the current load's Init.
  std::atomic<bool> shutDown_{false};
  std::vector<char16_t> accelerator_;
};

}  // namespace QV
