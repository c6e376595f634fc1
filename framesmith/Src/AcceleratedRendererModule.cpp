/*
 * Loads renderer plug-ins and lists the ones that start, highest priority first. The factory makes
 * a module for a plug-in that has the renderer entry; the module starts the plug-in, takes its id,
 * name and priority, and from then on passes calls to it through CallEntry. ModuleReady puts the
 * module in the list, which other code reads as a snapshot or searches by id. A started plug-in is
 * shut down when the last reference to its module goes. The id of the current renderer is kept
 * separately, under a lock of its own.
 */
#include "framesmith/Inc/AcceleratedRendererModule.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "Hookwell/CallbackInstanceID.h"
#include "Hookwell/Hookwell.h"
#include "Hookwell/PluginGuard.h"
#include "Hookwell/PluginInterfaces.h"
#include "Hookwell/PluginSuites.h"
#include "base/FaultGuard.h"
#include "framesmith/Inc/RenderSDK.h"

namespace QV {
namespace {

// The module list: replaced whole under its lock, so a reader's snapshot
// never changes.
std::mutex& ModulesLock() {
  static std::mutex lock;
  return lock;
}
std::shared_ptr<const AcceleratedRendererModuleList>& ModulesSlot() {
  // Never deleted, so static destruction at process exit does not release modules and call into
  // their plug-ins. It starts as an empty list, not null, which lets readers dereference a
  // snapshot without a test.
  static auto* slot = new std::shared_ptr<const AcceleratedRendererModuleList>(
      std::make_shared<AcceleratedRendererModuleList>());
  return *slot;
}

void AddToModules(KWB::InterfaceRef<IAcceleratedRendererModule> module) {
  std::lock_guard lock(ModulesLock());
  auto next = std::make_shared<AcceleratedRendererModuleList>(*ModulesSlot());
  next->push_back(std::move(module));
  // Higher priorities come first, and the stable sort keeps the order of arrival among equals: a
  // second module of priority 2 added to a list of 2 and 1 lands between them.
  std::stable_sort(next->begin(), next->end(),
                   [](const auto& a, const auto& b) { return a->GetPriority() > b->GetPriority(); });
  ModulesSlot() = std::move(next);
}

void ClearModuleList() {
  std::shared_ptr<const AcceleratedRendererModuleList> old;
  {
    std::lock_guard lock(ModulesLock());
    // An empty list takes the old one's place, never null. A reader still holding the old snapshot
    // puts off the release of its modules until it lets go.
    old = std::exchange(ModulesSlot(), std::make_shared<AcceleratedRendererModuleList>());
  }
  // The modules go (and shut their plug-ins down) outside the lock.
}

// The id text of the information record, read within its field: exactly 36
// characters before a terminator inside the 37 bytes.
std::optional<com::GUID> ParseModuleID(const RendererModuleInfo& info) {
  // The field comes from the plug-in and may lack a terminator, so the search is bounded by the
  // field's size and a field without one is refused.
  const void* end = std::memchr(info.id, 0, sizeof info.id);
  if (end == nullptr) return std::nullopt;
  const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(end) - info.id);
  // 36 characters are the unbraced form, 32 hex digits and four hyphens. The braced form has 38
  // and could not fit the field.
  if (length != 36) return std::nullopt;
  return com::GUID::FromString(std::string_view(info.id, length));
}

// The display name, read within its 256 units.
std::u16string ModuleName(const RendererModuleInfo& info) {
  // A name that fills the field without a terminator is taken whole, at 256 units.
  std::size_t length = 0;
  while (length < CV_RENDERER_NAME_UNITS && info.name[length] != 0) ++length;
  return std::u16string(info.name, length);
}

class AcceleratedRendererModule;

// What the callback-instance map holds for a module: it names the module
// while the module lives, without keeping it alive.
class ModuleHandle final : public KWB::KWBUnknown {
 public:
  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override {
    const std::int32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;
  // Called by the module's destructor. It takes the lock QueryInterface holds while it touches the
  // module, so a query sees either memory that still exists or null.
  void Clear() {
    std::lock_guard lock(mutex_);
    module_ = nullptr;
  }
  explicit ModuleHandle(AcceleratedRendererModule* module) : module_(module) {}

 private:
  std::atomic<std::int32_t> references_{0};
  std::mutex mutex_;
  // Not counted: the map's entry is removed only in the module's destructor, so a counted pointer
  // here would keep that destructor from ever running.
  AcceleratedRendererModule* module_;
};

// One plug-in with what has to survive between calls to it: entry point, ids and private data.
// Both interfaces share one reference count.
class AcceleratedRendererModule final : public IAcceleratedRendererModule, public IPluginModule {
 public:
  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override {
    const std::int32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  // Adds a reference unless the last one is gone already.
  bool TryAddRef() {
    std::int32_t count = references_.load();
    // A failed exchange writes the current count back, so the loop goes on from a fresh value and
    // stops at 0. A plain AddRef could raise 0 to 1 while the object is already being deleted.
    while (count > 0)
      if (references_.compare_exchange_weak(count, count + 1)) return true;
    return false;
  }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (object == nullptr) return KWB::kResult_NoInterface;
    void* face = nullptr;
    if (iid == kIID_IAcceleratedRendererModule || iid == kIID_AcceleratedRendererModuleAlias ||
        iid == KWB::kIID_KWBUnknown) {
      // KWBUnknown is answered with this face, the same cast GetModuleRef uses, so the object has
      // one identity pointer whichever way it is asked.
      face = static_cast<IAcceleratedRendererModule*>(this);
    } else if (iid == kIID_IPluginModule) {
      face = static_cast<IPluginModule*>(this);
    }
    *object = face;
    if (face == nullptr) return KWB::kResult_NoInterface;
    AddRef();
    return 0;
  }

