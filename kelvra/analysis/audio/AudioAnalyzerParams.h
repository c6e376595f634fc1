#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "analysis/audio/AudioCheckParams.h"
#include "framework/appprops/AppPropsDefaults.h"
#include "framework/property/TypeIds.h"

namespace qd::ctrl {

// One published parameter of the audio analyzer: its property name, the
// value type it has in a property set, and its start value.
struct AudioAnalyzerParam {
  std::string_view name;
  qd::property::TypeId type;
  double value;
};

inline constexpr int kAudioAnalyzerParamCount = 23;

namespace detail {
inline constexpr AudioCheckParams kCheckDefaults{};
}

// The published parameters and their defaults: the check engine's 21 named
// values (with the engine's own defaults), then the two that the clip
// counters read, with the values the preferences give them. Every binding and
// the analyzer itself start from this one table.
inline constexpr std::array<AudioAnalyzerParam, kAudioAnalyzerParamCount> kAudioAnalyzerDefaults{{
    {"avgSignalDecay", qd::property::kTypeFloat32, detail::kCheckDefaults.avgSignalDecay},
    {"clipThreshold", qd::property::kTypeInt32, static_cast<double>(detail::kCheckDefaults.clipThreshold)},
    {"clipGroupTime", qd::property::kTypeFloat32, detail::kCheckDefaults.clipGroupTime},
    {"clipMaxTime", qd::property::kTypeFloat32, detail::kCheckDefaults.clipMaxTime},
    {"signalPresentDB", qd::property::kTypeFloat32, detail::kCheckDefaults.signalPresentDB},
    {"signalLowDB", qd::property::kTypeFloat32, detail::kCheckDefaults.signalLowDB},
    {"noAudioDB", qd::property::kTypeFloat32, detail::kCheckDefaults.noAudioDB},
    {"noAudioHistDB", qd::property::kTypeFloat32, detail::kCheckDefaults.noAudioHistDB},
    {"lvFiltTime", qd::property::kTypeFloat32, detail::kCheckDefaults.lvFiltTime},
    {"lvLowTime", qd::property::kTypeFloat32, detail::kCheckDefaults.lvLowTime},
    {"lvDroopTime", qd::property::kTypeFloat32, detail::kCheckDefaults.lvDroopTime},
    {"lnDuration", qd::property::kTypeFloat32, detail::kCheckDefaults.lnDuration},
    {"lnAttackDB", qd::property::kTypeFloat32, kelvra::appProps::DefaultFloat("lnAttackDB")},
    {"lnDecayDB", qd::property::kTypeFloat32, kelvra::appProps::DefaultFloat("lnDecayDB")},
    {"avgFftDecay", qd::property::kTypeFloat32, detail::kCheckDefaults.avgFftDecay},
    {"signalDroopTime", qd::property::kTypeFloat32, detail::kCheckDefaults.signalDroopTime},
    {"hummingDB", qd::property::kTypeFloat32, detail::kCheckDefaults.hummingDB},
    {"hummingMinTime", qd::property::kTypeFloat32, detail::kCheckDefaults.hummingMinTime},
    {"hummingMaxTime", qd::property::kTypeFloat32, detail::kCheckDefaults.hummingMaxTime},
    {"hummingLowDB", qd::property::kTypeFloat32, detail::kCheckDefaults.hummingLowDB},
    {"dcBiasFreq", qd::property::kTypeFloat32, detail::kCheckDefaults.dcBiasFreq},
    {"clippingThreshold", qd::property::kTypeFloat32, kelvra::appProps::DefaultFloat("clippingThreshold")},
    {"clippingDuration", qd::property::kTypeUInt32, kelvra::appProps::DefaultUInt32("clippingDuration")},
}};

}  // namespace qd::ctrl
