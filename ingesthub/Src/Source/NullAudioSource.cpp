/*
 * Gives out silence under a real stream's description: the channel type and length come from the
 * stream, the rate from the caller. Create ties the object to its weak-reference holder and hands
 * it over only after Initialize succeeds. The reads use no member, so the position asked for makes
 * no difference to them.
 */
#include "NullAudioSource.h"

#include "yulcore/Contract.h"

namespace QV {

std::int32_t NullAudioSource::Create(const KWB::InterfaceRef<KZ::IAudioSource>& stream,
                                     const YW::BinaryData& settings, const yulmediatypes::FrameRate& rate,
                                     KWB::InterfaceRef<KZ::IAudioSource>* source,
                                     const std::u16string& displayPath, const std::u16string& mediaPath,
                                     std::uint32_t streamIndex, const KWB::ImmutableString& station) {
  *source = {};
  KWB::WeakReference holder = KWB::WeakReference::CreateBlock();
  auto* made = new NullAudioSource(holder);
  holder.Attach(static_cast<YW::ISource*>(made));
  // Adopt takes over a reference without adding one. When Initialize fails, the early return drops
  // it through ref and `*source` stays empty.
  auto ref = KWB::InterfaceRef<KZ::IAudioSource>::Adopt(static_cast<KZ::IAudioSource*>(made));
  const std::int32_t rc =
      made->Initialize(stream, settings, rate, displayPath, mediaPath, streamIndex, station);
  if (rc < 0) return rc;
  *source = ref;
  return rc;
}

std::int32_t NullAudioSource::Initialize(const KWB::InterfaceRef<KZ::IAudioSource>& stream,
                                         const YW::BinaryData& settings, const yulmediatypes::FrameRate& rate,
                                         const std::u16string& displayPath, const std::u16string& mediaPath,
                                         std::uint32_t streamIndex, const KWB::ImmutableString& station) {
  if (!stream) yulcore::debug::ThrowInputContractViolation("inSource != NULL", "NullAudioSource", __LINE__);
  if (station.empty())
    yulcore::debug::ThrowInputContractViolation("!inSourceStation.empty()", "NullAudioSource", __LINE__);
  stream_ = stream;
  displayPath_ = displayPath;
  mediaPath_ = mediaPath;
  streamIndex_ = streamIndex;
  // Stored before the base is initialized, because a failure there is reported on this station.
  station_ = station;
  // The length stays 0 when the stream does not answer for ISource; the reference gained by asking
  // is given back at once.
  yulmediatypes::TickTime duration = 0;
  void* face = nullptr;
  if (stream->QueryInterface(YW::kIID_ISource, &face) == 0 && face != nullptr) {
    duration = static_cast<YW::ISource*>(face)->GetDuration();
    static_cast<YW::ISource*>(face)->Release();
  }
  const std::int32_t rc = AudioSourceImpl::Initialize(stream->GetChannelType(), rate, duration);
  if (rc < 0) {
    ReportError(rc, station_);
    return rc;
  }
  settings_ = settings;
  // The whole length counts as available from the start, since silence needs no loading.
  SetAvailableDuration(duration);
  return kResult_Success;
}

std::int32_t NullAudioSource::Release() {
  // The count is kept in a local because holder_ is a member and goes with the object.
  const std::int32_t left = holder_.ReleaseStrong();
  if (left == 0) delete this;
  return left;
}

// Each interface is a separate base, so the cast picks the pointer that fits the id; the class id
// is answered with the ISource pointer. Success adds a reference the caller must release.
std::int32_t NullAudioSource::QueryInterface(const com::GUID& iid, void** object) {
  if (iid == YW::kIID_ISource || iid == KWB::kIID_KWBUnknown || iid == kClassID_AudioSourceImpl)
    *object = static_cast<YW::ISource*>(this);
  else if (iid == KZ::kIID_IAudioSource)
    *object = static_cast<KZ::IAudioSource*>(this);
  else if (iid == KZ::kIID_IAsyncAudioSource)
    *object = static_cast<KZ::IAsyncAudioSource*>(this);
  else if (iid == KZ::kIID_IAudioSourceFile)
    *object = static_cast<KZ::IAudioSourceFile*>(this);
  else if (iid == KWB::kIID_IWeakReferenceCapable)
    *object = static_cast<KWB::IWeakReferenceCapable*>(this);
  else {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  AddRef();
  return 0;
}

std::int32_t NullAudioSource::GetAudio(const YW::BinaryData&, KZ::AudioBuffer& buffer,
                                       yulmediatypes::TickTime, bool) {
  buffer.Zero();
  return kResult_Success;
}

// Reports success, not a missing block, so a caller reading only cached sound gets its silence at
// once.
std::int32_t NullAudioSource::GetCachedAudio(yulmediatypes::TickTime, KZ::AudioBuffer& buffer) {
  buffer.Zero();
  return 0;
}

std::int32_t NullAudioSource::GetCachedAudioConcurrent(yulmediatypes::TickTime, KZ::AudioBuffer& buffer) {
  buffer.Zero();
  return 0;
}

}  // namespace QV
