#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Hookwell/PluginInterfaces.h"
#include "IngesthubExport.h"
#include "KWBFoundation/CriticalSection.h"
#include "KWBFoundation/InterfaceRef.h"
#include "MediaImporterSDK.h"
#include "com/Guid.h"
#include "yulcore/Guid.h"

namespace ingesthub {

// {FAC1000C-50E5-4776-B643-E8C75D6445B8}
inline constexpr com::GUID kIID_MediaImporterModule{
    0xFAC1000C, 0x50E5, 0x4776, {0xB6, 0x43, 0xE8, 0xC7, 0x5D, 0x64, 0x45, 0xB8}};
// {9EF6153A-444F-4CCE-A1CF-7607DE4CC93C}: the factory's id with the plug-in
// support library.
inline constexpr com::GUID kMediaImporterPluginModuleFactoryID{
    0x9EF6153A, 0x444F, 0x4CCE, {0xA1, 0xCF, 0x76, 0x07, 0xDE, 0x4C, 0xC9, 0x3C}};

// A media-importer plug-in's result as a media-layer code: 0 → 0, −2 out of
// memory, −3 unsupported, −4 not implemented, −5 cancelled, every other
// value a plain failure (0xA00F0001).
INGESTHUB_API std::int32_t MediaImporterResultToKWBResult(std::int32_t result);

// Result codes of the second interface's objects.
inline constexpr std::int32_t kMediaImporter_Failed = static_cast<std::int32_t>(0xA00F0001u);
inline constexpr std::int32_t kMediaImporter_Cancelled = static_cast<std::int32_t>(0xA00704B1u);
inline constexpr std::int32_t kMediaImporter_Busy = static_cast<std::int32_t>(0xA00704B2u);
inline constexpr std::int32_t kMediaImporter_NeverOpened = static_cast<std::int32_t>(0xA00704B3u);

// The text services for handles in the packed records: handles are taken by
// value, as a field of a packed record may sit at any address.
INGESTHUB_API bool FindSDKText(CvSDKString handle, std::string* text);
INGESTHUB_API bool FindAndFreeSDKText(CvSDKString handle, std::string* text);
INGESTHUB_API bool FreeSDKText(CvSDKString handle);

// (extension pattern, description) pairs, UTF-8.
using MediaImporterFileTypes = std::vector<std::pair<std::string, std::string>>;

// The plug-in's file-type list: tokens between ";" (a run of separators
// after a token counts as one) read in pairs, an odd last token ignored. An
// empty text, or one that begins with ";", is the one pair ("*", the
// localised "All Files").
INGESTHUB_API MediaImporterFileTypes ParseMediaImporterFileTypes(std::string_view text);

// One media-importer plug-in. Every call into the plug-in goes through
// CallEntry: the first call (any selector but Shutdown) loads the plug-in
// under the module lock and sends Init; a failed load leaves the module
// unloaded and the next call tries again. Calls after that run unlocked,
// from any thread, through the stress tester and Hookwell's fault guard.
class INGESTHUB_API MediaImporterModule final : public QV::IPluginModule {
 public:
  // A new, unloaded module (one reference).
  static KWB::InterfaceRef<MediaImporterModule> Create();

  std::int32_t AddRef() override;
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

  // IPluginModule
  std::u16string GetTypeName() override { return u"MediaImporter"; }
  // Writes nothing under the key: loads the plug-in (0 and not cacheable)
  // or answers the load's failure. A loaded module answers 0xA00F0001.
  std::int32_t SaveToPluginCache(KWB::RegistryKey& key, std::uint8_t* cacheable) override;
  // Nothing is restored from the cache: always −1.
  std::int32_t LoadFromPluginCache(KWB::RegistryKey&) override { return -1; }
  KWB::InterfaceRef<KWB::KWBUnknown> GetModuleRef() override;

  // Takes the plug-in interface of `plugin` (empty when it has none).
  void SetPlugin(const KWB::InterfaceRef<KWB::KWBUnknown>& plugin);

  // Valid once loaded.
  const MediaImporterFileTypes& GetFileTypes() const { return fileTypes_; }
  std::int32_t GetPriority() const { return priority_; }
  bool IsLoaded() const { return loaded_.load(std::memory_order_acquire) != 0; }
  // The plug-in's names; NullInterfaceException without a plug-in.
  std::u16string GetMatchName();
  std::u16string GetTitle();

