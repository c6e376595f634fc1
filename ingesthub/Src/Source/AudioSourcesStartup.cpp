/*
 * Starts and stops what the audio sources need around them. The start brings up the render library
 * and the waveform queue, registers the two classes and the station, and then holds one reference
 * each to the queue and the factory, which keeps both singletons alive until the stop. The stop
 * empties the caches and shuts the queue down before it unregisters the classes, the station and
 * finally the render library.
 */
#include "AudioSourcesStartup.h"

#include <utility>

#include "AudioSourceFactory.h"
#include "AudioSourceMessages.h"
#include "AudioSourcePool.h"
#include "AudioSourceQueue.h"
#include "Chimeworks/Chimeworks.h"
#include "KWBFoundation/ClassFactory.h"
#include "KWBFoundation/Exception.h"
#include "KWBMessaging/Station.h"
#include "PeakLookupCache.h"
#include "Soundmill/AudioWaveformQueue.h"

namespace QV {

namespace {

// Read and changed only by the library's start and stop, under its lock.
KWB::InterfaceRef<AudioSourceQueue>* heldQueue = nullptr;
KWB::InterfaceRef<AudioSourceFactory>* heldFactory = nullptr;
// Keeps the stop from disposing of a station that this start did not manage to register.
bool stationRegistered = false;

}  // namespace

void StartAudioSources() {
  QV::Chimeworks::Initialize();
  KZ::AudioWaveformQueue::Start();
  KWB::ClassFactory::RegisterKWBClass(
      "906e2354-35b8-4988-82dc-5867839c6200", "kAudioSourceQueueClassID", "QV::AudioSourceQueue",
      [](KWB::InterfaceRef<KWB::KWBUnknown>& object) {
        // The reference returned by Instance lives to the end of this statement, by which time
        // object holds its own.
        object = KWB::InterfaceRef<KWB::KWBUnknown>(
            static_cast<IAudioSourceQueue*>(AudioSourceQueue::Instance().Get()));
        if (!object) throw KWB::InterfaceNotFoundException();
      });
  KWB::ClassFactory::RegisterKWBClass(
      kAudioSourceFactoryClassID, "kAudioSourceFactoryClassID", "QV::AudioSourceFactory",
      [](KWB::InterfaceRef<KWB::KWBUnknown>& object) {
        object = KWB::InterfaceRef<KWB::KWBUnknown>(
            static_cast<JQ::Deprecated::ISourceFactory*>(AudioSourceFactory::Instance().Get()));
        if (!object) throw KWB::InterfaceNotFoundException();
      });
  stationRegistered = KWB::StationRegistry::RegisterStation(ConformedAudioStation());
  // A stop that failed before it let go of them leaves them held: the start
  // holds each once, the one it held before taken over.
  delete std::exchange(heldQueue, new KWB::InterfaceRef<AudioSourceQueue>(AudioSourceQueue::Instance()));
  // The new reference is made before the old one is deleted, so a factory held over from before
  // does not drop to no users in between.
  delete std::exchange(heldFactory,
                       new KWB::InterfaceRef<AudioSourceFactory>(AudioSourceFactory::Instance()));
}

void StopAudioSources() {
  PeakLookupCache::Clear();
  AudioSourcePool::Instance().Clear();
  if (heldQueue != nullptr) {
    (*heldQueue)->Shutdown(true);
    delete heldQueue;
    // Null again, so a repeated stop skips the shutdown and a later start has nothing old to
    // delete.
    heldQueue = nullptr;
  }
  KWB::ClassFactory::UnregisterKWBClass(kAudioSourceQueueClassGuid);
  KWB::ClassFactory::UnregisterKWBClass(kAudioSourceFactoryClassGuid);
  delete heldFactory;
  heldFactory = nullptr;
  if (stationRegistered) KWB::StationRegistry::DisposeStation(ConformedAudioStation());
  stationRegistered = false;
  QV::Chimeworks::Shutdown();
}

}  // namespace QV
