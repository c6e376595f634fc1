/*
 * Makes resamplers, all of them SoxrResampler objects: the general call hands one out
 * uninitialised at the quality asked for, while the specialised call checks the rates first,
 * initialises at full quality and answers an empty reference if either step fails.
 */
#include "Soundmill/AudioResampler.h"
#include "Soundmill/SoxrResampler.h"

namespace KZ {

namespace {

bool IsWholeRate(const yulmediatypes::FrameRate& rate) {
  const std::int64_t ticks = rate.GetTicksPerFrame();
  // A rate is a whole number of hertz exactly when its frame duration divides a second's ticks
  // without remainder. Testing for zero first keeps the remainder from dividing by zero.
  if (ticks <= 0 || yulmediatypes::kTicksPerSecond % ticks != 0) return false;
  const std::int64_t hz = yulmediatypes::kTicksPerSecond / ticks;
  return hz >= 1000 && hz <= 384000;
}

}  // namespace

KWB::InterfaceRef<IAudioResampler> AudioResamplerFactory::CreateAudioResampler(
    yulmediatypes::RenderQuality quality) {
  return KWB::InterfaceRef<IAudioResampler>(new SoxrResampler(quality));
}

bool AudioResamplerFactory::IsSpecializedResamplerAvailable(const yulmediatypes::FrameRate& inputRate,
                                                            const yulmediatypes::FrameRate& outputRate) {
  return IsWholeRate(inputRate) && IsWholeRate(outputRate);
}

KWB::InterfaceRef<IAudioResamplerSpecialized> AudioResamplerFactory::CreateSpecializedResampler(
    const yulmediatypes::FrameRate& inputRate, const yulmediatypes::FrameRate& outputRate,
    std::uint32_t channels) {
  if (!IsSpecializedResamplerAvailable(inputRate, outputRate) || channels == 0) return {};
  KWB::InterfaceRef<IAudioResamplerSpecialized> r(new SoxrResampler(yulmediatypes::kRenderQuality_Full));
  if (r->InitializeResampler(inputRate, outputRate, channels, 0) != 0) return {};
  return r;
}

}  // namespace KZ