  bool IsLoaded() override { return static_cast<bool>(plugin_); }
  std::int32_t GetPriority() override { return priority_; }
  yulcore::utility::Guid GetID() override { return id_; }
  std::u16string GetName() override { return name_; }
  KWB::InterfaceRef<IAcceleratedRendererModule> GetSelfReference() override {
    return KWB::InterfaceRef<IAcceleratedRendererModule>(this);
  }

  // Every call gets a freshly filled parameter record, so what a plug-in writes there is lost
  // unless it is copied back below. Without an entry point the answer is -1, the same as kFaulted.
  std::int32_t CallEntry(std::int32_t selector, std::intptr_t param1, std::intptr_t param2) override {
    if (entry_ == nullptr) return -1;
    Call call{entry_, selector, param1, param2, {}};
    call.parms.interfaceVersion = CV_RENDERER_INTERFACE_VERSION;
    call.parms.instanceID = instanceID_;
    call.parms.pluginID = pluginID_;
    call.parms.privateData = privateData_.load();
    call.parms.getSuites = reinterpret_cast<RendererGetSuitesFunc>(&GetPluginSuitePtr);
    const std::int32_t answer = base::FaultGuard::Call(&Call::Run, &call, &Filter, this, kFaulted);
    if (call.faulted) return -1;
    // Private data is taken over only from a startup that answered 0; later calls receive that
    // value but cannot replace it. Shutdown sets it back to 0 whatever the plug-in answers.
    if (selector == RendererStartup && answer == 0) privateData_ = call.parms.privateData;
    if (selector == RendererShutdown) privateData_ = 0;
    return answer;
  }

  // IPluginModule: never kept in the plug-in cache.
  std::u16string GetTypeName() override { return {}; }
  std::int32_t SaveToPluginCache(KWB::RegistryKey&, std::uint8_t* cacheable) override {
    if (cacheable != nullptr) *cacheable = 0;
    return 0;
  }
  // Restoring without loading the plug-in would give a module that cannot
  // render: the entry never serves.
  std::int32_t LoadFromPluginCache(KWB::RegistryKey&) override { return -1; }
  KWB::InterfaceRef<KWB::KWBUnknown> GetModuleRef() override {
    return KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<IAcceleratedRendererModule*>(this));
  }

  // Loads the plug-in and starts it; afterwards IsLoaded says whether it
  // took.
  void InitFromPlugin(const KWB::InterfaceRef<IPlugin>& plugin, std::int32_t pluginID) {
    // Stored before anything else because CallEntry passes it to the plug-in from the startup call
    // on.
    pluginID_ = pluginID;
    if (!plugin) return;
    plugin->Load();
    entry_ = reinterpret_cast<xRendererEntryFunc>(plugin->GetEntryPoint(u"" CV_RENDERER_ENTRY_NAME));
    if (entry_ == nullptr) return;
    RendererModuleInfo info;
    // A plug-in that leaves the record untouched then shows an id of length 0, which ParseModuleID
    // refuses.
    std::memset(&info, 0, sizeof info);
    // During startup the instance id is still 0 and the name still empty; the plug-in sees its
    // instance id only in calls made after this method is done.
    if (CallEntry(RendererStartup, reinterpret_cast<std::intptr_t>(&info), 0) != 0) return;
    const std::optional<com::GUID> id = ParseModuleID(info);
    if (!id) {
      // Started, but it cannot be named: let it go again.
      CallEntry(RendererShutdown, 0, 0);
      return;
    }
    priority_ = info.priority;
    id_ = yulcore::utility::Guid(*id);
    name_ = ModuleName(info);
    handle_ = KWB::InterfaceRef<ModuleHandle>(new ModuleHandle(this));
    instanceID_ = CreateUniqueCallbackInstanceID(KWB::InterfaceRef<KWB::KWBUnknown>(handle_.Get()));
    // Set last, because IsLoaded and the destructor go by it: it marks a module that has started,
    // has an id and is owed a shutdown. The early returns above leave it empty.
    plugin_ = plugin;
  }

