#include "NullAudioSource.h"

namespace QV {

KWB::InterfaceRef<KZ::IAudioSource> NullAudioSource::Create(const KWB::InterfaceRef<KZ::IAudioSource>& stream,
                                                            const yulmediatypes::FrameRate& rate) {
  if (!stream) throw KWB::NullInterfaceException();
  auto* source = new NullAudioSource;
  source->rate_ = rate;
  source->channelType_ = stream->GetChannelType();
  void* face = nullptr;
  if (stream->QueryInterface(YW::kIID_ISource, &face) == 0 && face != nullptr) {
    source->duration_ = static_cast<YW::ISource*>(face)->GetDuration();
    static_cast<YW::ISource*>(face)->Release();
  }
  return KWB::InterfaceRef<KZ::IAudioSource>::Adopt(static_cast<KZ::IAudioSource*>(source));
}

std::int32_t NullAudioSource::Release() {
  const std::int32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

std::int32_t NullAudioSource::QueryInterface(const com::GUID& iid, void** object) {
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

KWB::InterfaceRef<KWB::KWBUnknown> NullAudioSource::GetSourceObject() {
  return KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<YW::ISource*>(this));
}

}  // namespace QV
