/*
 * Turns a time range of sound into packed minimum and maximum pairs for drawing. A request first
 * runs GenerateWaveform on the caller's thread against stored chunks alone; if that leaves points
 * open, the same range is queued and generated again with computing allowed. GenerateWaveform
 * copies the points out of chunks, and ComputeChunk makes a missing one through PeakChunk or
 * SampleChunk and stores it for later requests. A finished buffer is announced to the UI thread by
 * a message. Locks nest in one order: the scratch lock before the source lock, and the setup lock
 * is not held while a chunk is computed.
 */
#include "AudioWaveform.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "KWBMessaging/Station.h"
#include "Soundmill/AudioWaveformMessages.h"
#include "Source/AudioPeakFile.h"
#include "Source/AudioSourceImpl.h"
#include "yulcore/Contract.h"

namespace QV {

namespace {

// Chunks are thinned out before the frames and blocks that cost more to
// make again.
constexpr std::int32_t kChunkPriority = 1;

// The process's one scratch buffer for samples, and the lock that gives it
// to one generation at a time.
KWB::CriticalSection& ScratchLock() {
  // Never destroyed, so a thread still running at exit can take it.
  static auto* lock = new KWB::CriticalSection;
  return *lock;
}

// Use only with ScratchLock held; SampleChunk gives the buffer its shape, and the samples in it
// mean nothing once the lock is let go.
KZ::AudioBuffer& Scratch() {
  static KZ::AudioBuffer* scratch = new KZ::AudioBuffer(16, true);  // lives as long as the process
  return *scratch;
}

std::uint32_t Pack(float maximum, float minimum) { return AudioPeakFile::PackRun(maximum, minimum); }

// The casts to a signed type bring back negative values: 0xC0004000 gives High -16384, the
// minimum, and Low 16384, the maximum.
std::int16_t High(std::uint32_t packed) { return static_cast<std::int16_t>(packed >> 16); }
std::int16_t Low(std::uint32_t packed) { return static_cast<std::int16_t>(packed & 0xFFFF); }

double Seconds(yulmediatypes::TickTime ticks) {
  return static_cast<double>(ticks) / static_cast<double>(yulmediatypes::kTicksPerSecond);
}

}  // namespace

KWB::InterfaceRef<AudioWaveform> AudioWaveform::CreateAudioWaveform() {
  // The block comes before the object because the object's AddRef and Release count in it. It is
  // attached through the IAudioWaveform face, the same one QueryInterface gives as the object's
  // identity.
  KWB::WeakReference holder = KWB::WeakReference::CreateBlock();
  auto* made = new AudioWaveform(holder);
  holder.Attach(static_cast<KZ::IAudioWaveform*>(made));
  return KWB::InterfaceRef<AudioWaveform>::Adopt(made);
}

KWB::InterfaceRef<KZ::IAudioWaveform> AudioWaveform::Over(AudioSourceImpl* source) {
  KWB::InterfaceRef<AudioWaveform> waveform = CreateAudioWaveform();
  waveform->AttachSource(source);
  return KWB::InterfaceRef<KZ::IAudioWaveform>(static_cast<KZ::IAudioWaveform*>(waveform.Get()));
}

KWB::InterfaceRef<KZ::IAudioWaveform> AudioWaveform::Over(KZ::IAudioSource* source) {
  KWB::InterfaceRef<AudioWaveform> waveform = CreateAudioWaveform();
  waveform->AttachAudioSource(KWB::InterfaceRef<KZ::IAudioSource>(source));
  return KWB::InterfaceRef<KZ::IAudioWaveform>(static_cast<KZ::IAudioWaveform*>(waveform.Get()));
}

AudioWaveform::AudioWaveform(KWB::WeakReference holder)
    : holder_(std::move(holder)), chunks_(kChunkPriority) {}

AudioWaveform::~AudioWaveform() = default;

std::int32_t AudioWaveform::Release() {
  // The count is kept in a local because holder_ is a member and is gone after the delete.
  const std::int32_t left = holder_.ReleaseStrong();
  if (left == 0) delete this;
  return left;
}

std::int32_t AudioWaveform::QueryInterface(const com::GUID& iid, void** object) {
  // The class ID also yields the IAudioWaveform face, not an AudioWaveform pointer, so a caller
  // must cast from that base. Each face has its own cast because the bases lie at different
  // addresses in the object.
  if (iid == KZ::kIID_IAudioWaveform || iid == KWB::kIID_KWBUnknown || iid == kClassID_AudioWaveform)
    *object = static_cast<KZ::IAudioWaveform*>(this);
  else if (iid == KZ::kIID_IAudioWaveformGenerator)
    *object = static_cast<KZ::IAudioWaveformGenerator*>(this);
  else if (iid == KWB::kIID_IWeakReferenceCapable)
    *object = static_cast<KWB::IWeakReferenceCapable*>(this);
  else {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  AddRef();
  return 0;
}

void AudioWaveform::AttachSource(AudioSourceImpl* source) {
  if (source == nullptr) throw KWB::NullInterfaceException();
  KWB::CriticalSection::Lock hold(setupLock_);
  source_ = KWB::InterfaceRef<KZ::IAudioSource>(static_cast<KZ::IAudioSource*>(source));
  impl_ = source;
  channels_ = YW::ChannelCountOf(static_cast<std::uint32_t>(source->GetChannelType()));
  sampleRate_ = source->GetSampleRate();
  // The peak file is fetched only here, so one that the source gets after attaching is not seen by
  // this waveform.
  peakFile_ = source->GetPeakFile();
}

void AudioWaveform::AttachAudioSource(const KWB::InterfaceRef<KZ::IAudioSource>& source) {
  if (!source) throw KWB::NullInterfaceException();
  KWB::CriticalSection::Lock hold(setupLock_);
  plainSource_ = source;
  channels_ = YW::ChannelCountOf(static_cast<std::uint32_t>(source->GetChannelType()));
  sampleRate_ = source->GetSampleRate();
}

void AudioWaveform::DetachSource() {
  // Taking the source lock first waits for a chunk that is being read, so the source does not
  // vanish under it. A generation that is between chunks goes on with stored ones and gets
  // kWaveform_NoSource at the next it has to compute.
  KWB::CriticalSection::Lock holdSource(sourceLock_);
  KWB::CriticalSection::Lock holdSetup(setupLock_);
  source_ = {};
  impl_ = nullptr;
  plainSource_ = {};
}

void AudioWaveform::SetSpeed(double speed) {
  // GenerateWaveform divides by the speed, hence no zero. A new speed needs no clearing of chunks,
  // since it changes the point rate and that is part of their key.
  if (speed == 0) yulcore::debug::ThrowInputContractViolation("inSpeed != 0", "AudioWaveform", __LINE__);
  speed_ = speed;
}

void AudioWaveform::SetSingleChannel(std::int32_t channel) {
  // Negative numbers pass and mean all channels, stored as -1. Before a source is attached
  // channels_ is 0, so only negative numbers pass.
  if (!(channel < static_cast<std::int32_t>(channels_)))
    yulcore::debug::ThrowInputContractViolation("inSingleChannel < static_cast<KWB::SInt32>(mNumChannels)",
                                                "AudioWaveform", __LINE__);
  // Chunks hold the channels drawn when they were made: another choice
  // makes them again.
  if (channel != singleChannel_) chunks_.Clear();
  singleChannel_ = channel < 0 ? -1 : channel;
}

KWB::InterfaceRef<KWB::KWBUnknown> AudioWaveform::GetWaveformObject() {
  return KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<KZ::IAudioWaveform*>(this));
}

void AudioWaveform::SizeBuffer(KZ::IAudioWaveformBuffer& buffer, std::uint32_t points) {
  auto& lists = buffer.GetChannels();
  lists.clear();
  // The number of lists is fixed by the channel choice at this moment; a later SetSingleChannel
  // does not reshape buffers already made, which is why the copying in GenerateWaveform checks
  // both sizes.
  lists.assign(DrawnChannels(), std::vector<std::uint32_t>(points, 0));
  buffer.SetValidPointCount(0);
}

KWB::InterfaceRef<KZ::IAudioWaveformBuffer> AudioWaveform::CreateWaveformBuffer(
    std::uint32_t points, std::uint32_t identification) {
  KWB::InterfaceRef<KZ::IAudioWaveformBuffer> buffer = KZ::AudioWaveformQueue::CreateAudioWaveformBuffer();
  if (!buffer) throw KWB::NullInterfaceException();
  buffer->SetIdentification(identification);
  SizeBuffer(*buffer, points);
  return buffer;
}

void AudioWaveform::RequestWaveform(yulmediatypes::TickTime start, yulmediatypes::TickTime end,
                                    const KWB::InterfaceRef<KZ::IAudioWaveformBuffer>& buffer) {
  RequestWaveformWithGate(start, end, buffer, {});
}

void AudioWaveform::RequestWaveformWithGate(
    yulmediatypes::TickTime start, yulmediatypes::TickTime end,
    const KWB::InterfaceRef<KZ::IAudioWaveformBuffer>& buffer,
    const KWB::InterfaceRef<KZ::IAudioWaveformWaitableGateHolder>& gate) {
  if (!(end > start))
    yulcore::debug::ThrowInputContractViolation("inEnd > inStart", "AudioWaveform", __LINE__);
  if (!buffer) throw KWB::NullInterfaceException();
  const std::uint32_t points = buffer->GetPointCount();
  yulmediatypes::TickTime ready = 0;
  // With cacheOnly true this computes nothing, so the calling thread does not wait for a source to
  // be read.
  GenerateWaveform(start, end, points, buffer, true, gate, &ready);
  // Zero points and a missing source also end here, as GenerateWaveform then sets the valid count
  // to the full count. If only some chunks were stored, the queued run starts over from the first
  // point.
  if (buffer->IsFinished() || buffer->GetValidPointCount() == points) return;
  KWB::InterfaceRef<KZ::IAudioWaveformGenerator> self(static_cast<KZ::IAudioWaveformGenerator*>(this));
  KZ::AudioWaveformQueue::GetQueue().QueueRequest(
      KZ::AudioWaveformRequest::CreateAudioWaveformRequest(self, start, end, points, buffer, gate).Get());
}

void AudioWaveform::PostUpdate(KZ::IAudioWaveformBuffer& buffer) {
  KWB::StationUtils::PostMessageToUIThread(buffer.GetStation(),
                                           KZ::AudioWaveformUpdate(buffer.GetIdentification()), false);
}

std::int32_t AudioWaveform::GenerateWaveform(yulmediatypes::TickTime start, yulmediatypes::TickTime end,
                                             std::uint32_t points,
                                             const KWB::InterfaceRef<KZ::IAudioWaveformBuffer>& buffer,
                                             bool cacheOnly,
                                             const KWB::InterfaceRef<KZ::IAudioWaveformWaitableGateHolder>&,
                                             yulmediatypes::TickTime* readyTime) {
  if (!(end > start))
    yulcore::debug::ThrowInputContractViolation("inEnd > inStart", "AudioWaveform", __LINE__);
  // A negative start would make the first point negative, and its chunk and offset would wrap when
  // cast to unsigned.
  if (!(start >= yulmediatypes::kTime_Zero))
    yulcore::debug::ThrowInputContractViolation("inStart >= yulmediatypes::kTime_Zero", "AudioWaveform",
                                                __LINE__);
  if (!buffer) throw KWB::NullInterfaceException();
  if (KZ::AudioWaveformQueue::IsAborted()) return KZ::kWaveform_Aborted;
  // Nothing to draw: the drawer hears at once.
  if (points == 0) {
    buffer->SetValidPointCount(0);
    PostUpdate(*buffer);
    return 0;
  }
  bool hasPeaks = false, hasPlain = false;
  {
    // The lock covers only this look at the sources. Holding it into ComputeChunk, which takes the
    // source lock, would reverse the order used by DetachSource and could deadlock.
    KWB::CriticalSection::Lock hold(setupLock_);
    if (!source_ && !plainSource_) {
      buffer->SetValidPointCount(points);
      PostUpdate(*buffer);
      return KZ::kWaveform_NoSource;
    }
    sampleRate_ = source_ ? source_->GetSampleRate() : plainSource_->GetSampleRate();
    hasPeaks = static_cast<bool>(peakFile_);
    hasPlain = static_cast<bool>(plainSource_);
  }
  auto& lists = buffer->GetChannels();
  // An attached family source without a peak file is drawn as a flat line and counted as complete;
  // its samples are not read.
  if (!hasPlain && !hasPeaks) {
    for (auto& list : lists)
      std::fill(list.begin(), list.begin() + std::min<std::size_t>(points, list.size()), 0);
    buffer->SetValidPointCount(points);
    PostUpdate(*buffer);
    return 0;
  }
  const double seconds = Seconds(end - start);
  const double speed = speed_.load();
  // The range is in played time and the chunks are in source time. With 1,000 points over 10 s at
  // speed 2, pointRate is 50 points per source second and rateAtSpeed 100 per played second. A
  // start of 3 s gives first = 300, so chunk 2 and offset 44, which lies 6 s into the source.
  const double pointRate = static_cast<double>(points) / (seconds * speed);
  const yulmediatypes::FrameRate rate(pointRate);
  const yulmediatypes::FrameRate rateAtSpeed(pointRate * speed);
  const std::int64_t first = yulmediatypes::ToFrame64(start, rateAtSpeed);
  std::uint32_t chunk = static_cast<std::uint32_t>(first / kChunkPoints);
  std::uint32_t offset = static_cast<std::uint32_t>(first % kChunkPoints);
  std::uint32_t filled = 0;
  std::int32_t result = 0;
  // Chunks are counted from time zero and not from the start of the request, so a view scrolled at
  // the same zoom finds its old chunks again. From offset 44 the first chunk gives 84 points, the
  // next ones up to 128 each.
  while (filled < points) {
    if (!buffer->IsWanted()) return KZ::kWaveform_Aborted;
    KWB::InterfaceRef<KZ::IAudioWaveformBuffer> data = chunks_.Find({chunk, rate});
    if (!data) {
      if (cacheOnly) return KZ::kWaveform_NotCached;
      // Taken anew for each missing chunk, so other generations can get a turn in between.
      // ComputeChunk takes the source lock inside it; code holding the source lock must not ask
      // for this one.
      KWB::CriticalSection::Lock scratchHold(ScratchLock());
      result = ComputeChunk(rate, Scratch(), chunk, &data);
    }
    if (result < 0) {
      if (result == KZ::kWaveform_SamplesNotReady && readyTime != nullptr) {
        // readyPoint counts chunks, not points. For 1,000 points from point 300 it is 1300 / 128 +
        // 2 = 12, so 1,536 points' worth of source time plus one piece of samples, a little beyond
        // the range's end. Other failures leave *readyTime as it was.
        const std::int64_t readyPoint = (std::int64_t{points} + first) / kChunkPoints + 2;
        *readyTime = readyPoint * kChunkPoints * rate.GetTicksPerFrame() +
                     std::int64_t{kPieceFrames} * sampleRate_.GetTicksPerFrame();
      }
      return result;
    }
    if (KZ::AudioWaveformQueue::IsAborted()) return KZ::kWaveform_Aborted;
    auto& from = data->GetChannels();
    // A point that has no room in the target is skipped but still counted, so the loop ends even
    // when the buffer is shorter than points.
    for (std::uint32_t j = offset; j < kChunkPoints && filled < points; ++j, ++filled)
      for (std::size_t c = 0; c < lists.size() && c < from.size(); ++c)
        if (filled < lists[c].size()) lists[c][filled] = from[c][j];
    if (data->HasSamplesPerPointMark()) buffer->SetSamplesPerPointMark(true);
    ++chunk;
    offset = 0;
    // Raised only after the points are written, chunk by chunk, so a run that stops early leaves a
    // count that covers just the filled part. No message is posted for such a run.
    buffer->SetValidPointCount(filled);
  }
  PostUpdate(*buffer);
  return result;
}

std::int32_t AudioWaveform::ComputeChunk(const yulmediatypes::FrameRate& pointRate, KZ::AudioBuffer& scratch,
                                         std::uint32_t chunk,
                                         KWB::InterfaceRef<KZ::IAudioWaveformBuffer>* out) {
  if (KZ::AudioWaveformQueue::IsAborted()) return KZ::kWaveform_Aborted;
  KWB::InterfaceRef<KZ::IAudioWaveformBuffer> made = KZ::AudioWaveformQueue::CreateAudioWaveformBuffer();
  if (!made) throw KWB::NullInterfaceException();
  SizeBuffer(*made, kChunkPoints);
  std::int32_t rc = 0;
  {
    KWB::CriticalSection::Lock hold(sourceLock_);
    // Asked again because the source may have been detached since GenerateWaveform looked.
    if (!source_ && !plainSource_) return KZ::kWaveform_NoSource;
    const double samplesPerPoint = sampleRate_.GetFramesPerSecond() / pointRate.GetFramesPerSecond();
    if (samplesPerPoint >= 1.0) made->SetSamplesPerPointMark(true);
    bool peaks = false;
    // Runs serve only when a point spans at least one whole run; below that they are too coarse.
    // At 48,000 samples and 50 points a second a point spans 960 samples, or 3.75 runs of 256. A
    // plain source must also be long enough and offer peaks itself, otherwise its samples are
    // read.
    if (samplesPerPoint >= AudioPeakFile::GetSamplesPerPeak()) {
      if (peakFile_) {
        peaks = true;
      } else if (plainSource_) {
        auto isource = KWB::QueryRef<YW::ISource>(plainSource_.Get(), YW::kIID_ISource);
        peaks = isource && Seconds(isource->GetDuration()) > kPlainPeakSeconds &&
                KWB::QueryRef<KZ::IPeakAudioSource>(plainSource_.Get(), KZ::kIID_IPeakAudioSource);
      }
    }
    rc = peaks ? PeakChunk(samplesPerPoint, chunk, *made)
               : SampleChunk(samplesPerPoint, scratch, chunk, *made);
  }
  // A failed chunk is not stored, so a later request tries it again.
  if (rc < 0) return rc;
  // Four bytes a packed pair: a stereo chunk costs 128 * 4 * 2 = 1,024.
  const std::int64_t cost =
      std::int64_t{kChunkPoints} * 4 * static_cast<std::int64_t>(made->GetChannels().size());
  chunks_.Insert({chunk, pointRate}, made, cost);
  *out = made;
  return 0;
}

// Under the source lock.
std::int32_t AudioWaveform::PeakChunk(double samplesPerPoint, std::uint32_t chunk,
                                      KZ::IAudioWaveformBuffer& out) {
  const double runsPerPoint = samplesPerPoint / AudioPeakFile::GetSamplesPerPeak();
  const std::uint64_t firstPoint = std::uint64_t{chunk} * kChunkPoints;
  // Each boundary is worked out from the absolute point number, so rounding does not add up and
  // the end of one chunk is the start of the next.
  auto runAt = [runsPerPoint](std::uint64_t point) {
    return static_cast<std::uint64_t>(std::floor(static_cast<double>(point) * runsPerPoint));
  };
  // With 3.75 runs a point, chunk 2 starts at point 256 and covers runs 960 up to 1440, so m is
  // 480. The maximum with r0 + 1 asks for at least one run.
  const std::uint64_t r0 = runAt(firstPoint);
  const std::uint64_t r1 = std::max(runAt(firstPoint + kChunkPoints), r0 + 1);
  const auto m = static_cast<std::uint32_t>(r1 - r0);
  // While the source is still being processed, the last run needed must lie within the processed
  // time: 1,440 runs of 256 samples at 48 kHz need 7.68 s. A finished source skips the test, so a
  // range beyond its end is drawn flat instead of failing.
  if (impl_ != nullptr && !impl_->IsFinished(false)) {
    const double runSeconds = AudioPeakFile::GetSamplesPerPeak() / sampleRate_.GetFramesPerSecond();
    const auto needed = static_cast<yulmediatypes::TickTime>(
        static_cast<double>(r1) * runSeconds * static_cast<double>(yulmediatypes::kTicksPerSecond));
    if (needed > impl_->GetProcessedTime()) return KZ::kWaveform_PeaksNotReady;
  }
  KWB::InterfaceRef<KZ::IAudioWaveformBuffer> runs;
  if (peakFile_) {
    runs = peakFile_->GetPeaks(r0, m);
  } else {
    // ComputeChunk has already found this interface under the same hold of the source lock. The
    // reader is asked by time and not by run number: at 187.5 runs a second, run 960 is at 5.12 s.
    auto peaks = KWB::QueryRef<KZ::IPeakAudioSource>(plainSource_.Get(), KZ::kIID_IPeakAudioSource);
    const double runRate = sampleRate_.GetFramesPerSecond() / AudioPeakFile::GetSamplesPerPeak();
    const auto position = static_cast<yulmediatypes::TickTime>(
        static_cast<double>(r0) / runRate * static_cast<double>(yulmediatypes::kTicksPerSecond));
    runs = peaks->GetPeaks(YW::BinaryData(), position, static_cast<float>(runRate), m);
  }
  if (!runs) return KZ::kWaveform_PeaksNotReady;
  auto& from = runs->GetChannels();
  auto& lists = out.GetChannels();
  const std::int32_t single = singleChannel_.load();
  for (std::size_t c = 0; c < lists.size(); ++c) {
    const std::size_t channel = single < 0 ? c : static_cast<std::size_t>(single);
    // A channel that the runs lack keeps the zeros SizeBuffer put there.
    if (channel >= from.size()) continue;
    const std::vector<std::uint32_t>& list = from[channel];
    for (std::uint32_t j = 0; j < kChunkPoints; ++j) {
      // Positions within the fetched runs: at 3.75 runs a point, point 0 of chunk 2 takes runs 0
      // to 2 and point 1 takes runs 3 to 6.
      const std::uint64_t a = runAt(firstPoint + j) - r0;
      const std::uint64_t b = std::max(runAt(firstPoint + j + 1) - r0, a + 1);
      std::int16_t maximum = INT16_MIN, minimum = INT16_MAX;
      for (std::uint64_t r = a; r < b && r < list.size(); ++r) {
        maximum = std::max(maximum, Low(list[r]));
        minimum = std::min(minimum, High(list[r]));
      }
      // Still reversed means no run was read, because the list ended before this point; it becomes
      // silence.
      if (maximum < minimum) maximum = minimum = 0;
      // The maximum goes through an unsigned 16-bit type first, or the sign bits of a negative one
      // would fill the half that holds the minimum.
      lists[c][j] =
          static_cast<std::uint16_t>(maximum) | (std::uint32_t{static_cast<std::uint16_t>(minimum)} << 16);
    }
  }
  out.SetValidPointCount(kChunkPoints);
  return 0;
}

// The scratch buffer must already have the source's channel count and kPieceFrames frames, which
// SampleChunk sees to. Called under the source lock, so impl_ and plainSource_ stay put during the
// read.
std::int32_t AudioWaveform::ReadPiece(std::int64_t first, KZ::AudioBuffer& scratch) {
  const yulmediatypes::TickTime at = first * sampleRate_.GetTicksPerFrame();
  if (impl_ != nullptr) {
    if (!impl_->IsFinished(false) &&
        at + std::int64_t{kPieceFrames} * sampleRate_.GetTicksPerFrame() >= impl_->GetProcessedTime())
      return KZ::kWaveform_NoSource;
    // Only what is cached is served: blocks made earlier and purged since
    // are loaded first, on this worker.
    impl_->PrefetchAudio(at, kPieceFrames);
    return impl_->GetCachedAudioConcurrent(at, scratch) < 0 ? KZ::kWaveform_SamplesNotReady : 0;
  }
  return plainSource_->GetAudio(YW::BinaryData(), scratch, at, false) < 0 ? KZ::kWaveform_SamplesNotReady : 0;
}

// Under the source lock.
std::int32_t AudioWaveform::SampleChunk(double samplesPerPoint, KZ::AudioBuffer& scratch, std::uint32_t chunk,
                                        KZ::IAudioWaveformBuffer& out) {
  if (channels_ == 0 || channels_ > kScratchChannels) return KZ::kWaveform_NoSource;
  // All channels are read even when one is drawn, so the shape follows the source. It is kept
  // between chunks and changed only when a source with another channel count comes along.
  if (scratch.GetNumChannels() != channels_ || scratch.GetNumFrames() != kPieceFrames)
    if (!scratch.Init(channels_, kPieceFrames)) throw std::bad_alloc();
  const std::uint64_t firstPoint = std::uint64_t{chunk} * kChunkPoints;
  auto sampleAt = [samplesPerPoint](std::uint64_t point) {
    return static_cast<std::int64_t>(std::floor(static_cast<double>(point) * samplesPerPoint));
  };
  const std::uint32_t drawn = static_cast<std::uint32_t>(out.GetChannels().size());
  std::vector<float> maximum(drawn), minimum(drawn);
  // Nothing read yet: whatever an earlier chunk left in the scratch buffer is not used.
  std::int64_t pieceStart = -1;
  auto& lists = out.GetChannels();
  const std::int32_t single = singleChannel_.load();
  for (std::uint32_t j = 0; j < kChunkPoints; ++j) {
    const std::int64_t a = sampleAt(firstPoint + j);
    // The last sample is included, so neighbouring points share one and the drawn line has no
    // gaps: at 100 samples a point, point 0 takes 0 to 100 and point 1 takes 100 to 200. At 0.25,
    // points 0 to 2 show sample 0 alone and point 3 samples 0 and 1.
    const std::int64_t b = std::max(sampleAt(firstPoint + j + 1), a);
    // Reversed limits, so that a sample between them replaces both. Since b is not below a, at
    // least one sample is looked at.
    std::fill(maximum.begin(), maximum.end(), -1.0f);
    std::fill(minimum.begin(), minimum.end(), 1.0f);
    for (std::int64_t s = a; s <= b; ++s) {
      // A new piece starts at the very sample that is missing. At 200 samples a point, chunk 0
      // runs to sample 25,600, so a second piece is read from sample 16,384. The abort test sits
      // here to run once a piece and not once a sample.
      if (pieceStart < 0 || s < pieceStart || s >= pieceStart + kPieceFrames) {
        if (KZ::AudioWaveformQueue::IsAborted()) return KZ::kWaveform_Aborted;
        const std::int32_t rc = ReadPiece(s, scratch);
        // Leaving halfway is fine, as ComputeChunk drops the part-filled chunk.
        if (rc < 0) return rc;
        pieceStart = s;
      }
      const auto i = static_cast<std::size_t>(s - pieceStart);
      for (std::uint32_t c = 0; c < drawn; ++c) {
        const std::uint32_t channel = single < 0 ? c : static_cast<std::uint32_t>(single);
        const float v = scratch.GetChannel(channel)[i];
        maximum[c] = std::max(maximum[c], v);
        minimum[c] = std::min(minimum[c], v);
      }
    }
    for (std::uint32_t c = 0; c < drawn; ++c) lists[c][j] = Pack(maximum[c], minimum[c]);
    out.SetValidPointCount(j + 1);
  }
  return 0;
}

}  // namespace QV
