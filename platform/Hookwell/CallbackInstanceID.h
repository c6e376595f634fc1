#pragma once

#include <cstdint>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"

namespace QV {

// Ids under which plug-ins name host objects back to the host. The map holds
// a reference to each object until its id is removed; ids are never reused,
// so an id a plug-in keeps after removal, or makes up, names nothing.
// 0 is never an id.
std::int32_t CreateUniqueCallbackInstanceID(const KWB::InterfaceRef<KWB::KWBUnknown>& object);
// The object, or an empty reference for an id that names nothing.
KWB::InterfaceRef<KWB::KWBUnknown> GetRefFromCallbackInstanceID(std::int32_t id);
// False for an id that names nothing.
bool RemoveIDFromInstanceIDMap(std::int32_t id);

// How many ids were removed so far. A caller that keeps what it resolved
// from an id reads this before resolving and keeps the answer only while
// the count is unchanged.
std::uint64_t CallbackInstanceIDRemovals();
// `heard` is called with each removed id after the count has grown and
// outside the map's lock, so callers can drop what they keep for it; one
// listener per process, nullptr for none.
void SetCallbackInstanceIDRemovalListener(void (*heard)(std::int32_t id));

}  // namespace QV
