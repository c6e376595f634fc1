#include "playstage.h"

#include "Chimeworks/Chimeworks.h"
#include "ConsoleCommands.h"
#include "Hookwell/Hookwell.h"
#include "IngesthubInitialize.h"
#include "KWBFoundation/ClassFactory.h"
#include "KWBFoundation/CriticalSection.h"
#include "KWBMessaging/Station.h"
#include "PlayModuleThreadQueue.h"
#include "PlayerFactory.h"
#include "PlayerSuites.h"
#include "QVFoundation/PreemptionManager.h"
#include "VideoPlayerProxy.h"
#include "framesmith/Inc/Framesmith.h"

namespace QV {

const KWB::ImmutableString kPlayerStartStationID{"QV.Player.PlayerStartStation"};
const KWB::ImmutableString kPlayerErrorStation{"QV.Player.ErrorStation"};
const KWB::ImmutableString kStopPlaybackOnAppSuspendedKey{"QV.Player.StopPlaybackOnAppSuspended"};

namespace playstage {

namespace {

KWB::CriticalSection& StartLock() {
  static KWB::CriticalSection lock;
  return lock;
}
std::int32_t startCount = 0;

void RegisterPlayerFactoryClass() {
  KWB::ClassFactory::RegisterKWBClass(
      kPlayerFactoryClassIDText, "kPlayerFactoryClassID", "PlayerFactory",
      [](KWB::InterfaceRef<KWB::KWBUnknown>& object) {
        KWB::InterfaceRef<PlayerFactory> factory = PlayerFactory::Instance();
        void* unknown = nullptr;
        if (factory->QueryInterface(KWB::kIID_KWBUnknown, &unknown) != 0)
          throw KWB::InterfaceNotFoundException();
        object = KWB::InterfaceRef<KWB::KWBUnknown>::Adopt(static_cast<KWB::KWBUnknown*>(unknown));
      });
}

void RegisterPluginModuleFactory() {
  KWB::InterfaceRef<PlayerFactory> factory = PlayerFactory::Instance();
  void* object = nullptr;
  if (factory->QueryInterface(kIID_IPluginModuleFactory, &object) != 0 || object == nullptr)
    throw KWB::InterfaceNotFoundException();
  auto moduleFactory =
      KWB::InterfaceRef<IPluginModuleFactory>::Adopt(static_cast<IPluginModuleFactory*>(object));
  QV::RegisterPluginModuleFactory(kIID_IPlayerFactory, moduleFactory);
}

}  // namespace

int Initialize() {
  // Players read media through the import library, render their plug-ins'
  // frames through the render library and play sound through the audio
  // library; each counts its own starts. The import library starts the
  // suite registry the render library registers its plug-in suites with.
  ingesthub::Initialize();
  framesmith::Initialize();
  Chimeworks::Initialize();
  KWB::CriticalSection::Lock hold(StartLock(), "playstage::Initialize");
  if (startCount == 0) {
    RegisterPlayerFactoryClass();
    // After a full shut-down the old queue stays stopped: a new start needs
    // a running one, or its players would queue into nothing.
    PlayModuleThreadQueue::Restart();
    RegisterPluginModuleFactory();
    RegisterPlayerConsoleCommands();
    KWB::StationRegistry::RegisterStation(kPlayerStartStationID);
    KWB::StationRegistry::RegisterStation(kPlayerErrorStation);
    RegisterPlayerSuites();
    // The import side stops every player through the list.
    SetQuietablePlayerListSingleton(
        KWB::InterfaceRef<IQuietablePlayerList>(VideoPlayerProxyList::GetInstance().Get()));
  }
  ++startCount;
  return 0;
}

int Shutdown() {
  KWB::CriticalSection::Lock hold(StartLock(), "playstage::Shutdown");
  // Unbalanced stops would tear down what a later start still counts on.
  if (startCount <= 0) return 0;
  if (startCount-- == 1) {
    Reset();
    PlayModuleThreadQueue::Instance()->Shutdown();
    SetQuietablePlayerListSingleton({});
    KWB::StationRegistry::DisposeStation(kPlayerStartStationID);
    KWB::StationRegistry::DisposeStation(kPlayerErrorStation);
    UnregisterPlayerSuites();
  }
  framesmith::Shutdown();
  ingesthub::Shutdown();
  Chimeworks::Shutdown();
  return 0;
}

int Reset() {
  KWB::InterfaceRef<IPreemptionManager> manager = CreatePreemptionManager();
  manager->Reset();
  PlayModuleThreadQueue::Instance()->Flush();
  return 0;
}

int PlayerAvailable() {
  KWB::InterfaceRef<PlayerFactory> factory = PlayerFactory::Instance();
  KWB::InterfaceRef<IPlayerModule> module;
  factory->FindPlayerModule(&module, PM_CODE_WILDCARD, PM_CODE_WILDCARD);
  return module ? 0 : kPlayerResult_NoPlayer;
}

int StartCount() {
  KWB::CriticalSection::Lock hold(StartLock());
  return startCount;
}

}  // namespace playstage
}  // namespace QV
