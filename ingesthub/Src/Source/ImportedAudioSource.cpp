#include "ImportedAudioSource.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "Audio/AudioWaveform.h"
#include "AudioBlocks.h"
#include "AudioSourceImpl.h"
#include "Soundmill/AudioResampler.h"
#include "Tapewell/AudioTypes.h"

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
  // A length of more blocks than a source may have is a damaged stream:
  // nothing is sized for it.
  if (rate.GetTicksPerFrame() <= 0 || duration < 0 ||
      yulmediatypes::ToFrame64(duration, rate) / kBlockFrames + 1 > AudioSourceImpl::kMaxBlocks)
    return static_cast<std::int32_t>(0xA00F0006u);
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
    : holder_(std::move(holder)),
      stream_(stream),
      settings_(settings),
      rate_(rate),
      duration_(duration),
      channels_(YW::ChannelCountOf(static_cast<std::uint32_t>(stream->GetChannelType()))) {
  const yulmediatypes::FrameRate blockRate =
      yulmediatypes::FrameRate::Create(rate.GetTicksPerFrame() * kBlockFrames);
  blockCount_ = static_cast<std::uint32_t>(yulmediatypes::ToFrame64(duration, blockRate) + 1);
  blocks_ = YW::MediaVector<Slot>::Create(blockCount_);
}

ImportedAudioSource::~ImportedAudioSource() {
  if (blocks_) blocks_->Clear();
}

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
  else if (iid == KZ::kIID_IAsyncAudioSource)
    *object = static_cast<KZ::IAsyncAudioSource*>(this);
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
  return AudioWaveform::Over(static_cast<KZ::IAudioSource*>(this));
}

KWB::InterfaceRef<KWB::KWBUnknown> ImportedAudioSource::GetSourceObject() {
  return KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<YW::ISource*>(this));
}

ImportedAudioSource::Block ImportedAudioSource::FindBlock(std::int64_t block, bool load) {
  if (block < 0 || block >= static_cast<std::int64_t>(blockCount_)) return {};
  if (auto use = blocks_->Find(static_cast<std::size_t>(block))) return use.Value().buffer;
  if (!load) return {};
  Block made(new KZ::AudioBuffer(16, true));
  if (!made->Init(channels_, kBlockFrames)) throw std::bad_alloc();
  // A failed read is silence for this read only: nothing of it is kept.
  if (ReadBlock(block, *made) < 0) {
    made->Zero();
    return made;
  }
  blocks_->Store(static_cast<std::size_t>(block), Slot{made}, std::int64_t{channels_} * kBlockFrames * 4);
  return made;
}

std::int32_t ImportedAudioSource::GetAudio(const YW::BinaryData&, KZ::AudioBuffer& buffer,
                                           yulmediatypes::TickTime position, bool) {
  WalkBlocks(yulmediatypes::ToFrame64(position, rate_), buffer.GetNumFrames(),
             [&](std::int64_t block, std::uint32_t offset, std::uint32_t n, std::uint32_t to) {
               const Block samples = FindBlock(block, true);
               CopyBlockFrames(samples.Get(), offset, buffer, to, n);
             });
  buffer.CompleteFill();
  return 0x20070000;
}

void ImportedAudioSource::PrefetchAudio(yulmediatypes::TickTime start, std::uint32_t frameCount) {
  WalkBlocks(
      yulmediatypes::ToFrame64(start, rate_), frameCount,
      [&](std::int64_t block, std::uint32_t, std::uint32_t, std::uint32_t) { FindBlock(block, true); });
}

std::int32_t ImportedAudioSource::ReadCached(yulmediatypes::TickTime start, KZ::AudioBuffer& buffer) {
  std::int32_t result = 0;
  WalkBlocks(yulmediatypes::ToFrame64(start, rate_), buffer.GetNumFrames(),
             [&](std::int64_t block, std::uint32_t offset, std::uint32_t n, std::uint32_t to) {
               const Block samples = FindBlock(block, false);
               // Past the last block is silence, not a block still to come.
               if (!samples && block < static_cast<std::int64_t>(blockCount_)) result = kResult_NotLoaded;
               CopyBlockFrames(samples.Get(), offset, buffer, to, n);
             });
  buffer.CompleteFill();
  return result;
}

