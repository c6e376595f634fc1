#pragma once

#include <cstdint>

#include "PlayerSDK.h"
#include "VideoPlayerCallbacks.h"

namespace QV {

// The eight-entry callback table of the standard parameter record.
const PlayCallbackFuncs* PlayerCallbackTable();
// The four-entry table beside it.
const PlayMiscFuncs* PlayerMiscTable();

}  // namespace QV
