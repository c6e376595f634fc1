#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "Hookwell/PluginInterfaces.h"
#include "IPlayerFactory.h"
#include "PlayerModule.h"

namespace QV {

// The one process-wide player factory: hosts find player modules through
// it, and the plug-in support library hands it every player plug-in.
// Made on first use; the last release destroys it (and empties the format
// registry), and a later use makes a fresh one.
class PlayerFactory final : public IPlayerFactory, public IPluginModuleFactory {
 public:
  static KWB::InterfaceRef<PlayerFactory> Instance();

  std::int32_t AddRef() override;
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

  // IPlayerFactory
  void GetPlayerModules(std::vector<KWB::InterfaceRef<IPlayerModule>>& modules) override;
  std::int32_t CreatePlayerForVideoSegments(KWB::InterfaceRef<IPlayer>* player,
                                            const yulcore::utility::Guid& playerModuleID,
                                            const KWB::InterfaceRef<JQ::IVideoSegments>& videoSegments,
                                            const KWB::InterfaceRef<KWB::KWBUnknown>& audioSource,
                                            const KWB::InterfaceRef<KWB::KWBUnknown>& startGate,
                                            const yulmediatypes::FrameRate& frameRate,
                                            const yulmediatypes::TickTime& duration, const YW::Rect& rect,
                                            const yulmediatypes::PixelAspectRatio& pixelAspect,
                                            const KWB::InterfaceRef<JQ::IProjectSettings>& projectSettings,
                                            std::int32_t createFlags, bool maxDepth) override;
  std::int32_t CreatePlayerForAudio(KWB::InterfaceRef<IPlayer>* player,
                                    const yulcore::utility::Guid& playerModuleID,
                                    const KWB::InterfaceRef<KWB::KWBUnknown>& audio,
                                    const KWB::InterfaceRef<JQ::ISequence>& sequence,
                                    const KWB::InterfaceRef<JQ::IProjectSettings>& projectSettings,
                                    const YW::Rect* rect, const yulmediatypes::PixelAspectRatio* pixelAspect,
                                    std::int32_t createFlags, bool maxDepth) override;
  std::int32_t CreatePlayerForSequence(KWB::InterfaceRef<IPlayer>* player,
                                       const yulcore::utility::Guid& playerModuleID,
                                       const KWB::InterfaceRef<JQ::ISequence>& sequence,
                                       const KWB::InterfaceRef<JQ::IProjectSettings>& projectSettings,
                                       std::int32_t audioMode, const YW::Rect* rect,
                                       const yulmediatypes::PixelAspectRatio* pixelAspect,
                                       std::int32_t createFlags, bool maxDepth) override;
  std::int32_t CreatePlayerForNChannelAudio(
      KWB::InterfaceRef<IPlayer>* player, const yulcore::utility::Guid& playerModuleID,
      const KWB::InterfaceRef<KWB::KWBUnknown>& audio, const KWB::InterfaceRef<JQ::ISequence>& sequence,
      const KWB::InterfaceRef<JQ::IProjectSettings>& projectSettings, const YW::Rect* rect,
      const yulmediatypes::PixelAspectRatio* pixelAspect, std::int32_t createFlags, bool maxDepth) override;
  void FindPlayerModule(KWB::InterfaceRef<IPlayerModule>* module, std::uint32_t type,
                        std::uint32_t subtype) override;
  void FindPlayerModuleByID(KWB::InterfaceRef<IPlayerModule>* module,
                            const yulcore::utility::Guid& id) override;
  KWB::InterfaceRef<IPlayerFactory> GetSelfReference() override;

  // The module by class id, as the host's own object; empty when none has it.
  KWB::InterfaceRef<PlayerModule> FindModuleByID(const yulcore::utility::Guid& id);
  // The same for a player to drive: when no module has the id yet, the
  // modules known only from the plug-in cache (whose class ids are still
  // unknown) are loaded and the list is looked at again.
  KWB::InterfaceRef<PlayerModule> FindModuleForPlayer(const yulcore::utility::Guid& id);

  // IPluginModuleFactory
  std::int32_t CreateModule(KWB::InterfaceRef<IPluginModule>* module,
                            const KWB::InterfaceRef<IPlugin>& plugin) override;
  std::int32_t CreateModuleIfSupported(KWB::InterfaceRef<IPluginModule>* module,
                                       const KWB::InterfaceRef<IPlugin>& plugin, std::intptr_t unused,
                                       std::int32_t* status) override;
  std::int32_t ModuleReady(const KWB::InterfaceRef<IPluginModule>& module) override;
  KWB::InterfaceRef<KWB::KWBUnknown> GetFactoryRef() override;

 private:
  PlayerFactory() = default;
  ~PlayerFactory() override;

  std::mutex lock_;
  std::vector<KWB::InterfaceRef<PlayerModule>> modules_;
};

}  // namespace QV
