#pragma once

#include "PlayerSDK.h"

namespace QV {

// The player suites: the audio suite's two versions and the device control
// suite, and their registration with the suite registry (a registry that
// does not run yet is traced and left).
const PlayAudioSuite1* AudioSuite1();
const PlayAudioSuite2* AudioSuite2();
const PlayRenderSuite1* RenderSuite1();
const PlayRenderSuite2* RenderSuite2();
const PlayRenderSuite3* RenderSuite3();
void RegisterPlayerSuites();
void UnregisterPlayerSuites();

}  // namespace QV
