/*
 * Serves the sound of one imported file by turning times into sample positions and sending request
 * records to the plug-in. Initialize settles rate, length and channel layout and must run before
 * the first read, because the reads dereference the instance it stores. Positioned and sequential
 * reads meet in Read, which enters the unquiet period, takes the instance's lock, fills the record
 * and silences the buffer after a failure. Peak reads keep the same order with a record of their
 * own and pack each pair of peaks into one 32-bit word.
 */
#include "AudioImporterStream.h"

#include <cmath>
#include <limits>
#include <vector>

#include "Hookwell/Conversions.h"
#include "ImporterSDK.h"
#include "TickArithmetic.h"
#include "yulcore/Contract.h"

namespace QV {
namespace {

using yulmediatypes::FrameRate;
using yulmediatypes::kTicksPerSecond;
using yulmediatypes::TickTime;

constexpr std::int32_t kSelImportAudio = static_cast<std::int32_t>(ImportSelector::ImportAudio);
constexpr std::int32_t kSelResetSequential = static_cast<std::int32_t>(ImportSelector::ResetSequentialAudio);
constexpr std::int32_t kSelGetSequential = static_cast<std::int32_t>(ImportSelector::GetSequentialAudio);
constexpr std::int32_t kSelGetPeaks = static_cast<std::int32_t>(ImportSelector::GetPeaks);

// An empty block becomes a null pointer in the record, so the plug-in is not handed whatever
// Data() gives for no bytes.
const void* FirstByte(const YW::BinaryData& data) { return data.Size() == 0 ? nullptr : data.Data(); }

}  // namespace

TickTime AudioImporterStream::StillDuration(bool isLegacy) {
  return (isLegacy ? 5400 : 43200) * kTicksPerSecond;
}

std::int16_t AudioImporterStream::PeakToInt16(float peak) {
  // NaN has to go first: both comparisons below are false for it, and converting NaN to an integer
  // is undefined.
  if (std::isnan(peak)) return 0;
  // Rounds half away from zero: 0.5 becomes 16383.5 and then 16384. The range is symmetric, so
  // -32768 does not occur.
  const float scaled = std::round(peak * 32767.0f);
  if (scaled >= 32767.0f) return 32767;
  if (scaled <= -32767.0f) return -32767;
  return static_cast<std::int16_t>(scaled);
}

void AudioImporterStream::Initialize(const FileInformation& info,
                                     const KWB::InterfaceRef<ImporterInstanceLink>& instance, bool isLegacy,
                                     bool skipUnquiet, const FrameRate& referenceRate) {
  instance_ = instance;
  // The sample rate is kept as a FrameRate, so one sample counts as one frame: GetTicksPerFrame
  // gives the ticks of a sample and ToFrame64 a sample index.
  sampleRate_ = FrameRate(static_cast<double>(info.GetFloat(kFileInfo_AudioRate)));
  sourceState_ = info.Get8(kFileInfo_DurationMode) != 0 ? 5u : 0u;

  // The length comes from the first case that fits: a still has a fixed length, a file with video
  // takes the video's length, and only sound alone is measured in samples.
  if (info.Get8(kFileInfo_IsStill) != 0) {
    duration_ = StillDuration(isLegacy);
  } else if (info.Get8(kFileInfo_HasVideo) != 0) {
    TDB_TimeRecord timeBase{0, info.GetInt32(kFileInfo_TimeBaseRate),
                            info.GetInt32(kFileInfo_TimeBaseSample)};
    const FrameRate videoRate = ConvertTDBToFrameRate(timeBase);
    // This test also keeps a zero sample size out of the division below.
    if (info.Get8(kFileInfo_DurationMode) == 2 || timeBase.sampleSize <= 0) {
      duration_ = StillDuration(isLegacy);
    } else {
      // The length is in time base units and is cut to whole frames: 3003 units with a sample size
      // of 1001 are 3 frames.
      duration_ =
          TicksOf(info.GetInt32(kFileInfo_Length) / timeBase.sampleSize, videoRate.GetTicksPerFrame());
    }
  } else {
    const std::int64_t samples = info.GetInt64(kFileInfo_SampleCount);
    duration_ = TicksOf(samples, sampleRate_.GetTicksPerFrame());
    // Counts within 10 of the 64-bit limit are left as they are. For the rest, with 48000 Hz sound
    // and a 25 fps reference, a frame is 1920 samples: 95995 samples end in frame 49, ten more
    // reach frame 50, so the length becomes 50 frames, or 2 seconds.
    if (referenceRate != yulmediatypes::kFrameRate_Zero &&
        samples < std::numeric_limits<std::int64_t>::max() - 10) {
      const TickTime later = duration_ + 10 * sampleRate_.GetTicksPerFrame();
      const std::int64_t frame = yulmediatypes::ToFrame64(later, referenceRate);
      if (yulmediatypes::ToFrame64(duration_, referenceRate) != frame)
        duration_ = TicksOf(frame, referenceRate.GetTicksPerFrame());
    }
  }

  channelCount_ = info.Get32(kFileInfo_Channels);
  // Only 2 and 6 channels have a type of their own. A stream of 4 channels reports mono here while
  // channelCount_ stays 4, so buffers are sized from the count and not from the type.
  channelType_ = channelCount_ == 2   ? YW::kAudioChannelType_Stereo
                 : channelCount_ == 6 ? YW::kAudioChannelType_51
                                      : YW::kAudioChannelType_Mono;
  isLegacy_ = isLegacy;
  skipUnquiet_ = skipUnquiet;
  sampleType_ = static_cast<YW::AudioSampleType>(SDKToJQAudioSampleType(info.GetInt32(kFileInfo_SampleType)));
  audioFlags_ = info.Get32(kFileInfo_AudioFlags);
}

std::int32_t AudioImporterStream::Release() {
  // The value the atomic decrement returns is the one tested. Reading references_ again could let
  // two threads both see zero, or touch an object already deleted.
  const std::int32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

std::int32_t AudioImporterStream::QueryInterface(const com::GUID& iid, void** object) {
  // The class ID is answered with the ISource face like the identity query, so a caller holding
  // the void pointer must cast it to YW::ISource first.
  if (iid == YW::kIID_ISource || iid == KWB::kIID_KWBUnknown || iid == kCLSID_AudioImporterStream)
    *object = static_cast<YW::ISource*>(this);
  else if (iid == KZ::kIID_IAudioSource)
    *object = static_cast<KZ::IAudioSource*>(this);
  else if (iid == KZ::kIID_ISequentialAudioSource)
    *object = static_cast<KZ::ISequentialAudioSource*>(this);
  else if (iid == KZ::kIID_IPeakAudioSource)
    *object = static_cast<KZ::IPeakAudioSource*>(this);
  else {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  AddRef();
  return 0;
}

KWB::InterfaceRef<KWB::KWBUnknown> AudioImporterStream::GetSourceObject() {
  return KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<YW::ISource*>(this));
}

std::int64_t AudioImporterStream::ToSampleIndex(TickTime position) const {
  return yulmediatypes::ToFrame64(position, sampleRate_);
}

std::int32_t AudioImporterStream::Read(const YW::BinaryData& binaryData, KZ::AudioBuffer& buffer,
                                       std::int64_t position, std::int32_t selector) {
  ImporterInstanceLink& instance = *instance_;
  // Declared before the lock, so it is destroyed after it: the unquiet period surrounds the whole
  // time the lock is held.
  UnquietScope unquiet(instance);
  std::int32_t result = unquiet.Result();
  if (result >= 0) {
    KWB::CriticalSection::Lock lock(instance.GetLock());
    // The record gets a copy of the channel pointers, so a plug-in that changes the table does not
    // change the buffer's own.
    std::vector<float*> channels(buffer.GetChannels(), buffer.GetChannels() + buffer.GetNumChannels());
    ImporterAudioRecord record{};
    record.position = position;
    record.frameCount = static_cast<std::int32_t>(buffer.GetNumFrames());
    record.channels = channels.data();
    record.privateData = instance.GetInstanceData();
    record.binaryData = FirstByte(binaryData);
    result = instance.CallSelector(selector, reinterpret_cast<std::intptr_t>(&record));
  }
  if (result < 0) buffer.Zero();
  return result;
}

std::int32_t AudioImporterStream::GetAudio(const YW::BinaryData& binaryData, KZ::AudioBuffer& buffer,
                                           TickTime position, bool) {
  // A legacy importer is sent no selector here; the answer is the result of entering the unquiet
  // period.
  if (isLegacy_) {
    ImporterInstanceLink& instance = *instance_;
    UnquietScope unquiet(instance);
    if (unquiet.Result() < 0) buffer.Zero();
    return unquiet.Result();
  }
  return Read(binaryData, buffer, ToSampleIndex(position), kSelImportAudio);
}

std::int32_t AudioImporterStream::GetNextAudio(const YW::BinaryData& binaryData, KZ::AudioBuffer& buffer,
                                               bool restart) {
  if (isLegacy_) yulcore::debug::ThrowInputContractViolation("!mIsLegacy", "AudioImporterStream", __LINE__);
  // A restart asks for sample 0; otherwise -1 stands where the position would be, since the read
  // continues from the last one.
  const std::int64_t position = restart ? 0 : -1;
  // Without bit 4 in the flags the plug-in has no sequential selectors to call, so the ordinary
  // import selector gets the same position.
  if ((audioFlags_ & 4u) == 0) return Read(binaryData, buffer, position, kSelImportAudio);
  if (restart) Read(binaryData, buffer, position, kSelResetSequential);
  return Read(binaryData, buffer, position, kSelGetSequential);
}

KWB::InterfaceRef<KZ::IAudioWaveformBuffer> AudioImporterStream::GetPeaks(const YW::BinaryData& binaryData,
                                                                          TickTime position, float peakRate,
                                                                          std::uint32_t count) {
  if (isLegacy_) yulcore::debug::ThrowInputContractViolation("!mIsLegacy", "AudioImporterStream", __LINE__);
  KWB::InterfaceRef<KZ::IAudioWaveformBuffer> waveform = KZ::AudioWaveformQueue::CreateAudioWaveformBuffer();
  auto& lists = waveform->GetChannels();
  // Every channel starts with `count` zero words, so the early returns below hand back a waveform
  // of full size that reads as silence, not a null reference.
  lists.assign(channelCount_, std::vector<std::uint32_t>(count, 0));

  KZ::AudioBuffer lower(16, true), upper(16, true);
  if (!lower.Init(channelCount_, count) || !upper.Init(channelCount_, count)) return waveform;
  std::vector<float*> lowerChannels(lower.GetChannels(), lower.GetChannels() + channelCount_);
  std::vector<float*> upperChannels(upper.GetChannels(), upper.GetChannels() + channelCount_);

  ImporterInstanceLink& instance = *instance_;
  UnquietScope unquiet(instance);
  std::int32_t result = unquiet.Result();
  if (result >= 0) {
    KWB::CriticalSection::Lock lock(instance.GetLock());
    ImporterPeakRecord record{};
    record.privateData = instance.GetInstanceData();
    record.binaryData = FirstByte(binaryData);
    record.position = ToSampleIndex(position);
    record.peakRate = peakRate;
    record.count = static_cast<std::int32_t>(count);
    record.lower = lowerChannels.data();
    record.upper = upperChannels.data();
    result = instance.CallSelector(kSelGetPeaks, reinterpret_cast<std::intptr_t>(&record));
  }
  if (result < 0) return waveform;
  for (std::uint32_t c = 0; c < channelCount_; ++c) {
    for (std::uint32_t k = 0; k < count; ++k) {
      // The casts to 16 bits drop the sign extension; without them a negative low peak would fill
      // the upper half too. A low of -0.5 gives -16384, or 0xC000, and a high of 0.5 gives 0x4000,
      // packed as 0x4000C000.
      const auto low = static_cast<std::uint16_t>(PeakToInt16(lowerChannels[c][k]));
      const auto high = static_cast<std::uint16_t>(PeakToInt16(upperChannels[c][k]));
      lists[c][k] = static_cast<std::uint32_t>(low) | (static_cast<std::uint32_t>(high) << 16);
    }
  }
  return waveform;
}

}  // namespace QV
