#include "SyntheticAudioSource.h"

namespace QV {

KWB::InterfaceRef<SyntheticAudioSource> SyntheticAudioSource::Create(
    const KWB::InterfaceRef<KZ::IAudioSource>& stream, const YW::BinaryData& settings,
    const yulmediatypes::FrameRate& rate) {
  if (!stream) throw KWB::NullInterfaceException();
  return KWB::InterfaceRef<SyntheticAudioSource>::Adopt(new SyntheticAudioSource(stream, settings, rate));
}

std::int32_t SyntheticAudioSource::Release() {
  const std::int32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

std::int32_t SyntheticAudioSource::QueryInterface(const com::GUID& iid, void** object) {
  if (iid == YW::kIID_ISource || iid == KWB::kIID_KWBUnknown)
    *object = static_cast<YW::ISource*>(this);
  else if (iid == KZ::kIID_IAudioSource)
    *object = static_cast<KZ::IAudioSource*>(this);
  else {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  AddRef();
  return 0;
}

KWB::InterfaceRef<YW::ISource> SyntheticAudioSource::StreamSource() const {
  void* face = nullptr;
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

std::int32_t SyntheticAudioSource::GetAudio(const YW::BinaryData& binaryData, KZ::AudioBuffer& buffer,
                                            yulmediatypes::TickTime position, bool flag) {
  // The caller's own settings win; without any the source's are used.
  return stream_->GetAudio(binaryData.Size() != 0 ? binaryData : settings_, buffer, position, flag);
}

}  // namespace QV
