#pragma once

#include <cstdint>

#include "KWBFoundation/InterfaceRef.h"
#include "Soundmill/AudioBufferBase.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/RenderQuality.h"

namespace KZ {

// A sample-rate converter that turns a given number of input frames into
// exactly the number of output frames asked for. Its output runs GetDelay()
// output frames behind the input: the first GetDelay() frames are silence and
// output frame n is the input signal at (n - GetDelay()) / output rate
// seconds. Counted (a new one holds no reference).
class IAudioResampler {
 public:
  virtual std::int32_t AddRef() = 0;
  virtual std::int32_t Release() = 0;

  // Ready for `channels` channels from `inputRate` to `outputRate` (sample
  // rates as frame rates). `flags` must be 0. 0, or -1 for rates without a
  // frame duration, no channels or other flags.
  virtual std::int32_t InitializeResampler(const yulmediatypes::FrameRate& inputRate,
                                           const yulmediatypes::FrameRate& outputRate, std::uint32_t channels,
                                           std::uint32_t flags) = 0;
  // The input frames the next Resample needs to give `outputFrames` frames:
  // input is taken in step with the output at the exact rate ratio.
  virtual std::uint32_t GetInputFramesNeeded(std::uint32_t outputFrames) = 0;
  // Takes the first `inputFrames` frames of `input` and writes exactly
  // `outputFrames` frames to the start of `output`. 0, or -1 when the
  // resampler is not initialised or a buffer has too few channels or frames
  // (nothing is taken then).
  virtual std::int32_t Resample(const AudioBufferBase& input, AudioBufferBase& output,
                                std::uint32_t inputFrames, std::uint32_t outputFrames) = 0;
  // The delay of the output, in output frames.
  virtual std::uint32_t GetDelay() const = 0;

 protected:
  virtual ~IAudioResampler() = default;
};

// A resampler for block reads at any position: reading from
// GetDelayInInputFrames() input frames before a time and dropping the first
// GetDelayInOutputFrames() output frames gives output that starts at that
// time, with the filter already filled by the input before it.
class IAudioResamplerSpecialized : public IAudioResampler {
 public:
  virtual std::uint32_t GetDelayInInputFrames() const = 0;
  virtual std::uint32_t GetDelayInOutputFrames() const = 0;
  // Starts afresh (nothing held, the delay's silence ahead again) for input
  // read from output frame `outputFrame` on.
  virtual void SetPosition(std::int64_t outputFrame) = 0;
  // Resample under the name block readers use.
  virtual std::int32_t Process(const AudioBufferBase& input, AudioBufferBase& output,
                               std::uint32_t inputFrames, std::uint32_t outputFrames) = 0;
};

class AudioResamplerFactory {
 public:
  // A resampler of `quality`: below 3 quick (playback), 3 high, 4 and above
  // the best. It still needs InitializeResampler.
  static KWB::InterfaceRef<IAudioResampler> CreateAudioResampler(yulmediatypes::RenderQuality quality);
  // Whether CreateSpecializedResampler converts between the two rates: both
  // whole numbers of frames a second from 1000 to 384000.
  static bool IsSpecializedResamplerAvailable(const yulmediatypes::FrameRate& inputRate,
                                              const yulmediatypes::FrameRate& outputRate);
  // An initialised best-quality resampler, or an empty reference when the
  // rates are not available or `channels` is 0.
  static KWB::InterfaceRef<IAudioResamplerSpecialized> CreateSpecializedResampler(
      const yulmediatypes::FrameRate& inputRate, const yulmediatypes::FrameRate& outputRate,
      std::uint32_t channels);
};

}  // namespace KZ
