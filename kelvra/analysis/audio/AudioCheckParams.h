#pragma once

#include <cstdint>

namespace qd::ctrl {

// The checks, by number; bit k of `enableBits` switches check k on.
enum AudioCheck : int {
  kCheckClipping = 0,
  kCheckLowVolume = 1,
  kCheckLoudNoise = 2,
  kCheckHumming = 3,
  kCheckNoSignal = 4,
  kAudioCheckCount = 5,
};

// The 23 parameter words of the check engine, in their fixed order. Words 2
// to 22 are published as the analyzer's properties under the member names.
struct AudioCheckParams {
  std::uint32_t enableBits = 31;
  std::uint32_t spectrumSwitch = 0;  // non-zero: block spectrum even with humming off
  float avgSignalDecay = 0.01f;      // s
  std::int32_t clipThreshold = 32768;
  float clipGroupTime = 0.1f;  // s
  float clipMaxTime = 0.25f;   // s
  float signalPresentDB = -44.0f;
  float signalLowDB = -27.0f;
  float noAudioDB = -78.0f;
  float noAudioHistDB = 2.0f;
  float lvFiltTime = 0.025f;  // s
  float lvLowTime = 0.7f;     // s
  float lvDroopTime = 0.25f;  // s
  float lnDuration = 0.08f;   // s
  float lnAttackDB = 12.0f;
  float lnDecayDB = 12.0f;
  float avgFftDecay = 0.25f;     // s
  float signalDroopTime = 0.3f;  // s; published only
  float hummingDB = 6.0f;
  float hummingMinTime = 0.5f;  // s
  float hummingMaxTime = 2.0f;  // s
  float hummingLowDB = -76.0f;
  float dcBiasFreq = 10.0f;  // Hz
};
static_assert(sizeof(AudioCheckParams) == 23 * 4);

}  // namespace qd::ctrl