  // The dispatcher (mapped result). Shutdown of a module never loaded
  // answers 0 without loading it; Init of a loaded one 0xA00F0001.
  std::int32_t CallEntry(std::int32_t selector, void* param1, std::intptr_t param2);

  // The record every call of this module receives.
  const MediaImporterStdParms& StdParms() const { return hostRecord_; }

 private:
  MediaImporterModule();
  ~MediaImporterModule() override;

  std::int32_t Load();
  std::int32_t GuardedCall(std::int32_t selector, void* param1, std::intptr_t param2);

  std::atomic<std::int32_t> references_{1};
  std::atomic<xMediaImporterEntryFunc> entry_{nullptr};
  KWB::InterfaceRef<QV::IPlugin> plugin_;
  std::atomic<std::int32_t> loaded_{0};
  std::string fileTypeList_;
  MediaImporterFileTypes fileTypes_;
  std::int32_t priority_ = 0;
  MediaImporterStdParms hostRecord_{};
  KWB::CriticalSection moduleLock_;
};

// Modules of one extension, lowest priority first (compared unsigned); one
// module per priority.
struct MediaImporterModuleByPriority {
  bool operator()(const KWB::InterfaceRef<MediaImporterModule>& a,
                  const KWB::InterfaceRef<MediaImporterModule>& b) const {
    return static_cast<std::uint32_t>(a->GetPriority()) < static_cast<std::uint32_t>(b->GetPriority());
  }
};
using MediaImporterModuleSet =
    std::set<KWB::InterfaceRef<MediaImporterModule>, MediaImporterModuleByPriority>;

// The process-wide factory of media-importer modules: the plug-in support
// library offers it every plug-in; a plug-in exporting xMediaImporterEntry
// becomes a module (score 2). Ready modules are listed in order and by their
// upper-cased extension patterns. One counted instance in static storage: the
// last release destroys it, and the next Instance builds a new, empty one.
class INGESTHUB_API MediaImporterFactory final : public QV::IPluginModuleFactory {
 public:
  static KWB::InterfaceRef<MediaImporterFactory> Instance();

  MediaImporterFactory() = default;
  ~MediaImporterFactory() override;

  std::int32_t AddRef() override;
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

  std::int32_t CreateModule(KWB::InterfaceRef<QV::IPluginModule>* module,
                            const KWB::InterfaceRef<QV::IPlugin>& plugin) override;
  // NullInterfaceException for an empty plug-in.
  std::int32_t CreateModuleIfSupported(KWB::InterfaceRef<QV::IPluginModule>* module,
                                       const KWB::InterfaceRef<QV::IPlugin>& plugin, std::intptr_t unused,
                                       std::int32_t* score) override;
  std::int32_t ModuleReady(const KWB::InterfaceRef<QV::IPluginModule>& module) override;
  KWB::InterfaceRef<KWB::KWBUnknown> GetFactoryRef() override;

  // The modules registered for `extension` (matched upper-cased, no
  // wildcards: "*" matches only "*").
  void GetFileTypesForExtension(const std::string& extension, MediaImporterModuleSet& modules);
  void GetModules(std::vector<KWB::InterfaceRef<MediaImporterModule>>& modules);

  // Hands each ready module on to the classic importer factory (as a module
  // of its own kind). Set by the library's start; empty: nothing is handed on.
  using ReadyHandler = std::function<void(const KWB::InterfaceRef<MediaImporterModule>&)>;
  void SetReadyHandler(ReadyHandler handler);

 private:
  KWB::CriticalSection lock_;
  std::vector<KWB::InterfaceRef<MediaImporterModule>> modules_;
  std::multimap<std::string, KWB::InterfaceRef<MediaImporterModule>> byExtension_;
  ReadyHandler readyHandler_;
};

// Callbacks clients register for media notifications; kept until the
// library unloads (duplicates too). Nothing calls them yet.
using MediaNotificationCallback = std::function<void(const yulcore::utility::Guid& id, std::int32_t result,
                                                     KWB::InterfaceRef<KWB::KWBUnknown>)>;
INGESTHUB_API void RegisterForNotification(const yulcore::utility::Guid& clientId,
                                           const MediaNotificationCallback& callback);
// Test hook: how many callbacks are registered.
INGESTHUB_API std::size_t RegisteredNotificationCount();

}  // namespace ingesthub