  std::int32_t InstanceID() const { return instanceID_; }

  ~AcceleratedRendererModule() override {
    // Cut off first, so code holding the handle cannot reach the module while it is being taken
    // apart.
    if (handle_) handle_->Clear();
    if (plugin_) {
      // Members outlive the destructor's body, so the plug-in reference still stands during this
      // call. The instance id leaves the map only afterwards.
      CallEntry(RendererShutdown, 0, 0);
      RemoveIDFromInstanceIDMap(instanceID_);
    }
  }

 private:
  static constexpr std::int32_t kFaulted = -1;

  // Packs one call into a single context pointer, since the guard runs a plain function with one
  // argument.
  struct Call {
    xRendererEntryFunc entry;
    std::int32_t selector;
    std::intptr_t param1;
    std::intptr_t param2;
    RendererStandardParms parms;
    bool faulted = false;
    static std::int32_t Run(void* context) {
      auto* call = static_cast<Call*>(context);
      return call->entry(call->selector, &call->parms, call->param1, call->param2);
    }
  };
  static int Filter(std::uint32_t code, void* context) {
    auto* module = static_cast<AcceleratedRendererModule*>(context);
    // The module's name goes along for the report; for a fault during startup it is still empty.
    return FilterWin32ExceptionThrownWhileCallingPlugin(code, u"AcceleratedRenderer", module->name_);
  }

  // A module is born with one reference, which CreateModuleIfSupported adopts. The handle and the
  // factory start at 0 and count from their first holder.
  std::atomic<std::int32_t> references_{1};
  xRendererEntryFunc entry_ = nullptr;
  KWB::InterfaceRef<IPlugin> plugin_;
  KWB::InterfaceRef<ModuleHandle> handle_;
  std::int32_t pluginID_ = 0;
  std::int32_t instanceID_ = 0;
  yulcore::utility::Guid id_;
  std::int32_t priority_ = 1;
  std::u16string name_;
  std::atomic<std::int32_t> privateData_{0};
};

// Defined down here because it needs the complete module type.
std::int32_t ModuleHandle::QueryInterface(const com::GUID& iid, void** object) {
  if (object == nullptr) return KWB::kResult_NoInterface;
  *object = nullptr;
  AcceleratedRendererModule* module = nullptr;
  {
    std::lock_guard lock(mutex_);
    // The module's destructor has to pass this lock in Clear, so the pointer stays valid while the
    // count is tried. A count of 0 means the module is on its way out and is answered like a
    // missing one.
    if (module_ == nullptr || !module_->TryAddRef()) return KWB::kResult_NoInterface;
    module = module_;
  }
  // Released outside the lock: the last release clears this handle.
  const std::int32_t result = module->QueryInterface(iid, object);
  // Gives back only the temporary reference; the caller keeps the one QueryInterface added.
  module->Release();
  return result;
}

class AcceleratedRendererModuleFactory final : public IPluginModuleFactory {
 public:
  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override {
    const std::int32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (object == nullptr) return KWB::kResult_NoInterface;
    if (iid == kIID_IPluginModuleFactory || iid == kAcceleratedRendererModuleTypeID ||
        iid == KWB::kIID_KWBUnknown) {
      *object = static_cast<IPluginModuleFactory*>(this);
      AddRef();
      return 0;
    }
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }

  // Modules of this kind are never restored from the plug-in cache.
  std::int32_t CreateModule(KWB::InterfaceRef<IPluginModule>* module,
                            const KWB::InterfaceRef<IPlugin>&) override {
    if (module != nullptr) module->Reset();
    return -1;
  }

