#pragma once

#include <cstdint>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBMessaging/ImmutableString.h"
#include "Soundmill/AudioBuffer.h"
#include "Soundmill/AudioGenerator.h"
#include "Stackroot/AudioRenderable.h"
#include "Tapewell/Abort.h"
#include "Tapewell/AudioTypes.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/TickTime.h"

namespace QV {

// Mixes a renderable down for rendering it to a file: Start makes the
// renderable's generator for the mixer's rate and channel layout, and each
// GetNextBuffer is the next block of sound, from the start time on, block
// after block. One thread at a time.
class CompilerMixer {
 public:
  static constexpr std::int32_t kResult_Aborted = static_cast<std::int32_t>(0xA00F0007u);

  CompilerMixer(KWB::InterfaceRef<JQ::IAudioRenderable> renderable, const yulmediatypes::FrameRate& rate,
                YW::AudioChannelType channelType, yulmediatypes::TickTime start);
  ~CompilerMixer();
  CompilerMixer(const CompilerMixer&) = delete;
  CompilerMixer& operator=(const CompilerMixer&) = delete;

  // Blocks of `frames` frames from now on. kResult_Aborted when the abort
  // hook (may be empty) wants the work stopped, the renderable's failure
  // when it makes no generator, else 0.
  std::int32_t Start(std::uint32_t frames, const KWB::InterfaceRef<YW::IAbort>& abort,
                     const KWB::ImmutableString& station);
  // The next block into `buffer` (its channel count the layout's, at least
  // the block's frames): 0, or a failure (a generator's, or not started)
  // with the buffer silent.
  std::int32_t GetNextBuffer(KZ::AudioBuffer& buffer);

 private:
  class Context;

  KWB::InterfaceRef<JQ::IAudioRenderable> renderable_;
  yulmediatypes::FrameRate rate_;
  YW::AudioChannelType channelType_;
  yulmediatypes::TickTime start_;
  std::uint32_t frames_ = 0;
  std::int64_t blocksDone_ = 0;
  KWB::InterfaceRef<KZ::IAudioGenerator> generator_;
};

}  // namespace QV
