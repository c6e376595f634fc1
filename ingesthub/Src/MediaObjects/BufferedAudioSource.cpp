/*
 * Serves float audio from a cache of fixed-size blocks filled by asynchronous reads from an
 * attached source. Attaching comes first, as it sets the rate, sample form and block count the
 * rest depends on. GetAudio copies cached blocks; for an absent one, a waiting caller goes through
 * Prefetch and StartBlockRead, then sleeps until OnAudioRead has stored the answer or time runs
 * out. The table of pending reads and the event telling that none is left change together under
 * one lock.
 */
#include "BufferedAudioSource.h"

#include <algorithm>
#include <cstring>

#include "Soundmill/AudioSubBuffer.h"
#include "Soundmill/SampleConversion.h"

namespace ingesthub {
namespace {

constexpr std::int32_t kResult_Failed = static_cast<std::int32_t>(0xA00F0001u);
// Masking with this gives the offset within a block, and with its complement the block's start;
// both hold only while kBlockFrames is a power of two.
constexpr std::uint64_t kBlockMask = BufferedAudioSource::kBlockFrames - 1;

template <class T>
KWB::InterfaceRef<T> Query(KWB::KWBUnknown& object, const com::GUID& iid) {
  void* answer = nullptr;
  if (object.QueryInterface(iid, &answer) != 0 || answer == nullptr) return {};
  // Adopt takes over the reference QueryInterface handed out instead of adding another.
  return KWB::InterfaceRef<T>::Adopt(static_cast<T*>(answer));
}

// Silence over `frames` frames of every channel of `buffer` from `at`.
void ZeroRange(KZ::AudioBufferBase& buffer, std::uint32_t at, std::uint32_t frames) {
  // Tested first, since the unsigned subtraction below would wrap for a start past the end.
  if (at >= buffer.GetNumFrames()) return;
  frames = std::min(frames, buffer.GetNumFrames() - at);
  for (std::uint32_t c = 0; c < buffer.GetNumChannels(); ++c) {
    std::memset(buffer.GetChannel(c) + at, 0, frames * sizeof(float));
  }
}

}  // namespace

BufferedAudioSource::~BufferedAudioSource() {
  if (blocks_) blocks_->Clear();
}

std::int32_t BufferedAudioSource::AddRef() { return ++references_; }

std::int32_t BufferedAudioSource::Release() {
  const std::int32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

std::int32_t BufferedAudioSource::QueryInterface(const com::GUID& iid, void** object) {
  if (iid == KZ::kIID_IBufferedAudioSource || iid == kIID_AudioMediaSource || iid == KWB::kIID_KWBUnknown) {
    *object = static_cast<KZ::IBufferedAudioSource*>(this);
    AddRef();
    return 0;
  }
  *object = nullptr;
  return KWB::kResult_NoInterface;
}

KWB::InterfaceRef<BufferedAudioSource> BufferedAudioSource::GetSelfReference() {
  return KWB::InterfaceRef<BufferedAudioSource>(this);
}

std::int32_t BufferedAudioSource::AttachMediaSource(const KWB::InterfaceRef<IAudioMediaSource>& source) {
  source_ = source;
  auto media = Query<IMediaSource>(*source_, kIID_IMediaSource);
  auto properties = media->GetProperties();
  if (!properties) throw KWB::NullInterfaceException();
  auto audio = Query<IAudioMediaSourceProperties>(*properties, kIID_IAudioMediaSourceProperties);
  auto timing = Query<IMediaSourceProperties>(*properties, kIID_IMediaSourceProperties);

  sampleRate_ = timing->GetFrameRate().Value();
  channelCount_ = audio->GetChannelCount().Value();
  // Samples in representation 2 are converted from 32-bit integers to floats when a read arrives.
  integerSamples_ = audio->GetSampleRepresentation().Value() == 2;

  // A count the plug-in did not give, or one past what memory could ever
  // index, leaves the source without blocks rather than sizing a vector
  // from a meaningless value.
  const auto frames = timing->GetFrameCount();
  if (!frames.IsValid() || frames.Value() < 0 ||
      static_cast<std::uint64_t>(frames.Value()) / kBlockFrames + 1 > kMaxBlocks) {
    // With no blocks, Prefetch does nothing and GetAudio gives silence and a failure.
    blockCount_ = 0;
    return kResult_Failed;
  }
  // A length of 2 * kBlockFrames + 5 frames gives three blocks; exactly 2 * kBlockFrames also
  // gives three, the last one without frames.
  blockCount_ = static_cast<std::uint32_t>(frames.Value() / kBlockFrames + 1);
  blocks_ = YW::MediaVector<BufferEntry>::Create(blockCount_);
  return 0;
}

// Widens the range to whole blocks: 2 frames from frame kBlockFrames - 1 give from 0 and to 2 *
// kBlockFrames, so blocks 0 and 1 are wanted. Cached blocks are skipped. This only starts reads;
// waiting is left to the caller.
std::int32_t BufferedAudioSource::Prefetch(yulmediatypes::TickTime start, std::uint32_t frames) {
  if (blockCount_ == 0) return 0;
  const std::int64_t first = yulmediatypes::ToFrame64(start, sampleRate_);
  const std::uint64_t from = static_cast<std::uint64_t>(first) & ~kBlockMask;
  const std::uint64_t to = (static_cast<std::uint64_t>(first) + frames + kBlockMask) & ~kBlockMask;
  if (first < 0 || from >= to) return 0;
  for (std::uint64_t b = from; b < to; b += kBlockFrames) {
    const std::uint64_t k = b / kBlockFrames;
    if (k >= blockCount_) break;
    if (blocks_->Find(k)) continue;
    StartBlockRead(static_cast<std::int64_t>(b));
  }
  return 0;
}

void BufferedAudioSource::StartBlockRead(std::int64_t blockStart) {
  std::lock_guard hold(lock_);
  const yulmediatypes::TickTime position = blockStart * sampleRate_.GetTicksPerFrame();
  yulcore::utility::Guid id;
  if (source_->GetAudioID(position, kBlockFrames, &id) < 0) return;
  if (pending_.count(id) != 0) return;
  // The event is reset and the entry made before the read is asked for, so that the answer finds
  // its entry and a waiter does not see the event still set from earlier reads.
  allReadsDone_.Reset();
  pending_.emplace(id, blockStart);
  // The handler holds this object until the plug-in has answered.
  IAudioMediaSource::AudioReadHandler handler = [self = GetSelfReference()](
                                                    std::int64_t operation,
                                                    KWB::ObjectPtr<IAudioMediaSource::AudioArray> samples,
                                                    yulcore::utility::Guid content, std::int32_t result) {
    self->OnAudioRead(operation, std::move(samples), content, result);
  };
  std::int64_t operation = 0;
  if (source_->ReadAudio(position, kBlockFrames, std::move(handler), id, &operation) < 0) {
    // Without taking the entry back, a refused read would keep GetAudio waiting for its full time.
    pending_.erase(id);
    if (pending_.empty()) allReadsDone_.Set();
  }
}

// A failed or empty answer stores nothing but still gives up its entry, so waiters can wake and a
// later Prefetch can ask again. An answer with an unknown id stores nothing, and a block already
// cached is kept.
void BufferedAudioSource::OnAudioRead(std::int64_t, KWB::ObjectPtr<IAudioMediaSource::AudioArray> samples,
                                      yulcore::utility::Guid contentID, std::int32_t result) {
  std::lock_guard hold(lock_);
  const auto found = pending_.find(contentID);
  if (found != pending_.end()) {
    const std::size_t k = static_cast<std::size_t>(found->second / kBlockFrames);
    if (result >= 0 && samples && k < blockCount_ && !blocks_->Find(k)) {
      IAudioMediaSource::AudioArray& array = *samples;
      if (integerSamples_) {
        for (auto& channel : array.channels) KZ::ConvertInt32ToFloat32InPlace(channel.data(), channel.size());
      }
      // The shell gets pointers into the channels, so the entry takes ownership of the array too
      // and keeps the samples alive beside it.
      array.channelPointers.clear();
      for (auto& channel : array.channels) array.channelPointers.push_back(channel.data());
      BufferEntry entry;
      entry.shell = std::make_shared<KZ::AudioBufferShell>();
      entry.shell->Init(static_cast<std::uint32_t>(array.channelPointers.size()));
      const auto length = array.channels.empty() ? 0u : static_cast<std::uint32_t>(array.channels[0].size());
      entry.shell->Assign(array.channelPointers.data(), length);
      // Size in bytes: two channels of 1000 floats cost 8000.
      const std::int64_t cost = static_cast<std::int64_t>(array.channels.size()) * length * 4;
      entry.samples = std::move(samples);
      blocks_->Store(k, std::move(entry), cost);
    }
    pending_.erase(found);
  }
  if (pending_.empty()) allReadsDone_.Set();
}

// Returns false with the target untouched when the block is not cached. A short block is made up
// with silence: if 300 frames are asked for and 100 copied, the 200 from at + 100 on are zeroed.
bool BufferedAudioSource::CopyFromBlock(std::size_t block, std::uint32_t offset, KZ::AudioBufferBase& target,
                                        std::uint32_t at, std::uint32_t frames) {
  const auto use = blocks_->Find(block);
  if (!use) return false;
  const KZ::AudioBufferShell& shell = *use.Value().shell;
  KZ::AudioSubBuffer from;
  from.Init(shell.GetNumChannels());
  from.Assign(shell, offset);
  KZ::AudioSubBuffer into;
  into.Init(target.GetNumChannels());
  into.Assign(target, at);
  const std::uint32_t copied = into.CopyFrom(from, std::min(frames, from.GetNumFrames()));
  ZeroRange(target, at + copied, frames - copied);
  return true;
}

std::int32_t BufferedAudioSource::GetAudio(yulmediatypes::TickTime position, KZ::AudioBufferBase& buffer,
                                           bool wait) {
  if (blockCount_ == 0) {
    buffer.Zero();
    buffer.CompleteFill();
    return kResult_Failed;
  }
  const std::int64_t frame = std::max<std::int64_t>(0, yulmediatypes::ToFrame64(position, sampleRate_));
  std::uint64_t k = static_cast<std::uint64_t>(frame) / kBlockFrames;
  std::uint32_t offset = static_cast<std::uint32_t>(static_cast<std::uint64_t>(frame) & kBlockMask);
  std::uint32_t remaining = buffer.GetNumFrames();
  std::uint32_t at = 0;
  std::int32_t result = 0;
  // A start beyond the last block gives silence and is not an error.
  if (k >= blockCount_) {
    buffer.Zero();
  } else {
    while (remaining > 0) {
      // Stops at the block's edge: with 100 frames left in this block and 300 wanted, 100 come
      // from here and 200 from the start of the next.
      const std::uint32_t n = std::min(kBlockFrames - offset, remaining);
      if (!CopyFromBlock(k, offset, buffer, at, n) && wait) {
        Prefetch(static_cast<std::int64_t>(k * kBlockFrames) * sampleRate_.GetTicksPerFrame(), kBlockFrames);
        // The event waits for all pending reads, not just this block's, so it can time out
        // although this block has arrived. The second copy therefore decides between a late
        // success and a timeout.
        const bool done = allReadsDone_.Wait(kWaitMilliseconds);
        if (CopyFromBlock(k, offset, buffer, at, n)) {
          result = done ? 0 : kResult_SucceededAfterTimeOut;
        } else {
          result = kResult_MediaSourceTimedOut;
        }
      }
      remaining -= n;
      if (remaining == 0) break;
      at += n;
      ++k;
      offset = 0;
      if (k >= blockCount_) {
        ZeroRange(buffer, at, remaining);
        break;
      }
    }
  }
  buffer.CompleteFill();
  return result;
}

}  // namespace ingesthub
