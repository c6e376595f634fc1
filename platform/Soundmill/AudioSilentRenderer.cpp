/*
 * Supplies a generator that only clears the buffer it is handed. It keeps no state besides its
 * reference count, so calls may come for any time and in any order with the same result. The
 * factory call ignores the channel type, because the buffer itself decides the layout.
 */
#include "KWBFoundation/RefCounted.h"
#include "Soundmill/AudioGenerator.h"

namespace KZ {

namespace {

// Silence in whatever layout it is asked for: every frame of every channel 0.
class AudioSilentRenderer final : public KWB::RefCounted<IAudioGenerator> {
 public:
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (iid != kIID_IAudioGenerator && iid != KWB::kIID_KWBUnknown) {
      *object = nullptr;
      return KWB::kResult_NoInterface;
    }
    AddRef();
    *object = static_cast<IAudioGenerator*>(this);
    return 0;
  }
  std::int32_t GenerateAudio(yulmediatypes::TickTime, AudioBuffer& buffer) override {
    buffer.Zero();
    return 0;
  }
};

}  // namespace

std::int32_t AudioRendererFactory::CreateSilentRenderer(YW::AudioChannelType,
                                                        KWB::InterfaceRef<IAudioGenerator>* generator) {
  *generator = KWB::InterfaceRef<IAudioGenerator>(new AudioSilentRenderer);
  return 0;
}

}  // namespace KZ
