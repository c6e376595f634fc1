#pragma once

#include <cstdint>
#include <string>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "KWBMessaging/ImmutableString.h"
#include "Soundmill/AudioBuffer.h"
#include "Soundmill/AudioWaveform.h"
#include "Soundmill/AudioWaveformQueue.h"
#include "Tapewell/Abort.h"
#include "Tapewell/AudioTypes.h"
#include "Tapewell/BinaryData.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/TickTime.h"

// The audio library's source interfaces: what an importer's audio stream and
// the audio sources above it answer. Each is a counted interface of the
// foundation library (slots 0 to 3); the operations follow in the order
// below. `binaryData` is the clip's private block, handed to the reader as
// it is.
namespace KZ {

// {0D2E0151-F02D-4F33-A9B0-61457EEBDED4}
inline constexpr com::GUID kIID_IAudioSource{
    0x0D2E0151, 0xF02D, 0x4F33, {0xA9, 0xB0, 0x61, 0x45, 0x7E, 0xEB, 0xDE, 0xD4}};
// {08C6F8A6-3A7D-4332-8FBD-F7DF9E923D71}
inline constexpr com::GUID kIID_ISequentialAudioSource{
    0x08C6F8A6, 0x3A7D, 0x4332, {0x8F, 0xBD, 0xF7, 0xDF, 0x9E, 0x92, 0x3D, 0x71}};
// {6F354D2F-24B4-4292-8DB6-E1974D171BF3}
inline constexpr com::GUID kIID_IPeakAudioSource{
    0x6F354D2F, 0x24B4, 0x4292, {0x8D, 0xB6, 0xE1, 0x97, 0x4D, 0x17, 0x1B, 0xF3}};
// {9B1E4C27-7A3D-4E58-B0C6-2F8D51E9A034}
inline constexpr com::GUID kIID_IAudioSourceFile{
    0x9B1E4C27, 0x7A3D, 0x4E58, {0xB0, 0xC6, 0x2F, 0x8D, 0x51, 0xE9, 0xA0, 0x34}};
// {9B1E4C28-7A3D-4E58-B0C6-2F8D51E9A034}
inline constexpr com::GUID kIID_IAsyncAudioSource{
    0x9B1E4C28, 0x7A3D, 0x4E58, {0xB0, 0xC6, 0x2F, 0x8D, 0x51, 0xE9, 0xA0, 0x34}};
// Random access to a source's sound.
class IAudioSource : public KWB::KWBUnknown {
 public:
  virtual yulmediatypes::FrameRate GetSampleRate() = 0;
  virtual YW::AudioChannelType GetChannelType() = 0;
  virtual YW::AudioSampleType GetSampleType() = 0;
  // Fills `buffer` (its channels and frame count) from `position`; 0 or a
  // negative result, which leaves the buffer silent. `flag` is the
  // caller's and selects nothing in a stream.
  virtual std::int32_t GetAudio(const YW::BinaryData& binaryData, AudioBuffer& buffer,
                                yulmediatypes::TickTime position, bool flag) = 0;
  // A waveform of this source, or empty when it makes none.
  virtual KWB::InterfaceRef<IAudioWaveform> GetWaveform() = 0;
};

// Reading from the start to the end in order, for readers that cannot seek.
class ISequentialAudioSource : public KWB::KWBUnknown {
 public:
  virtual bool RequiresConform() = 0;
  virtual bool SupportsSequentialAudio() = 0;
  // The next `buffer`-full, from the start again when `restart`.
  virtual std::int32_t GetNextAudio(const YW::BinaryData& binaryData, AudioBuffer& buffer, bool restart) = 0;
};

// Peaks a reader computes itself: `count` entries at `peakRate` entries a
// second from `position`, one list per channel.
class IPeakAudioSource : public KWB::KWBUnknown {
 public:
  virtual KWB::InterfaceRef<IAudioWaveformBuffer> GetPeaks(const YW::BinaryData& binaryData,
                                                           yulmediatypes::TickTime position, float peakRate,
                                                           std::uint32_t count) = 0;
};

// A source backed by files made in the background (conformed audio, peak
// files).
class IAudioSourceFile : public KWB::KWBUnknown {
 public:
  // Whether the background work has ended, well or not.
  virtual bool IsFinished(bool wait) = 0;
  virtual std::int32_t GetLastResult() = 0;
  virtual yulmediatypes::TickTime GetAvailableDuration() = 0;
  virtual void RegisterFiles(std::int32_t key) = 0;
  virtual void UpdateFileRegistration(std::int32_t key, std::int32_t value) = 0;
  virtual std::u16string GetFilePath() = 0;
  virtual std::u16string GetPeakFilePath() = 0;
  // Puts the background work in the queue (false when it is not wanted) or
  // takes it out again.
  virtual bool Enqueue() = 0;
  virtual void Dequeue() = 0;
  // Puts the work at the front of the queue (false when it is queued or
  // running already).
  virtual bool EnqueueFirst() = 0;
  // Moves waiting work to the front while nothing of it is available yet.
  virtual void Promote() = 0;
  // Does the whole work on the caller's thread: the last result (0 when it
  // went well), or 0xA00F0007 when `abort` or a pause stopped it. An empty
  // station posts on the source's own.
  virtual std::int32_t RunToCompletion(const KWB::InterfaceRef<YW::IAbort>& abort,
                                       const KWB::ImmutableString& station) = 0;
  // Bytes the source's cache files take.
  virtual std::int32_t GetCacheFileSize(std::uint64_t* size) = 0;
  virtual std::int32_t CopyCacheFiles(const std::u16string& mediaPath, const std::u16string& cachePath) = 0;
  // Writes the source's content id into its peak file again.
  virtual void RefreshPeakFileGuid() = 0;
};

// Reads served from what is already cached, with loading asked for ahead.
class IAsyncAudioSource : public KWB::KWBUnknown {
 public:
  virtual void PrefetchAudio(yulmediatypes::TickTime start, std::uint32_t frameCount) = 0;
  virtual std::int32_t GetCachedAudio(yulmediatypes::TickTime start, AudioBuffer& buffer) = 0;
  // The same for callers on several threads at once.
  virtual std::int32_t GetCachedAudioConcurrent(yulmediatypes::TickTime start, AudioBuffer& buffer) = 0;
};

}  // namespace KZ