std::int32_t ImportedAudioSource::GetCachedAudio(yulmediatypes::TickTime start, KZ::AudioBuffer& buffer) {
  return ReadCached(start, buffer);
}

std::int32_t ImportedAudioSource::GetCachedAudioConcurrent(yulmediatypes::TickTime start,
                                                           KZ::AudioBuffer& buffer) {
  return ReadCached(start, buffer);
}

std::int32_t ImportedAudioSource::ReadBlock(std::int64_t block, KZ::AudioBuffer& out) {
  const yulmediatypes::FrameRate own = stream_->GetSampleRate();
  const yulmediatypes::TickTime position = block * kBlockFrames * rate_.GetTicksPerFrame();
  if (own == rate_) return stream_->GetAudio(settings_, out, position, false);

  const std::uint32_t channels = out.GetNumChannels();
  const std::uint32_t frames = out.GetNumFrames();
  KWB::InterfaceRef<KZ::IAudioResamplerSpecialized> resampler =
      KZ::AudioResamplerFactory::CreateSpecializedResampler(own, rate_, channels);
  if (!resampler) return static_cast<std::int32_t>(0xA00F0006u);
  // The resampler is read from its input delay before the block, and its
  // output delay dropped: the block's frame 0 is then the sound at its
  // start. The input starts on a whole input frame that is also a whole
  // output frame (a multiple of the rates' common cycle) at or before the
  // block, and the output frames from there to the block are dropped as
  // well, so every block is in phase with the others. Before the stream's
  // start the input is silence, so block 0 is primed like every other
  // block. The input holds all one block needs (more than a block when the
  // rate goes down).
  const auto inRate = static_cast<std::int64_t>(std::llround(own.GetFramesPerSecond()));
  const auto outRate = static_cast<std::int64_t>(std::llround(rate_.GetFramesPerSecond()));
  const std::int64_t cycle = outRate / std::gcd(inRate, outRate);
  const std::int64_t blockStart = block * kBlockFrames;
  const std::int64_t aligned = blockStart / cycle * cycle;
  const std::uint32_t delayIn = resampler->GetDelayInInputFrames();
  const auto skip = static_cast<std::uint32_t>(resampler->GetDelayInOutputFrames() + (blockStart - aligned));
  resampler->SetPosition(aligned);
  const std::uint32_t total = skip + frames;
  const std::uint32_t inputFrames = resampler->GetInputFramesNeeded(total);
  const std::int64_t inputStart = aligned * inRate / outRate - delayIn;

  KZ::AudioBuffer input(16, true), output(16, true);
  if (!input.Init(channels, inputFrames) || !output.Init(channels, total))
    return static_cast<std::int32_t>(0xA00F0006u);
  const auto silent = static_cast<std::uint32_t>(std::clamp<std::int64_t>(-inputStart, 0, inputFrames));
  std::int32_t result = 0;
  if (silent < inputFrames) {
    KZ::AudioBuffer read(16, true);
    if (!read.Init(channels, inputFrames - silent)) return static_cast<std::int32_t>(0xA00F0006u);
    result = stream_->GetAudio(settings_, read, (inputStart + silent) * own.GetTicksPerFrame(), false);
    if (result < 0) return result;
    for (std::uint32_t c = 0; c < channels; ++c)
      std::copy(read.GetChannel(c), read.GetChannel(c) + (inputFrames - silent),
                input.GetChannel(c) + silent);
  }
  resampler->Process(input, output, inputFrames, total);
  for (std::uint32_t c = 0; c < channels; ++c)
    std::copy(output.GetChannel(c) + skip, output.GetChannel(c) + total, out.GetChannel(c));
  return result;
}

}  // namespace QV
