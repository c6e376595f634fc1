/*
 * Loads media-importer plug-ins, sends calls into them through one guarded entry point and keeps
 * the ready ones for look-up by extension. The factory makes a module for a plug-in that exports
 * the entry function, without running it. The first CallEntry other than Shutdown loads the code,
 * sends Init and reads the file types and priority. ModuleReady then files the module under those
 * types, so loading has to come first. The module lock guards loading only, while the factory and
 * the notification registry have locks of their own.
 */
#include "Importer/MediaImporterModule.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "Hookwell/PluginGuard.h"
#include "Sprigwell/SDKString.h"
#include "Sprigwell/SprigwellSupport.h"
#include "Utilities/CountedSingleton.h"
#include "base/FaultGuard.h"
#include "yulcore/Localizer.h"
#include "yulcore/StringUtils.h"
#include "yulcore/Utf16.h"

namespace ingesthub {

namespace {

using Singleton = CountedSingleton<MediaImporterFactory>;

const CvBasicSuite* BasicSuite() { return QV::SprigwellSupport::GetBasicSuite(); }

const std::string& AllFilesText() {
  // Localized once, on first use, so a later change of language does not show here.
  static const std::string text =
      yulcore::ToUTF8(yulcore::config::Localize("$$$/Corebay/Velmire/ingesthub/Name=All Files"));
  return text;
}

std::string UpperCased(const std::string& utf8) {
  // Patterns are stored and looked up through this same folding, so "mov" finds a plug-in that
  // listed "MOV".
  return yulcore::ToUTF8(yulcore::utility::ToUpperCase(yulcore::ToUTF16(utf8)));
}

// Packs the arguments of one call, because the guard passes a single context pointer. It lives on
// GuardedCall's stack and is valid only during that call.
struct EntryCall {
  xMediaImporterEntryFunc entry;
  std::int32_t selector;
  MediaImporterStdParms* parms;
  void* param1;
  std::intptr_t param2;
};

std::int32_t RunEntry(void* context) {
  const auto* call = static_cast<const EntryCall*>(context);
  return call->entry(call->selector, call->parms, reinterpret_cast<std::intptr_t>(call->param1),
                     call->param2);
}

// The title is fetched before the guarded call, so the filter need not ask the plug-in for it
// while handling a fault.
struct FilterQuestion {
  std::u16string title;
};

int AskFilter(std::uint32_t code, void* context) {
  return QV::FilterWin32ExceptionThrownWhileCallingPlugin(code, u"MediaImporter",
                                                          static_cast<FilterQuestion*>(context)->title);
}

struct GuidLess {
  bool operator()(const yulcore::utility::Guid& a, const yulcore::utility::Guid& b) const {
    // Compares raw bytes, so the order has no numeric meaning. The map needs only that it is
    // consistent.
    return std::memcmp(&a.Value(), &b.Value(), sizeof(com::GUID)) < 0;
  }
};

struct NotificationRegistry {
  KWB::CriticalSection lock;
  std::multimap<yulcore::utility::Guid, MediaNotificationCallback, GuidLess> callbacks;
};

NotificationRegistry& Notifications() {
  static NotificationRegistry* registry = new NotificationRegistry;  // lives until the library unloads
  return *registry;
}

}  // namespace

// The failures written in hexadecimal have the top bit set, so they are negative and fit callers
// that test the sign. Codes without a case of their own become kMediaImporter_Failed.
std::int32_t MediaImporterResultToKWBResult(std::int32_t result) {
  switch (result) {
    case kMediaImporterResult_Success:
      return 0;
    case kMediaImporterResult_OutOfMemory:
      return static_cast<std::int32_t>(0xA00F0006u);
    case kMediaImporterResult_Unsupported:
      return static_cast<std::int32_t>(0xA00704B0u);
    case kMediaImporterResult_NotImplemented:
      return static_cast<std::int32_t>(0xA0070077u);
    case kMediaImporterResult_Cancelled:
      return kMediaImporter_Cancelled;
    default:
      return kMediaImporter_Failed;
  }
}

bool FindSDKText(CvSDKString handle, std::string* text) { return QV::SDKString::Find(handle, text); }
bool FindAndFreeSDKText(CvSDKString handle, std::string* text) {
  return QV::SDKString::FindAndDeallocate(handle, text);
}
bool FreeSDKText(CvSDKString handle) { return QV::SDKString::Deallocate(handle); }

MediaImporterFileTypes ParseMediaImporterFileTypes(std::string_view text) {
  MediaImporterFileTypes types;
  // A list without a first pattern stands for all files.
  if (text.empty() || text.front() == ';') {
    types.emplace_back("*", AllFilesText());
    return types;
  }
  std::vector<std::string> tokens;
  std::size_t at = 0;
  while (at < text.size()) {
    // For the last token find gives npos, which min cuts back to the end of the text.
    const std::size_t end = std::min(text.find(';', at), text.size());
    tokens.emplace_back(text.substr(at, end - at));
    // A run of semicolons counts as one separator, so "mov;Movie;;mp4;MPEG-4" gives four tokens
    // and no empty one.
    at = end;
    while (at < text.size() && text[at] == ';') ++at;
  }
  // Tokens go in twos, pattern then description, and an odd last one is dropped: "mov;Movie;avi"
  // gives only (mov, Movie).
  for (std::size_t i = 0; i + 1 < tokens.size(); i += 2) types.emplace_back(tokens[i], tokens[i + 1]);
  return types;
}

// ---------------------------------------------------------------------------
// MediaImporterModule

KWB::InterfaceRef<MediaImporterModule> MediaImporterModule::Create() {
  return KWB::InterfaceRef<MediaImporterModule>::Adopt(new MediaImporterModule());
}

MediaImporterModule::MediaImporterModule() {
  // GuardedCall passes the address of this record with every call, so it must be filled before the
  // first one and stay in place while the module lives.
  hostRecord_.interfaceVersion = 1;
  hostRecord_.reserved = 0;
  hostRecord_.getBasicSuite = &BasicSuite;
}

// The call runs in the destructor's body, while plugin_ and hostRecord_ still exist. CallEntry
// ignores Shutdown for a module that never loaded.
MediaImporterModule::~MediaImporterModule() { CallEntry(kMediaImporterSelector_Shutdown, nullptr, 0); }

std::int32_t MediaImporterModule::AddRef() { return ++references_; }

std::int32_t MediaImporterModule::Release() {
  const std::int32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

std::int32_t MediaImporterModule::QueryInterface(const com::GUID& iid, void** object) {
  // All three ids give the IPluginModule pointer, so whoever asks for kIID_MediaImporterModule
  // must cast back through IPluginModule, as ModuleReady does.
  if (iid == QV::kIID_IPluginModule || iid == kIID_MediaImporterModule || iid == KWB::kIID_KWBUnknown) {
    AddRef();
    *object = static_cast<QV::IPluginModule*>(this);
    return 0;
  }
  *object = nullptr;
  return KWB::kResult_NoInterface;
}

KWB::InterfaceRef<KWB::KWBUnknown> MediaImporterModule::GetModuleRef() {
  return KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<QV::IPluginModule*>(this));
}

void MediaImporterModule::SetPlugin(const KWB::InterfaceRef<KWB::KWBUnknown>& plugin) {
  // QueryInterface returns a counted reference, hence Adopt. A null or unsuitable object leaves
  // plugin_ empty, and Load then fails.
  void* found = nullptr;
  if (plugin && plugin->QueryInterface(QV::kIID_IPlugin, &found) != 0) found = nullptr;
  plugin_ = KWB::InterfaceRef<QV::IPlugin>::Adopt(static_cast<QV::IPlugin*>(found));
}

std::u16string MediaImporterModule::GetMatchName() { return plugin_->GetMatchName(); }

std::u16string MediaImporterModule::GetTitle() { return plugin_->GetTitle(); }

std::int32_t MediaImporterModule::SaveToPluginCache(KWB::RegistryKey&, std::uint8_t* cacheable) {
  // Load fills an init record of its own, so this one only serves as the argument. On success the
  // flag is cleared and nothing is written to the key. A module already loaded answers Init with a
  // failure, which leaves the flag as the caller set it.
  std::uint8_t scratch[sizeof(MediaImporterInitRecord)] = {};
  const std::int32_t result = CallEntry(kMediaImporterSelector_Init, scratch, 0);
  if (result >= 0) *cacheable = 0;
  return result;
}

std::int32_t MediaImporterModule::GuardedCall(std::int32_t selector, void* param1, std::intptr_t param2) {
  EntryCall call{entry_.load(), selector, &hostRecord_, param1, param2};
  FilterQuestion question{plugin_ ? plugin_->GetTitle() : std::u16string()};
  // The result is still in the plug-in's own codes, including the fallback given to the guard.
  // Load and CallEntry translate it.
  return base::FaultGuard::Call(RunEntry, &call, AskFilter, &question, kMediaImporterResult_Failed);
}

// Under the module lock, on a module not loaded yet.
std::int32_t MediaImporterModule::Load() {
  if (!plugin_) return kMediaImporter_Failed;
  std::shared_ptr<KWB::Module> code = plugin_->Load();
  if (!code) return kMediaImporter_Failed;
  auto entry = reinterpret_cast<xMediaImporterEntryFunc>(plugin_->GetEntryPoint(u"xMediaImporterEntry"));
  if (entry == nullptr) return kMediaImporter_Failed;
  // Stored before Init because GuardedCall reads entry_. If Init fails, loaded_ stays 0 and the
  // next call loads again.
  entry_.store(entry);
  MediaImporterInitRecord init{};
  const std::int32_t result = GuardedCall(kMediaImporterSelector_Init, &init, 0);
  if (result != 0) return MediaImporterResultToKWBResult(result);
  // An empty text is passed on as it is, and the parser turns it into the all-files entry.
  std::string text;
  FindAndFreeSDKText(init.fileTypes, &text);
  fileTypeList_ = text;
  fileTypes_ = ParseMediaImporterFileTypes(fileTypeList_);
  priority_ = init.priority;
  // Published last. The release pairs with the acquire in CallEntry, so a thread that sees 1 also
  // sees the entry, file types and priority without taking the lock.
  loaded_.exchange(1, std::memory_order_acq_rel);
  return 0;
}

std::int32_t MediaImporterModule::CallEntry(std::int32_t selector, void* param1, std::intptr_t param2) {
  // The first test spares loaded modules the lock. The second, made under the lock, keeps two
  // threads that both saw 0 from loading twice.
  if (loaded_.load(std::memory_order_acquire) == 0) {
    KWB::CriticalSection::Lock hold(moduleLock_, "MediaImporterModule load");
    if (loaded_.load(std::memory_order_relaxed) == 0) {
      // A module that was never loaded is not loaded to be shut down.
      if (selector == kMediaImporterSelector_Shutdown) return 0;
      const std::int32_t loaded = Load();
      // Load has already sent Init, so an Init request ends here. Other selectors go on to the
      // plug-in once loading succeeds.
      if (loaded != 0 || selector == kMediaImporterSelector_Init) return loaded;
    }
  }
  // Init reaches this point only on a loaded module, where a second one is refused.
  if (selector == kMediaImporterSelector_Init) return kMediaImporter_Failed;
  const std::int32_t stressed = QV::ModuleStressTester::DoStressTest(selector, 0, 0);
  // A non-zero answer from the stress tester replaces the call: the plug-in is not entered and the
  // code goes back untranslated.
  if (stressed != 0) return stressed;
  return MediaImporterResultToKWBResult(GuardedCall(selector, param1, param2));
}

// ---------------------------------------------------------------------------
// MediaImporterFactory

KWB::InterfaceRef<MediaImporterFactory> MediaImporterFactory::Instance() {
  return KWB::InterfaceRef<MediaImporterFactory>::Adopt(Singleton::Instance());
}

MediaImporterFactory::~MediaImporterFactory() {
  // The map and the list both hold references. Where the list's are the last ones, clearing it
  // destroys the modules, and each loaded one then gets its Shutdown.
  byExtension_.clear();
  modules_.clear();
}

std::int32_t MediaImporterFactory::AddRef() { return Singleton::AddRef(); }
std::int32_t MediaImporterFactory::Release() { return Singleton::Release(); }

std::int32_t MediaImporterFactory::QueryInterface(const com::GUID& iid, void** object) {
  if (iid == QV::kIID_IPluginModuleFactory || iid == kMediaImporterPluginModuleFactoryID ||
      iid == KWB::kIID_KWBUnknown) {
    AddRef();
    *object = static_cast<QV::IPluginModuleFactory*>(this);
    return 0;
  }
  *object = nullptr;
  return KWB::kResult_NoInterface;
}

std::int32_t MediaImporterFactory::CreateModule(KWB::InterfaceRef<QV::IPluginModule>* module,
                                                const KWB::InterfaceRef<QV::IPlugin>& plugin) {
  module->Reset();
  KWB::InterfaceRef<MediaImporterModule> made = MediaImporterModule::Create();
  made->SetPlugin(KWB::InterfaceRef<KWB::KWBUnknown>(plugin.Get()));
  *module = KWB::InterfaceRef<QV::IPluginModule>(made.Get());
  return 0;
}

std::int32_t MediaImporterFactory::CreateModuleIfSupported(KWB::InterfaceRef<QV::IPluginModule>* module,
                                                           const KWB::InterfaceRef<QV::IPlugin>& plugin,
                                                           std::intptr_t, std::int32_t* score) {
  *score = 0;
  // The exported entry point alone decides. Lack of support is no error: the result is 0 with an
  // empty module and a score of 0, against 2 for a match.
  if (plugin->GetEntryPoint(u"xMediaImporterEntry") == nullptr) {
    module->Reset();
    return 0;
  }
  const std::int32_t result = CreateModule(module, plugin);
  *score = 2;
  return result;
}

std::int32_t MediaImporterFactory::ModuleReady(const KWB::InterfaceRef<QV::IPluginModule>& module) {
  if (!module) return 0;
  void* found = nullptr;
  // Modules of other kinds are passed over with 0, not reported as failures.
  if (module->QueryInterface(kIID_MediaImporterModule, &found) != 0 || found == nullptr) return 0;
  // The cast goes back through IPluginModule, the type QueryInterface stored, and Adopt takes over
  // the reference it added.
  auto ready = KWB::InterfaceRef<MediaImporterModule>::Adopt(
      static_cast<MediaImporterModule*>(static_cast<QV::IPluginModule*>(found)));
  ReadyHandler handler;
  {
    KWB::CriticalSection::Lock hold(lock_, "MediaImporterFactory::ModuleReady");
    modules_.push_back(ready);
    // One entry is made per pattern, so a module listing "mov" and "qt" is found under both MOV
    // and QT.
    for (const auto& [pattern, description] : ready->GetFileTypes())
      byExtension_.emplace(UpperCased(pattern), ready);
    // The handler is copied under the lock but called after its release, so it can call the
    // factory back or run long without holding up others.
    handler = readyHandler_;
  }
  if (handler) handler(ready);
  return 0;
}

KWB::InterfaceRef<KWB::KWBUnknown> MediaImporterFactory::GetFactoryRef() {
  return KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<QV::IPluginModuleFactory*>(this));
}

