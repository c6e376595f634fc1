/*
 * Keeps the list of player modules and makes the players that use them, as one process-wide object
 * counted by hand. A plug-in becomes a module in CreateModule() or CreateModuleIfSupported(),
 * joins modules_ in ModuleReady(), and is later found by class id or, through PlayFormatRegistry,
 * by type. The methods that create players build a VideoPlayerProxy, initialize it and hand it
 * over through Deliver(). SingletonLock() guards the instance pointer and the final release, while
 * lock_ guards only the module list.
 */
#include "PlayerFactory.h"

#include "PlayFormatRegistry.h"
#include "VideoPlayerProxy.h"
#include "yulcore/Contract.h"

namespace QV {

namespace {

std::mutex& SingletonLock() {
  static std::mutex lock;
  return lock;
}
// Holds no count of its own, so it does not keep the factory alive; Release() clears it.
PlayerFactory* theFactory = nullptr;
std::atomic<std::int32_t> factoryCount{0};

}  // namespace

// The returned reference is counted while the lock is still held, so a Release() on another thread
// cannot delete the factory between the lookup and the count.
KWB::InterfaceRef<PlayerFactory> PlayerFactory::Instance() {
  std::lock_guard<std::mutex> hold(SingletonLock());
  if (theFactory == nullptr) {
    theFactory = new PlayerFactory();
    factoryCount.store(0);
  }
  return KWB::InterfaceRef<PlayerFactory>(theFactory);
}

// Must not take SingletonLock(): Instance() holds it while its reference is counted, and
// std::mutex is not recursive.
std::int32_t PlayerFactory::AddRef() { return factoryCount.fetch_add(1) + 1; }

// The count drops under SingletonLock(), so Instance() cannot hand out the object after it reaches
// 0 and before theFactory is cleared. The result is a local, so it can be returned once the object
// is gone.
std::int32_t PlayerFactory::Release() {
  std::unique_lock<std::mutex> hold(SingletonLock());
  const std::int32_t left = factoryCount.fetch_sub(1) - 1;
  if (left == 0 && theFactory == this) {
    theFactory = nullptr;
    // The destructor releases modules and clears the registry; anything there that asked for
    // Instance() would block if the lock were still held.
    hold.unlock();
    delete this;
  }
  return left;
}

PlayerFactory::~PlayerFactory() {
  // Destroyed at the end of the body, so the list's references go outside lock_ and after the
  // registry is cleared.
  std::vector<KWB::InterfaceRef<PlayerModule>> gone;
  {
    std::lock_guard<std::mutex> hold(lock_);
    gone.swap(modules_);
  }
  PlayFormatRegistry::Instance().Clear();
}

// The two bases lie at different addresses in the object, so each id needs its own cast.
// KWBUnknown is answered through IPlayerFactory, as in GetFactoryRef(), so that the object has one
// identity.
std::int32_t PlayerFactory::QueryInterface(const com::GUID& iid, void** object) {
  if (iid == kIID_IPlayerFactory || iid == KWB::kIID_KWBUnknown) {
    *object = static_cast<IPlayerFactory*>(this);
  } else if (iid == kIID_IPluginModuleFactory) {
    *object = static_cast<IPluginModuleFactory*>(this);
  } else {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  AddRef();
  return 0;
}

// Appends without clearing what the caller's vector holds. An empty entry comes out as an empty
// reference, so positions match modules_.
void PlayerFactory::GetPlayerModules(std::vector<KWB::InterfaceRef<IPlayerModule>>& modules) {
  std::lock_guard<std::mutex> hold(lock_);
  for (const auto& module : modules_)
    modules.push_back(module ? KWB::InterfaceRef<IPlayerModule>(static_cast<IPlayerModule*>(module.Get()))
                             : KWB::InterfaceRef<IPlayerModule>());
}

// Takes the first of the registry's matches, or gives an empty reference when there is none. It
// reads the registry and not modules_, so it needs no lock_.
void PlayerFactory::FindPlayerModule(KWB::InterfaceRef<IPlayerModule>* module, std::uint32_t type,
                                     std::uint32_t subtype) {
  const auto found = PlayFormatRegistry::Instance().FindPlayerModules(type, subtype);
  *module = found.empty()
                ? KWB::InterfaceRef<IPlayerModule>()
                : KWB::InterfaceRef<IPlayerModule>(static_cast<IPlayerModule*>(found.front().Get()));
}

// An empty entry met before the match throws; it is not passed over.
KWB::InterfaceRef<PlayerModule> PlayerFactory::FindModuleByID(const yulcore::utility::Guid& id) {
  std::lock_guard<std::mutex> hold(lock_);
  for (const auto& module : modules_) {
    if (!module) throw KWB::NullInterfaceException();
    if (module->GetClassID() == id) return module;
  }
  return {};
}

KWB::InterfaceRef<PlayerModule> PlayerFactory::FindModuleForPlayer(const yulcore::utility::Guid& id) {
  if (KWB::InterfaceRef<PlayerModule> found = FindModuleByID(id)) return found;
  // A host started before with the same plug-ins finds them in the cache,
  // unloaded: without this, none of them could be named by its id.
  std::vector<KWB::InterfaceRef<PlayerModule>> restored;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (const auto& module : modules_)
      if (module && module->GetClassID() == yulcore::utility::Guid()) restored.push_back(module);
  }
  if (restored.empty()) return {};
  for (const auto& module : restored) module->LoadIfRestored();
  return FindModuleByID(id);
}

void PlayerFactory::FindPlayerModuleByID(KWB::InterfaceRef<IPlayerModule>* module,
                                         const yulcore::utility::Guid& id) {
  const KWB::InterfaceRef<PlayerModule> found = FindModuleByID(id);
  *module = found ? KWB::InterfaceRef<IPlayerModule>(static_cast<IPlayerModule*>(found.Get()))
                  : KWB::InterfaceRef<IPlayerModule>();
}

namespace {

// Hands a proxy whose creation answered `result` to the caller.
std::int32_t Deliver(KWB::InterfaceRef<IPlayer>* player, const KWB::InterfaceRef<VideoPlayerProxy>& proxy,
                     std::int32_t result) {
  // A negative result leaves *player as it was, and the proxy goes with the caller's reference. A
  // null player pointer skips the handover, yet the result is still returned.
  if (result >= 0 && player != nullptr)
    *player = KWB::InterfaceRef<IPlayer>(static_cast<IPlayer*>(proxy.Get()));
  return result;
}

// The line comes from the caller, so the violation points at the method whose argument was missing
// and not at this helper.
void RequireFactory(bool holds, const char* expression, int line) {
  if (!holds) yulcore::debug::ThrowInputContractViolation(expression, "Src/PlayerFactory", line);
}

}  // namespace

std::int32_t PlayerFactory::CreatePlayerForVideoSegments(
    KWB::InterfaceRef<IPlayer>* player, const yulcore::utility::Guid& playerModuleID,
    const KWB::InterfaceRef<JQ::IVideoSegments>& videoSegments,
    const KWB::InterfaceRef<KWB::KWBUnknown>& audioSource,
    const KWB::InterfaceRef<KWB::KWBUnknown>& startGate, const yulmediatypes::FrameRate& frameRate,
    const yulmediatypes::TickTime& duration, const YW::Rect& rect,
    const yulmediatypes::PixelAspectRatio& pixelAspect,
    const KWB::InterfaceRef<JQ::IProjectSettings>& projectSettings, std::int32_t createFlags, bool maxDepth) {
  KWB::InterfaceRef<VideoPlayerProxy> proxy = VideoPlayerProxy::Make();
  return Deliver(player, proxy,
                 proxy->Initialize(playerModuleID, videoSegments, audioSource, startGate, frameRate, duration,
                                   rect, pixelAspect, projectSettings, false, createFlags, maxDepth));
}

// Audio is required and goes in as the third argument. The sequence is passed on without a check
// here.
std::int32_t PlayerFactory::CreatePlayerForAudio(
    KWB::InterfaceRef<IPlayer>* player, const yulcore::utility::Guid& playerModuleID,
    const KWB::InterfaceRef<KWB::KWBUnknown>& audio, const KWB::InterfaceRef<JQ::ISequence>& sequence,
    const KWB::InterfaceRef<JQ::IProjectSettings>& projectSettings, const YW::Rect* rect,
    const yulmediatypes::PixelAspectRatio* pixelAspect, std::int32_t createFlags, bool maxDepth) {
  RequireFactory(static_cast<bool>(audio), "inAudio != NULL", __LINE__);
  KWB::InterfaceRef<VideoPlayerProxy> proxy = VideoPlayerProxy::Make();
  return Deliver(player, proxy,
                 proxy->InitializeWithSequence(playerModuleID, sequence, audio, projectSettings, false, false,
                                               {}, rect, pixelAspect, createFlags, maxDepth));
}

// audioMode matters only as equal to 1 or not: 1 passes true, while 0 and 2 both pass false.
std::int32_t PlayerFactory::CreatePlayerForSequence(
    KWB::InterfaceRef<IPlayer>* player, const yulcore::utility::Guid& playerModuleID,
    const KWB::InterfaceRef<JQ::ISequence>& sequence,
    const KWB::InterfaceRef<JQ::IProjectSettings>& projectSettings, std::int32_t audioMode,
    const YW::Rect* rect, const yulmediatypes::PixelAspectRatio* pixelAspect, std::int32_t createFlags,
    bool maxDepth) {
  RequireFactory(static_cast<bool>(sequence), "inSequence != NULL", __LINE__);
  KWB::InterfaceRef<VideoPlayerProxy> proxy = VideoPlayerProxy::Make();
  return Deliver(player, proxy,
                 proxy->InitializeWithSequence(playerModuleID, sequence, {}, projectSettings, audioMode == 1,
                                               false, {}, rect, pixelAspect, createFlags, maxDepth));
}

// Differs from CreatePlayerForAudio() in where the audio goes: the third argument stays empty, the
// sixth is true and the audio is the seventh.
std::int32_t PlayerFactory::CreatePlayerForNChannelAudio(
    KWB::InterfaceRef<IPlayer>* player, const yulcore::utility::Guid& playerModuleID,
    const KWB::InterfaceRef<KWB::KWBUnknown>& audio, const KWB::InterfaceRef<JQ::ISequence>& sequence,
    const KWB::InterfaceRef<JQ::IProjectSettings>& projectSettings, const YW::Rect* rect,
    const yulmediatypes::PixelAspectRatio* pixelAspect, std::int32_t createFlags, bool maxDepth) {
  RequireFactory(static_cast<bool>(audio), "inAudio != NULL", __LINE__);
  KWB::InterfaceRef<VideoPlayerProxy> proxy = VideoPlayerProxy::Make();
  return Deliver(player, proxy,
                 proxy->InitializeWithSequence(playerModuleID, sequence, {}, projectSettings, false, true,
                                               audio, rect, pixelAspect, createFlags, maxDepth));
}

KWB::InterfaceRef<IPlayerFactory> PlayerFactory::GetSelfReference() {
  return KWB::InterfaceRef<IPlayerFactory>(static_cast<IPlayerFactory*>(this));
}

// Passes false to Init() where CreateModuleIfSupported() passes true, and lets whatever Init()
// throws reach the caller.
std::int32_t PlayerFactory::CreateModule(KWB::InterfaceRef<IPluginModule>* module,
                                         const KWB::InterfaceRef<IPlugin>& plugin) {
  KWB::InterfaceRef<PlayerModule> created(new PlayerModule());
  created->Init(plugin, false);
  *module = KWB::InterfaceRef<IPluginModule>(static_cast<IPluginModule*>(created.Get()));
  return 0;
}

// The return value and *status answer together: no play entry point gives 0 with status 0, a
// plug-in that fails to start gives -1 with status 0, and success gives 0 with status 2.
// Exceptions other than PlaymodPluginFailure pass through with neither output written.
std::int32_t PlayerFactory::CreateModuleIfSupported(KWB::InterfaceRef<IPluginModule>* module,
                                                    const KWB::InterfaceRef<IPlugin>& plugin,
                                                    std::intptr_t unused, std::int32_t* status) {
  (void)unused;
  if (!plugin) throw KWB::NullInterfaceException();
  plugin->Load();
  if (plugin->GetEntryPoint(u"" PM_PLAY_ENTRY_NAME) == nullptr) {
    *status = 0;
    *module = {};
    return 0;
  }
  KWB::InterfaceRef<PlayerModule> created(new PlayerModule());
  try {
    created->Init(plugin, true);
  } catch (const PlaymodPluginFailure&) {
    // A player plug-in that cannot start is no player: the next factory may
    // have it, and the scan goes on.
    *status = 0;
    *module = {};
    return -1;
  }
  *status = 2;
  *module = KWB::InterfaceRef<IPluginModule>(static_cast<IPluginModule*>(created.Get()));
  return 0;
}

std::int32_t PlayerFactory::ModuleReady(const KWB::InterfaceRef<IPluginModule>& module) {
  KWB::InterfaceRef<PlayerModule> player;
  void* object = nullptr;
  // The pointer is cast back through IPluginModule first, the base it is handed out as; a direct
  // cast to PlayerModule could give a wrong address. A module that does not answer the id is still
  // recorded, as an empty entry.
  if (module && module->QueryInterface(kCLSID_PlayerModule, &object) == 0 && object != nullptr)
    player = KWB::InterfaceRef<PlayerModule>::Adopt(
        static_cast<PlayerModule*>(static_cast<IPluginModule*>(object)));
  std::lock_guard<std::mutex> hold(lock_);
  modules_.push_back(player);
  return 0;
}

KWB::InterfaceRef<KWB::KWBUnknown> PlayerFactory::GetFactoryRef() {
  return KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<IPlayerFactory*>(this));
}

}  // namespace QV
