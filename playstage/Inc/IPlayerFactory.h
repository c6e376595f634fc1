#pragma once

#include <cstdint>
#include <vector>

#include "IPlayerModule.h"
#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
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

// Through which hosts find player plug-in modules.
class IPlayerFactory : public KWB::KWBUnknown {
 public:
  // Appends every module, in the order they were added (a null entry stays null).
  virtual void GetPlayerModules(std::vector<KWB::InterfaceRef<IPlayerModule>>& modules) = 0;
  // The first module that serves the pair of codes; empty when none does.
  virtual void FindPlayerModule(KWB::InterfaceRef<IPlayerModule>* module, std::uint32_t type,
                                std::uint32_t subtype) = 0;
  // The first module whose class id is `id`; empty when none is.
  virtual void FindPlayerModuleByID(KWB::InterfaceRef<IPlayerModule>* module,
                                    const yulcore::utility::Guid& id) = 0;
  virtual KWB::InterfaceRef<IPlayerFactory> GetSelfReference() = 0;
};

}  // namespace QV
