#include "ImportedAudioSource.h"

#include <algorithm>

#include "Audio/AudioWaveform.h"
#include "Soundmill/AudioResampler.h"

namespace QV {

std::int32_t ImportedAudioSource::Create(const KWB::InterfaceRef<KZ::IAudioSource>& stream,
                                         const YW::BinaryData& settings, const yulmediatypes::FrameRate& rate,
                                         KWB::InterfaceRef<KZ::IAudioSource>* source) {
  *source = {};
  if (!stream) throw KWB::NullInterfaceException();
  const yulmediatypes::FrameRate own = stream->GetSampleRate();
  if (own != rate && !KZ::AudioResamplerFactory::IsSpecializedResamplerAvailable(own, rate))
    return static_cast<std::int32_t>(0xA0070077u);
  yulmediatypes::TickTime duration = 0;
  void* face = nullptr;
  if (stream->QueryInterface(YW::kIID_ISource, &face) == 0 && face != nullptr) {
    auto* isource = static_cast<YW::ISource*>(face);
    duration = isource->GetDuration();
    isource->Release();
  }
  KWB::WeakReference holder = KWB::WeakReference::CreateBlock();
  auto* made = new ImportedAudioSource(holder, stream, settings, rate, duration);
  holder.Attach(static_cast<YW::ISource*>(made));
  *source = KWB::InterfaceRef<KZ::IAudioSource>::Adopt(static_cast<KZ::IAudioSource*>(made));
  return 0;
}

ImportedAudioSource::ImportedAudioSource(KWB::WeakReference holder,
                                         const KWB::InterfaceRef<KZ::IAudioSource>& stream,
                                         const YW::BinaryData& settings, const yulmediatypes::FrameRate& rate,
                                         yulmediatypes::TickTime duration)
    : holder_(std::move(holder)), stream_(stream), settings_(settings), rate_(rate), duration_(duration) {}

std::int32_t ImportedAudioSource::Release() {
  const std::int32_t left = holder_.ReleaseStrong();
  if (left == 0) delete this;
  return left;
}

std::int32_t ImportedAudioSource::QueryInterface(const com::GUID& iid, void** object) {
  if (iid == YW::kIID_ISource || iid == KWB::kIID_KWBUnknown)
    *object = static_cast<YW::ISource*>(this);
  else if (iid == KZ::kIID_IAudioSource)
    *object = static_cast<KZ::IAudioSource*>(this);
  else if (iid == KWB::kIID_IWeakReferenceCapable)
    *object = static_cast<KWB::IWeakReferenceCapable*>(this);
  else {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  AddRef();
  return 0;
}

KWB::InterfaceRef<KZ::IAudioWaveform> ImportedAudioSource::GetWaveform() {
  KWB::InterfaceRef<AudioWaveform> waveform = AudioWaveform::CreateAudioWaveform();
  waveform->AttachAudioSource(KWB::InterfaceRef<KZ::IAudioSource>(static_cast<KZ::IAudioSource*>(this)));
  return KWB::InterfaceRef<KZ::IAudioWaveform>(static_cast<KZ::IAudioWaveform*>(waveform.Get()));
}

KWB::InterfaceRef<KWB::KWBUnknown> ImportedAudioSource::GetSourceObject() {
  return KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<YW::ISource*>(this));
}

std::int32_t ImportedAudioSource::GetAudio(const YW::BinaryData& binaryData, KZ::AudioBuffer& buffer,
                                           yulmediatypes::TickTime position, bool flag) {
  const yulmediatypes::FrameRate own = stream_->GetSampleRate();
  const YW::BinaryData& settings = binaryData.Size() != 0 ? binaryData : settings_;
  if (own == rate_) return stream_->GetAudio(settings, buffer, position, flag);

  const std::uint32_t channels = buffer.GetNumChannels();
  const std::uint32_t frames = buffer.GetNumFrames();
  KWB::InterfaceRef<KZ::IAudioResamplerSpecialized> resampler =
      KZ::AudioResamplerFactory::CreateSpecializedResampler(own, rate_, channels);
  if (!resampler) {
    buffer.Zero();
    return static_cast<std::int32_t>(0xA00F0006u);
  }
  // The resampler is read from its input delay before the time, and its
  // output delay dropped: output frame 0 is then the sound at `position`.
  const std::uint32_t delayIn = resampler->GetDelayInInputFrames();
  const std::uint32_t delayOut = resampler->GetDelayInOutputFrames();
  resampler->SetPosition(yulmediatypes::ToFrame64(position, rate_));
  const std::uint32_t total = delayOut + frames;
  const std::uint32_t inputFrames = resampler->GetInputFramesNeeded(total);
  const std::int64_t inputStart = yulmediatypes::ToFrame64(position, own) - delayIn;

  KZ::AudioBuffer input(16, true), output(16, true);
  if (!input.Init(channels, inputFrames) || !output.Init(channels, total)) {
    buffer.Zero();
    return static_cast<std::int32_t>(0xA00F0006u);
  }
  // Sound before the stream's start is silence; the stream is read from 0.
  const std::uint32_t silent =
      static_cast<std::uint32_t>(std::clamp<std::int64_t>(-inputStart, 0, inputFrames));
  std::int32_t result = 0;
  if (silent < inputFrames) {
    KZ::AudioBuffer read(16, true);
    if (!read.Init(channels, inputFrames - silent)) {
      buffer.Zero();
      return static_cast<std::int32_t>(0xA00F0006u);
    }
    result = stream_->GetAudio(settings, read, (inputStart + silent) * own.GetTicksPerFrame(), flag);
    if (result < 0) {
      buffer.Zero();
      return result;
    }
    for (std::uint32_t c = 0; c < channels; ++c)
      std::copy(read.GetChannel(c), read.GetChannel(c) + (inputFrames - silent),
                input.GetChannel(c) + silent);
  }
  resampler->Process(input, output, inputFrames, total);
  for (std::uint32_t c = 0; c < channels; ++c)
    std::copy(output.GetChannel(c) + delayOut, output.GetChannel(c) + total, buffer.GetChannel(c));
  return result;
}

}  // namespace QV
