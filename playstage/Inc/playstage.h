#pragma once

#include "KWBMessaging/ImmutableString.h"
#include "PlaystageExport.h"

namespace QV {

// The station on which player start messages are posted.
PLAYSTAGE_API extern const KWB::ImmutableString kPlayerStartStationID;
// The station every player listens on for an emergency stop
// (`PlayerEmergencyStopMessage`): "QV.Player.ErrorStation".
PLAYSTAGE_API extern const KWB::ImmutableString kPlayerErrorStation;
// The preference the player proxy reads when the application is suspended.
PLAYSTAGE_API extern const KWB::ImmutableString kStopPlaybackOnAppSuspendedKey;

namespace playstage {

// Counted start of the player host. The first start registers the player
// factory, the host suites, the console commands and the start station and
// starts the work queue (a new one after a full shut-down); every start
// starts the import library again. Always 0; what the registrations throw
// reaches the caller and the start is not counted.
PLAYSTAGE_API int Initialize();
// Counts one start off; the last stop flushes and stops the work queue and
// disposes the start station. A stop with nothing started does nothing.
PLAYSTAGE_API int Shutdown();
// Resets the preemption manager and waits until the work queue has worked
// off what it holds. Must not be called on the work queue's thread.
PLAYSTAGE_API int Reset();
// 0 when some player plug-in takes any file type, else 0xA0070190.
PLAYSTAGE_API int PlayerAvailable();

// The outstanding starts.
PLAYSTAGE_API int StartCount();

}  // namespace playstage
}  // namespace QV
