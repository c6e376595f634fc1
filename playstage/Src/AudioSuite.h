#pragma once

#include "PlayerSDK.h"

namespace QV {

// The audio suite's two versions, and their registration with the suite
// registry (a registry that does not run yet is traced and left).
const PlayAudioSuite1* AudioSuite1();
const PlayAudioSuite2* AudioSuite2();
void RegisterAudioSuite();
void UnregisterAudioSuite();

}  // namespace QV
