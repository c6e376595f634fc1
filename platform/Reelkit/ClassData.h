#pragma once

#include <cstdint>

namespace Reelkit {

// One pointer of private data per plug-in class, parked by plug-ins with the
// host. The signatures are those of the importer protocol's class-data
// functions, so their addresses go into the host function table as they are.
extern "C" {
// Stores `data` for `classID` (replacing what was there); always 0.
std::int32_t SetClassData(std::uint32_t classID, void* data);
// The pointer stored for `classID`, or null.
void* GetClassData(std::uint32_t classID);
}

}  // namespace Reelkit
