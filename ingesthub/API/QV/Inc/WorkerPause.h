#pragma once

#include <functional>

#include "IngesthubExport.h"
#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "yulcore/Guid.h"

namespace QV {

// Pauses (true) or resumes (false) every background worker of the media
// layer, in this order: the audio source queue, the shared work queues
// (priorities 0, 1 and 2, then the single-threaded ones 0, 1 and 2, those
// that were made), the low-priority render queue, the deferred media
// processing queue, then each registered callback in registration order.
// The state is a flag, not a count: one resume after two pauses resumes.
// Throws KWB::NullInterfaceException, with the state recorded and nothing
// paused, when the audio source queue cannot be had.
INGESTHUB_API void PauseWorkerThreads(bool pause);
// Registers a callback told of every pause and resume, told of the current
// state at once; the id takes it back.
INGESTHUB_API yulcore::utility::Guid RegisterPauseCallback(std::function<void(bool pause)> callback);
// False when no callback has the id.
INGESTHUB_API bool UnregisterPauseCallback(const yulcore::utility::Guid& id);

// {71D3EC26-9F30-4116-B9AD-AB741487A47E}
inline constexpr com::GUID kIID_IQuietablePlayerList{
    0x71D3EC26, 0x9F30, 0x4116, {0xB9, 0xAD, 0xAB, 0x74, 0x14, 0x87, 0xA4, 0x7E}};

// The player host's list of players, so that the import side can have
// them all quiet themselves.
class IQuietablePlayerList : public KWB::KWBUnknown {
 public:
  // Stops each player that still exists, so that it lets go of its media.
  virtual void StopAllPlayers() = 0;
};

// Stores the list (an empty reference clears the slot).
INGESTHUB_API void SetQuietablePlayerListSingleton(const KWB::InterfaceRef<IQuietablePlayerList>& list);
INGESTHUB_API KWB::InterfaceRef<IQuietablePlayerList> GetQuietablePlayerListSingleton();
// Both quiet every player of the stored list; KWB::NullInterfaceException
// when none is stored.
INGESTHUB_API void StopAllPlayers();
INGESTHUB_API void NotifyAllPlayersDisplayHasChanged();

}  // namespace QV
