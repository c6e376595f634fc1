#pragma once

#include "IngesthubExport.h"

namespace QV {

// The audio sources' part of the library's first start and last stop: the
// audio render library started, the queue's class id registered, the
// "QV.Station.ConformedAudio" station, the queue and the pool held. The last
// stop shuts the queue down (every waiting source cancelled, the running
// step ended) before letting them go.
INGESTHUB_API void StartAudioSources();
INGESTHUB_API void StopAudioSources();

}  // namespace QV
