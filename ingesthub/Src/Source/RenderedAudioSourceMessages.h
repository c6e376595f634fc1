/*
 * Carries the news of a render from the thread that steps it to listeners on the UI thread.
 * RenderedAudioSourceFile posts Started when a run begins, Progress between blocks and Finished at
 * its end. Each message holds a reference to the generator, which keeps it alive until delivery
 * and lets a listener tell renders apart.
 */
#pragma once

#include "IngesthubExport.h"
#include "KWBFoundation/InterfaceRef.h"
#include "KWBMessaging/ImmutableString.h"
#include "KWBMessaging/Message.h"
#include "Stackroot/AudioRenderable.h"

namespace QV {

// The station on which renders of audio to files are announced:
// "QV.Station.RenderedAudioSource".
INGESTHUB_API const KWB::ImmutableString& RenderedAudioSourceStation();

// A render of `generator`'s sound to a file began, went on (the fraction of
// blocks written) or ended.
class INGESTHUB_API RenderedAudioSourceProcessingStarted
    : public KWB::MessageImpl<RenderedAudioSourceProcessingStarted> {
 public:
  explicit RenderedAudioSourceProcessingStarted(KWB::InterfaceRef<JQ::IAudioRenderable> generator)
      : generator_(std::move(generator)) {}
  const KWB::InterfaceRef<JQ::IAudioRenderable>& GetGenerator() const { return generator_; }

 private:
  KWB::InterfaceRef<JQ::IAudioRenderable> generator_;
};

class INGESTHUB_API RenderedAudioSourceProcessingProgress
    : public KWB::MessageImpl<RenderedAudioSourceProcessingProgress> {
 public:
  RenderedAudioSourceProcessingProgress(KWB::InterfaceRef<JQ::IAudioRenderable> generator, float fraction)
      : generator_(std::move(generator)), fraction_(fraction) {}
  const KWB::InterfaceRef<JQ::IAudioRenderable>& GetGenerator() const { return generator_; }
  float GetFraction() const { return fraction_; }

 private:
  KWB::InterfaceRef<JQ::IAudioRenderable> generator_;
  // Blocks written over the block count, so above 0 and, as the last block posts none, below 1.
  float fraction_;
};

// Says only that the render is over: success, failure and cancellation all post it, with no result
// inside. It can also arrive without a Started, when a step finds the source already finished.
class INGESTHUB_API RenderedAudioSourceProcessingFinished
    : public KWB::MessageImpl<RenderedAudioSourceProcessingFinished> {
 public:
  explicit RenderedAudioSourceProcessingFinished(KWB::InterfaceRef<JQ::IAudioRenderable> generator)
      : generator_(std::move(generator)) {}
  const KWB::InterfaceRef<JQ::IAudioRenderable>& GetGenerator() const { return generator_; }

 private:
  KWB::InterfaceRef<JQ::IAudioRenderable> generator_;
};

}  // namespace QV