void MediaImporterFactory::GetFileTypesForExtension(const std::string& extension,
                                                    MediaImporterModuleSet& modules) {
  KWB::CriticalSection::Lock hold(lock_, "MediaImporterFactory::GetFileTypesForExtension");
  modules.clear();
  // Only the exact folded key matches: a module listed under "*" is found by asking for "*", not
  // for "mov".
  const auto [first, last] = byExtension_.equal_range(UpperCased(extension));
  for (auto it = first; it != last; ++it) modules.insert(it->second);
}

void MediaImporterFactory::GetModules(std::vector<KWB::InterfaceRef<MediaImporterModule>>& modules) {
  KWB::CriticalSection::Lock hold(lock_, "MediaImporterFactory::GetModules");
  // The copy holds references of its own, so the caller can use the modules after the lock is
  // released.
  modules = modules_;
}

void MediaImporterFactory::SetReadyHandler(ReadyHandler handler) {
  // Replaces the earlier handler. Modules that became ready before this are not announced to the
  // new one, and an empty handler turns the calls off.
  KWB::CriticalSection::Lock hold(lock_, "MediaImporterFactory::SetReadyHandler");
  readyHandler_ = std::move(handler);
}

// ---------------------------------------------------------------------------

void RegisterForNotification(const yulcore::utility::Guid& clientId,
                             const MediaNotificationCallback& callback) {
  NotificationRegistry& registry = Notifications();
  KWB::CriticalSection::Lock hold(registry.lock, "RegisterForNotification");
  // Registering a client again adds a second entry and does not replace the first.
  registry.callbacks.emplace(clientId, callback);
}

std::size_t RegisteredNotificationCount() {
  NotificationRegistry& registry = Notifications();
  KWB::CriticalSection::Lock hold(registry.lock, "RegisteredNotificationCount");
  // Counts callbacks, not clients: one client with two and another with one give 3.
  return registry.callbacks.size();
}

}  // namespace ingesthub
