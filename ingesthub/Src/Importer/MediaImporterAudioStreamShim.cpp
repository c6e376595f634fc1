/*
 * Turns a media-importer stream into a classic audio source that is read by blocking calls. Init
 * looks up the stream's property and source interfaces once, and the getters and GetAudio work
 * from those. GetAudio starts an asynchronous read, waits for that read's own event, converts
 * integer samples to float where needed and copies what arrived into the caller's buffer.
 * GetNextAudio keeps a running position on top of GetAudio.
 */
#include "Importer/MediaImporterAudioStreamShim.h"

#include <algorithm>
#include <memory>

#include "Importer/MediaImporterShimFaces.h"
#include "ManualResetEvent.h"
#include "Soundmill/AudioBuffer.h"
#include "Soundmill/AudioBufferShell.h"
#include "Soundmill/SampleConversion.h"
#include "yulmediatypes/FrameRate.h"

namespace QV {
namespace {

constexpr std::int32_t kFailed = static_cast<std::int32_t>(0xA00F0001u);

// One read: the plug-in completes it on its own thread, perhaps after the
// reader gave up, so the completion and the reader share it.
struct AudioRead {
  // Set last by the completion, after result and samples are written, so a reader woken by it
  // finds both in place.
  ManualResetEvent done;
  std::int32_t result = kFailed;
  KWB::ObjectPtr<ingesthub::IAudioMediaSource::AudioArray> samples;
};

}  // namespace

KWB::InterfaceRef<MediaImporterAudioStreamShim> MediaImporterAudioStreamShim::Create(
    const KWB::InterfaceRef<ingesthub::IMediaStream>& stream) {
  // The count starts at one, so Adopt takes over that reference. If Init throws, the local
  // reference lets the shim go.
  auto shim = KWB::InterfaceRef<MediaImporterAudioStreamShim>::Adopt(new MediaImporterAudioStreamShim);
  shim->Init(stream);
  return shim;
}

void MediaImporterAudioStreamShim::Init(const KWB::InterfaceRef<ingesthub::IMediaStream>& stream) {
  if (!stream) throw KWB::NullInterfaceException();
  stream_ = stream;
  const KWB::InterfaceRef<KWB::KWBUnknown> properties = stream->GetProperties();
  timing_ = KWB::QueryRef<ingesthub::IMediaSourceProperties>(properties.Get(),
                                                             ingesthub::kIID_IMediaSourceProperties);
  audio_ = KWB::QueryRef<ingesthub::IAudioMediaSourceProperties>(properties.Get(),
                                                                 ingesthub::kIID_IAudioMediaSourceProperties);
  // Only source 0 is used. GetAudio tests audioSource_ and fails the read when it is empty.
  const KWB::InterfaceRef<ingesthub::IMediaSource> source = stream->GetMediaSource(0);
  audioSource_ = KWB::QueryRef<ingesthub::IAudioMediaSource>(source.Get(), ingesthub::kIID_IAudioMediaSource);
}

std::int32_t MediaImporterAudioStreamShim::Release() {
  // The count is kept in a local because references_ is gone once the object is deleted.
  const std::int32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

std::int32_t MediaImporterAudioStreamShim::QueryInterface(const com::GUID& iid, void** object) {
  // Each id needs a cast to its own base, since a void pointer carries no type and the bases sit
  // at different addresses. KWBUnknown goes through IAudioSource, as in GetSourceObject, so both
  // give one identity pointer.
  if (iid == YW::kIID_ISource || iid == kIID_MediaImporterAudioStreamShim)
    *object = static_cast<YW::ISource*>(this);
  else if (iid == KZ::kIID_IAudioSource || iid == KWB::kIID_KWBUnknown)
    *object = static_cast<KZ::IAudioSource*>(this);
  else if (iid == KZ::kIID_ISequentialAudioSource)
    *object = static_cast<KZ::ISequentialAudioSource*>(this);
  else {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  AddRef();
  return 0;
}

ingesthub::IMediaSourceProperties& MediaImporterAudioStreamShim::Timing() { return shim::Required(timing_); }
ingesthub::IAudioMediaSourceProperties& MediaImporterAudioStreamShim::Audio() {
  return shim::Required(audio_);
}

yulmediatypes::TickTime MediaImporterAudioStreamShim::GetDuration() {
  // Without a valid duration the length comes from the frame count and rate: 96,000 frames at
  // 48,000 a second make two seconds.
  const auto duration = Timing().GetDuration();
  if (duration.IsValid()) return duration.Value();
  return yulmediatypes::AddFrames(0, Timing().GetFrameCount().Value(), GetSampleRate());
}

KWB::InterfaceRef<KWB::KWBUnknown> MediaImporterAudioStreamShim::GetSourceObject() {
  return KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<KZ::IAudioSource*>(this));
}

yulmediatypes::FrameRate MediaImporterAudioStreamShim::GetSampleRate() {
  const auto rate = Timing().GetFrameRate();
  return rate.IsValid() ? rate.Value() : yulmediatypes::kFrameRate_Zero;
}

YW::AudioChannelType MediaImporterAudioStreamShim::GetChannelType() {
  switch (Audio().GetChannelCount().Value()) {
    case 2:
      return YW::kAudioChannelType_Stereo;
    case 6:
      return YW::kAudioChannelType_51;
    case 16:
      return static_cast<YW::AudioChannelType>(3);
    default:
      return YW::kAudioChannelType_Mono;
  }
}

YW::AudioSampleType MediaImporterAudioStreamShim::GetSampleType() { return Audio().GetSampleType().Value(); }

std::int32_t MediaImporterAudioStreamShim::GetAudio(const YW::BinaryData&, KZ::AudioBuffer& buffer,
                                                    yulmediatypes::TickTime position, bool) {
  // Whatever ends the read early leaves silence, never the buffer's old
  // samples.
  auto fail = [&buffer](std::int32_t result) {
    buffer.Zero();
    // A code that is not negative still comes back as kFailed, so no early exit can look like
    // success.
    return result < 0 ? result : kFailed;
  };
  if (!audioSource_) return fail(kFailed);
  const auto frames = static_cast<std::int32_t>(buffer.GetNumFrames());
  yulcore::utility::Guid blockID;
  // ReadAudio takes this block id for the same position and frames, so the id has to be fetched
  // first.
  std::int32_t result = audioSource_->GetAudioID(position, frames, &blockID);
  if (result < 0) return fail(result);
  auto read = std::make_shared<AudioRead>();
  std::int64_t operation = 0;
  // The lambda holds the shared_ptr by value. A captured reference would dangle once a timed-out
  // call has returned.
  result = audioSource_->ReadAudio(
      position, frames,
      [read](std::int64_t, KWB::ObjectPtr<ingesthub::IAudioMediaSource::AudioArray> samples,
             yulcore::utility::Guid, std::int32_t code) {
        read->result = code;
        read->samples = std::move(samples);
        read->done.Set();
      },
      blockID, &operation);
  if (result < 0) return fail(result);
  if (!read->done.Wait(kMediaImporterAudioReadTimeoutMs)) {
    audioSource_->CancelRead(operation);
    return fail(kFailed);
  }
  // The completion has run: what it left is read without a race.
  if (read->result < 0) return fail(read->result);
  // A completion that reports success but brings no samples counts as a failed read.
  if (!read->samples) return fail(kFailed);
  ingesthub::IAudioMediaSource::AudioArray& samples = *read->samples;
  if (Audio().GetSampleRepresentation().Value() == 2) {
    // Both sample types take four bytes, so the conversion fits in place. The loop is bounded by
    // what arrived: 6 declared channels with 2 delivered converts 2.
    const std::size_t channels =
        std::min<std::size_t>(Audio().GetChannelCount().Value(), samples.channels.size());
    for (std::size_t c = 0; c < channels; ++c)
      KZ::ConvertInt32ToFloat32InPlace(samples.channels[c].data(), samples.channels[c].size());
  }
  // Copied within what both hold: channels the read lacks and frames past
  // its end stay silent.
  std::size_t delivered = samples.channelPointers.empty() ? 0 : buffer.GetNumFrames();
  // The shortest channel sets the length: a buffer of 1,024 frames with channels of 1,024 and 800
  // takes 800.
  for (const auto& channel : samples.channels) delivered = std::min(delivered, channel.size());
  const auto channels = static_cast<std::uint32_t>(std::min<std::size_t>(
      {buffer.GetNumChannels(), samples.channelPointers.size(), samples.channels.size()}));
  // Silence goes in before the copy, which then overwrites only the delivered part. A read with
  // nothing to copy still returns 0.
  buffer.Zero();
  if (channels == 0 || delivered == 0) return 0;
  KZ::AudioBufferShell shell;
  shell.Init(channels);
  shell.Assign(samples.channelPointers.data(), static_cast<std::uint32_t>(delivered));
  buffer.CopyFrom(shell, static_cast<std::uint32_t>(delivered));
  return 0;
}

std::int32_t MediaImporterAudioStreamShim::GetNextAudio(const YW::BinaryData& settings,
                                                        KZ::AudioBuffer& buffer, bool restart) {
  if (restart) position_ = 0;
  const std::int32_t result = GetAudio(settings, buffer, position_, false);
  // The position moves by the whole buffer, even when fewer frames were delivered, and only on
  // success. A failed read is therefore repeated from the same place unless restart is set.
  if (result >= 0) position_ = yulmediatypes::AddFrames(position_, buffer.GetNumFrames(), GetSampleRate());
  return result;
}

}  // namespace QV
