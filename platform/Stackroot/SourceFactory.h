#pragma once

#include <string>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "Soundmill/AudioSource.h"
#include "Stackroot/AudioRenderable.h"
#include "com/Guid.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/TickTime.h"

namespace JQ::Deprecated {

// {25B33524-9B1A-460D-BF68-C32D2085ABBD}
inline constexpr com::GUID kIID_ISourceFactory{
    0x25B33524, 0x9B1A, 0x460D, {0xBF, 0x68, 0xC3, 0x2D, 0x20, 0x85, 0xAB, 0xBD}};

// Makes the audio source file of a renderable's sound, for callers that
// know only the media layer: from a start time, or from time zero with a
// cache path to try first (the third form takes the content named by the
// peak file beside that path). Each answers the new source's file face,
// or null when it could not be prepared.
class ISourceFactory : public KWB::KWBUnknown {
 public:
  virtual KWB::InterfaceRef<KZ::IAudioSourceFile> CreateFromGenerator(
      const KWB::InterfaceRef<JQ::IAudioRenderable>& generator, yulmediatypes::TickTime duration,
      yulmediatypes::TickTime start, const yulmediatypes::FrameRate& rate,
      const std::u16string& displayPath) = 0;
  virtual KWB::InterfaceRef<KZ::IAudioSourceFile> CreateWithCachePath(
      const KWB::InterfaceRef<JQ::IAudioRenderable>& generator, yulmediatypes::TickTime duration,
      const yulmediatypes::FrameRate& rate, const std::u16string& displayPath,
      const std::u16string& cachePath) = 0;
  virtual KWB::InterfaceRef<KZ::IAudioSourceFile> CreateWithExistingCachePath(
      const KWB::InterfaceRef<JQ::IAudioRenderable>& generator, yulmediatypes::TickTime duration,
      const yulmediatypes::FrameRate& rate, const std::u16string& displayPath,
      const std::u16string& cachePath) = 0;
};

}  // namespace JQ::Deprecated