  std::int32_t CreateModuleIfSupported(KWB::InterfaceRef<IPluginModule>* module,
                                       const KWB::InterfaceRef<IPlugin>& plugin, std::intptr_t,
                                       std::int32_t* score) override {
    if (!plugin) throw KWB::NullInterfaceException();
    // Both results are cleared first, because an unsupported plug-in also returns 0: callers tell
    // the cases apart by an empty module with score 0 or a module with score 2.
    if (module != nullptr) module->Reset();
    if (score != nullptr) *score = 0;
    if (plugin->GetEntryPoint(u"" CV_RENDERER_ENTRY_NAME) == nullptr) return 0;
    auto* made = new AcceleratedRendererModule();  // one reference, adopted below
    // Holds the birth reference for this scope, so a module that did not load is deleted by the
    // return below.
    auto adopted = KWB::InterfaceRef<IAcceleratedRendererModule>::Adopt(made);
    // Ids start at 1, and a plug-in that fails to start uses its number up.
    made->InitFromPlugin(plugin, ++nextPluginID_);
    if (!made->IsLoaded()) return 0;
    if (module != nullptr) *module = KWB::InterfaceRef<IPluginModule>(static_cast<IPluginModule*>(made));
    if (score != nullptr) *score = 2;
    return 0;
  }

  // A module this factory made is set up: it joins the list.
  std::int32_t ModuleReady(const KWB::InterfaceRef<IPluginModule>& module) override {
    if (!module) return -1;
    void* face = nullptr;
    if (module->QueryInterface(kIID_IAcceleratedRendererModule, &face) != 0) return -1;
    // The query already added a reference, so it is adopted here and not counted twice.
    AddToModules(
        KWB::InterfaceRef<IAcceleratedRendererModule>::Adopt(static_cast<IAcceleratedRendererModule*>(face)));
    return 0;
  }

  KWB::InterfaceRef<KWB::KWBUnknown> GetFactoryRef() override {
    return KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<IPluginModuleFactory*>(this));
  }

  ~AcceleratedRendererModuleFactory() override { ClearModuleList(); }

 private:
  std::atomic<std::int32_t> references_{0};
  std::atomic<std::int32_t> nextPluginID_{0};
};

// The one factory of the process; it is never destroyed, so the module list
// lives as long as the plug-in loader may still hand it modules.
AcceleratedRendererModuleFactory& Factory() {
  static auto* factory = [] {
    auto* made = new AcceleratedRendererModuleFactory();
    // The permanent reference: the count begins at 0, so without it the loader's last Release
    // would delete the factory.
    made->AddRef();
    return made;
  }();
  return *factory;
}

std::mutex& CurrentIDLock() {
  static std::mutex lock;
  return lock;
}
yulcore::utility::Guid& CurrentID() {
  static yulcore::utility::Guid id;
  return id;
}

}  // namespace

std::shared_ptr<const AcceleratedRendererModuleList> IAcceleratedRendererModule::GetModules() {
  // The lock covers only the copy of the pointer. The caller walks the list without it, and the
  // listed modules live at least as long as the snapshot.
  std::lock_guard lock(ModulesLock());
  return ModulesSlot();
}

KWB::InterfaceRef<IAcceleratedRendererModule> FindAcceleratedRendererModule(
    const yulcore::utility::Guid& id) {
  const auto modules = IAcceleratedRendererModule::GetModules();
  // The list is in priority order, so of two modules with the same id the one with the higher
  // priority is found.
  for (const auto& module : *modules)
    if (module->GetID() == id) return module;
  return {};
}

void SetCurrentAcceleratedSequenceRendererID(yulcore::utility::Guid id) {
  std::lock_guard lock(CurrentIDLock());
  CurrentID() = id;
}

// Returns a copy, so no reference to the stored id leaves the lock. Until one is set it is a
// default Guid.
yulcore::utility::Guid GetCurrentAcceleratedSequenceRendererID() {
  std::lock_guard lock(CurrentIDLock());
  return CurrentID();
}

void framesmith::EnableAcceleratedRendering() {
  // The same factory each time: registering it again (after the loader
  // restarted) replaces nothing but itself.
  RegisterPluginModuleFactory(kAcceleratedRendererModuleTypeID,
                              KWB::InterfaceRef<IPluginModuleFactory>(&Factory()));
}

KWB::KWBUnknown* accelerated_renderer_testing::ModuleFactory() { return &Factory(); }

// The process's factory is never destroyed, so its destructor does not empty the list; this does
// it on demand.
void accelerated_renderer_testing::ClearModules() { ClearModuleList(); }

}  // namespace QV
