#pragma once
#include <cstdint>

namespace kelvra::IdleMessageBroadcaster {

// Starts the broadcaster: a work queue "Kelvra::IdleBroadcaster" whose idle
// process posts one KWB::ApplicationIdleMessage to the UI thread every
// 250 ms of the process clock, never a second before the first arrived.
void Start();
void Stop();
// Idle messages posted and not yet delivered (0 or 1).
std::int32_t Outstanding();

}  // namespace kelvra::IdleMessageBroadcaster
