#pragma once

#include <cstdint>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "Stackroot/DataLockClient.h"
#include "com/Guid.h"

namespace JQ {

// {7396DE12-5CC4-4D36-B923-14E4423154AF}
inline constexpr com::GUID kIID_IPlayerStartGate{
    0x7396DE12, 0x5CC4, 0x4D36, {0xB9, 0x23, 0x14, 0xE4, 0x42, 0x31, 0x54, 0xAF}};

// What a player asks before it starts, scrubs or steps over media that
// others may want: the gate answers whether the request may go on, and may
// keep the player's data-lock client so that it can ask the player to let
// go later (IDataLockClient::ReleaseDataLock). `token` is the player's own
// word: the gate may fill it at every acquire, and gets it back at the
// release, which a player makes each time its sound stops.
class IPlayerStartGate : public KWB::KWBUnknown {
 public:
  virtual bool AcquireGate(const KWB::InterfaceRef<IDataLockClient>& client, std::int32_t* token) = 0;
  virtual void ReleaseGate(std::int32_t token) = 0;
};

}  // namespace JQ
