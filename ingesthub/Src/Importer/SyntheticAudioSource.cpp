/*
 * Serves the sound of an audio stream, read with one fixed set of settings, from a cache of equal
 * blocks. GetAudio and PrefetchAudio load the blocks they lack through FindBlock, while the cached
 * reads take only what is there and report what is not. Duration and state are asked of the
 * stream, and peaks come from it directly, past the cache.
 */
#include "SyntheticAudioSource.h"

#include <algorithm>
#include <cstring>

#include "Audio/AudioWaveform.h"
#include "Source/AudioBlocks.h"
#include "Tapewell/AudioTypes.h"

namespace QV {

namespace {

// Blocks are thinned out like the other sources' blocks.
constexpr std::int32_t kBlockPriority = 3;

}  // namespace

KWB::InterfaceRef<SyntheticAudioSource> SyntheticAudioSource::Create(
    const KWB::InterfaceRef<KZ::IAudioSource>& stream, const YW::BinaryData& settings,
    const yulmediatypes::FrameRate& rate) {
  if (!stream) throw KWB::NullInterfaceException();
  // The constructor takes the holder, so the block has to exist first; it is attached to the
  // object only once construction has finished.
  KWB::WeakReference holder = KWB::WeakReference::CreateBlock();
  auto* made = new SyntheticAudioSource(holder, stream, settings, rate);
  holder.Attach(static_cast<YW::ISource*>(made));
  return KWB::InterfaceRef<SyntheticAudioSource>::Adopt(made);
}

SyntheticAudioSource::SyntheticAudioSource(KWB::WeakReference holder,
                                           KWB::InterfaceRef<KZ::IAudioSource> stream,
                                           const YW::BinaryData& settings,
                                           const yulmediatypes::FrameRate& rate)
    : holder_(std::move(holder)),
      stream_(std::move(stream)),
      settings_(settings),
      rate_(rate),
      channels_(YW::ChannelCountOf(static_cast<std::uint32_t>(stream_->GetChannelType()))),
      blocks_(kBlockPriority) {}

SyntheticAudioSource::~SyntheticAudioSource() { blocks_.Clear(); }

std::int32_t SyntheticAudioSource::Release() {
  // The strong count lives in the weak-reference block, not in the object, so the last release is
  // decided there.
  const std::int32_t left = holder_.ReleaseStrong();
  if (left == 0) delete this;
  return left;
}

std::int32_t SyntheticAudioSource::QueryInterface(const com::GUID& iid, void** object) {
  // KWBUnknown is answered with the ISource face, the same one GetSourceObject returns. Each face
  // is cast to its own type before it becomes a void pointer, because the bases can lie at
  // different addresses.
  if (iid == YW::kIID_ISource || iid == KWB::kIID_KWBUnknown)
    *object = static_cast<YW::ISource*>(this);
  else if (iid == KZ::kIID_IAudioSource)
    *object = static_cast<KZ::IAudioSource*>(this);
  else if (iid == KZ::kIID_IAsyncAudioSource)
    *object = static_cast<KZ::IAsyncAudioSource*>(this);
  else if (iid == KZ::kIID_IPeakAudioSource)
    *object = static_cast<KZ::IPeakAudioSource*>(this);
  else if (iid == KWB::kIID_IWeakReferenceCapable)
    *object = static_cast<KWB::IWeakReferenceCapable*>(this);
  else {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  AddRef();
  return 0;
}

KWB::InterfaceRef<YW::ISource> SyntheticAudioSource::StreamSource() const {
  void* face = nullptr;
  // A stream without an ISource face gives an empty reference, for which GetDuration and
  // GetSourceState answer 0.
  if (stream_->QueryInterface(YW::kIID_ISource, &face) != 0 || face == nullptr) return {};
  return KWB::InterfaceRef<YW::ISource>::Adopt(static_cast<YW::ISource*>(face));
}

yulmediatypes::TickTime SyntheticAudioSource::GetDuration() {
  const auto source = StreamSource();
  return source ? source->GetDuration() : 0;
}

std::uint32_t SyntheticAudioSource::GetSourceState() {
  const auto source = StreamSource();
  return source ? source->GetSourceState() : 0;
}

KWB::InterfaceRef<KWB::KWBUnknown> SyntheticAudioSource::GetSourceObject() {
  return KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<YW::ISource*>(this));
}

std::int64_t SyntheticAudioSource::ToFrame(yulmediatypes::TickTime time) {
  return yulmediatypes::ToFrame64(time, stream_->GetSampleRate());
}

// Returns the block with this number, from the cache or, if `load` is set, read from the stream.
// Without `load` a missing block comes back empty; with it the result is a block or an exception.
SyntheticAudioSource::Block SyntheticAudioSource::FindBlock(std::int64_t block, bool load) {
  if (Block found = blocks_.Find(block)) return found;
  if (!load) return {};
  Block made(new KZ::AudioBuffer(16, true));
  if (!made->Init(channels_, kBlockFrames)) throw std::bad_alloc();
  // Block n starts at frame n * kBlockFrames, so block 3 is read from the time of frame 3 *
  // kBlockFrames. GetAudio and the cached reads rely on the same numbering.
  const yulmediatypes::TickTime start = block * kBlockFrames * stream_->GetSampleRate().GetTicksPerFrame();
  // A failed read leaves the block silent: the plug-in's sound is what it
  // makes of that time.
  if (stream_->GetAudio(settings_, *made, start, false) < 0) made->Zero();
  // Widened first, so the product is formed in 64 bits: two channels cost 8 * kBlockFrames. A
  // block silenced after a failed read is cached too, and the stream is not asked again while it
  // stays.
  const std::int64_t cost = std::int64_t{channels_} * kBlockFrames * 4;
  // Another thread may have cached the block meanwhile: the first one stays.
  if (!blocks_.Insert(block, made, cost))
    if (Block first = blocks_.Find(block)) return first;
  // Also reached when the insert was refused but the other thread's block has already left the
  // cache: the caller still gets the samples just read.
  return made;
}

// The settings passed in are ignored: blocks are cached by number alone and were read with
// settings_, so other settings could not be told apart. The result is fixed, since FindBlock turns
// a failed read into silence.
std::int32_t SyntheticAudioSource::GetAudio(const YW::BinaryData&, KZ::AudioBuffer& buffer,
                                            yulmediatypes::TickTime position, bool) {
  // `offset` counts frames within the block and `to` within the buffer. A 100-frame read starting
  // 40 frames before block 5 copies the last 40 frames of block 4 to 0, then 60 frames of block 5
  // to 40.
  WalkBlocks(ToFrame(position), buffer.GetNumFrames(),
             [&](std::int64_t block, std::uint32_t offset, std::uint32_t n, std::uint32_t to) {
               const Block samples = FindBlock(block, true);
               CopyBlockFrames(samples.Get(), offset, buffer, to, n);
             });
  buffer.CompleteFill();
  return 0x20070000;
}

// Reads the missing blocks on the calling thread and drops the references; only the cache keeps
// them for later reads.
void SyntheticAudioSource::PrefetchAudio(yulmediatypes::TickTime start, std::uint32_t frameCount) {
  WalkBlocks(
      ToFrame(start), frameCount,
      [&](std::int64_t block, std::uint32_t, std::uint32_t, std::uint32_t) { FindBlock(block, true); });
}

std::int32_t SyntheticAudioSource::ReadCached(yulmediatypes::TickTime start, KZ::AudioBuffer& buffer) {
  std::int32_t result = 0;
  WalkBlocks(ToFrame(start), buffer.GetNumFrames(),
             [&](std::int64_t block, std::uint32_t offset, std::uint32_t n, std::uint32_t to) {
               const Block samples = FindBlock(block, false);
               // One missing block decides the result for the whole read, and later blocks do not
               // reset it. The walk still goes on, so blocks that are cached are copied.
               if (!samples) result = kResult_NotLoaded;
               CopyBlockFrames(samples.Get(), offset, buffer, to, n);
             });
  buffer.CompleteFill();
  return result;
}

// Both read with views of their own: the blocks are copied, so nothing of
// the object is shared between readers.
std::int32_t SyntheticAudioSource::GetCachedAudio(yulmediatypes::TickTime start, KZ::AudioBuffer& buffer) {
  return ReadCached(start, buffer);
}

std::int32_t SyntheticAudioSource::GetCachedAudioConcurrent(yulmediatypes::TickTime start,
                                                            KZ::AudioBuffer& buffer) {
  return ReadCached(start, buffer);
}

KWB::InterfaceRef<KZ::IAudioWaveformBuffer> SyntheticAudioSource::GetPeaks(const YW::BinaryData&,
                                                                           yulmediatypes::TickTime position,
                                                                           float peakRate,
                                                                           std::uint32_t count) {
  void* face = nullptr;
  if (stream_->QueryInterface(KZ::kIID_IPeakAudioSource, &face) != 0 || face == nullptr) return {};
  auto peaks = KWB::InterfaceRef<KZ::IPeakAudioSource>::Adopt(static_cast<KZ::IPeakAudioSource*>(face));
  // Here too settings_ replaces the caller's settings, so the peaks belong to the same sound as
  // the blocks.
  return peaks->GetPeaks(settings_, position, peakRate, count);
}

KWB::InterfaceRef<KZ::IAudioWaveform> SyntheticAudioSource::GetWaveform() {
  // Built over this object, not over stream_, so audio read through that face uses settings_ and
  // the cached blocks.
  return AudioWaveform::Over(static_cast<KZ::IAudioSource*>(this));
}

}  // namespace QV
