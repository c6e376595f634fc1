#pragma once

#include <cstdint>
#include <vector>

#include "IPlayer.h"
#include "IPlayerModule.h"
#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "Stackroot/ProjectSettings.h"
#include "Stackroot/Sequence.h"
#include "Stackroot/VideoSegments.h"
#include "Tapewell/Rect.h"
#include "com/Guid.h"
#include "yulcore/Guid.h"

namespace QV {

// {C9936CB9-1979-48C8-BF22-DBE0EC323274}; also the id under which the player
// factory is registered with the plug-in support library.
inline constexpr com::GUID kIID_IPlayerFactory{
    0xC9936CB9, 0x1979, 0x48C8, {0xBF, 0x22, 0xDB, 0xE0, 0xEC, 0x32, 0x32, 0x74}};
// The class "PlayerFactory" of the foundation library's class factory.
inline constexpr const char* kPlayerFactoryClassIDText = "1BCCFA33-A639-4cc3-9B58-B02E40495896";
inline constexpr com::GUID kPlayerFactoryClassID{
    0x1BCCFA33, 0xA639, 0x4CC3, {0x9B, 0x58, 0xB0, 0x2E, 0x40, 0x49, 0x58, 0x96}};

// What 0xA0070190 stands for: no player can be chosen.
inline constexpr std::int32_t kPlayerResult_NoPlayer = static_cast<std::int32_t>(0xA0070190u);

// Through which hosts make players and find player plug-in modules. A
// create names the module the player drives by its class id; it answers
// the player's creation (-1 when no module has the id, or the player could
// not be made) and sets `player` only when that is not negative. Broken
// contracts throw yulcore::debug::ContractViolation.
class IPlayerFactory : public KWB::KWBUnknown {
 public:
  // Appends every module, in the order they were added (a null entry stays null).
  virtual void GetPlayerModules(std::vector<KWB::InterfaceRef<IPlayerModule>>& modules) = 0;
  // A player of video segments (a clip, or pieces of one) with the frame
  // rate, duration, frame and pixel shape given.
  virtual std::int32_t CreatePlayerForVideoSegments(
      KWB::InterfaceRef<IPlayer>* player, const yulcore::utility::Guid& playerModuleID,
      const KWB::InterfaceRef<JQ::IVideoSegments>& videoSegments,
      const KWB::InterfaceRef<KWB::KWBUnknown>& audioSource,
      const KWB::InterfaceRef<KWB::KWBUnknown>& startGate, const yulmediatypes::FrameRate& frameRate,
      const yulmediatypes::TickTime& duration, const YW::Rect& rect,
      const yulmediatypes::PixelAspectRatio& pixelAspect,
      const KWB::InterfaceRef<JQ::IProjectSettings>& projectSettings, std::int32_t createFlags,
      bool maxDepth) = 0;
  // A player of a sequence with `audio` as its sound ("inAudio != NULL").
  virtual std::int32_t CreatePlayerForAudio(
      KWB::InterfaceRef<IPlayer>* player, const yulcore::utility::Guid& playerModuleID,
      const KWB::InterfaceRef<KWB::KWBUnknown>& audio, const KWB::InterfaceRef<JQ::ISequence>& sequence,
      const KWB::InterfaceRef<JQ::IProjectSettings>& projectSettings, const YW::Rect* rect,
      const yulmediatypes::PixelAspectRatio* pixelAspect, std::int32_t createFlags, bool maxDepth) = 0;
  // A player of a sequence ("inSequence != NULL"); audio mode 1 plays it silent.
  virtual std::int32_t CreatePlayerForSequence(KWB::InterfaceRef<IPlayer>* player,
                                               const yulcore::utility::Guid& playerModuleID,
                                               const KWB::InterfaceRef<JQ::ISequence>& sequence,
                                               const KWB::InterfaceRef<JQ::IProjectSettings>& projectSettings,
                                               std::int32_t audioMode, const YW::Rect* rect,
                                               const yulmediatypes::PixelAspectRatio* pixelAspect,
                                               std::int32_t createFlags, bool maxDepth) = 0;
  // The first module that serves the pair of codes; empty when none does.
  virtual void FindPlayerModule(KWB::InterfaceRef<IPlayerModule>* module, std::uint32_t type,
                                std::uint32_t subtype) = 0;
  // The first module whose class id is `id`; empty when none is.
  virtual void FindPlayerModuleByID(KWB::InterfaceRef<IPlayerModule>* module,
                                    const yulcore::utility::Guid& id) = 0;
  virtual KWB::InterfaceRef<IPlayerFactory> GetSelfReference() = 0;
  // A player of a sequence with many-channel sound ("inAudio != NULL").
  virtual std::int32_t CreatePlayerForNChannelAudio(
      KWB::InterfaceRef<IPlayer>* player, const yulcore::utility::Guid& playerModuleID,
      const KWB::InterfaceRef<KWB::KWBUnknown>& audio, const KWB::InterfaceRef<JQ::ISequence>& sequence,
      const KWB::InterfaceRef<JQ::IProjectSettings>& projectSettings, const YW::Rect* rect,
      const yulmediatypes::PixelAspectRatio* pixelAspect, std::int32_t createFlags, bool maxDepth) = 0;
};

}  // namespace QV
