/*
 * Counts starts and stops under one mutex and registers the audio device object class on the first
 * start, unregistering it on the last stop.
 */
#include "Chimeworks/Chimeworks.h"

#include <mutex>

#include "Soundmill/AudioDeviceObject.h"

namespace QV::Chimeworks {

namespace {

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}
std::int32_t sStarts = 0;

}  // namespace

std::int32_t Initialize() {
  std::lock_guard hold(Lock());
  if (sStarts++ == 0) RegisterAudioDeviceObjectClass();
  return 0;
}

std::int32_t Shutdown() {
  std::lock_guard hold(Lock());
  // At 0 the count stays put, so an extra stop cannot cancel a later start.
  if (sStarts > 0 && --sStarts == 0) UnregisterAudioDeviceObjectClass();
  return 0;
}

std::int32_t StartCount() {
  std::lock_guard hold(Lock());
  return sStarts;
}

}  // namespace QV::Chimeworks
