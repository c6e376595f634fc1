/*
 * Hands out a source's sound unaltered: the factory checks that no conversion would be needed,
 * then wraps the source in a generator that passes each request straight to it. The generator
 * keeps no playing position, so each call names its own start time.
 */
#include <atomic>

#include "Soundmill/AudioGenerator.h"

namespace KZ {

namespace {

// Streams a source's sound: a read of the source at each asked time.
class AudioStreamRenderer final : public IAudioGenerator {
 public:
  explicit AudioStreamRenderer(KWB::InterfaceRef<IAudioSource> source) : source_(std::move(source)) {}
  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override {
    const std::int32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (iid != kIID_IAudioGenerator && iid != KWB::kIID_KWBUnknown) {
      *object = nullptr;
      return KWB::kResult_NoInterface;
    }
    AddRef();
    *object = static_cast<IAudioGenerator*>(this);
    return 0;
  }
  std::int32_t GenerateAudio(yulmediatypes::TickTime start, AudioBuffer& buffer) override {
    const std::int32_t rc = source_->GetAudio(YW::BinaryData(), buffer, start, false);
    // A failed read leaves silence rather than whatever the buffer held. Codes of zero or above
    // all come back as 0, so callers see only success or a failure code.
    if (rc < 0) buffer.Zero();
    return rc < 0 ? rc : 0;
  }

 private:
  // Private, so that only Release can end the object.
  ~AudioStreamRenderer() = default;
  std::atomic<std::int32_t> references_{0};
  KWB::InterfaceRef<IAudioSource> source_;
};

}  // namespace

std::int32_t AudioRendererFactory::CreateAudioStreamRenderer(
    const KWB::InterfaceRef<IAudioRenderContext>& context, const yulmediatypes::FrameRate& rate,
    const KWB::InterfaceRef<IAudioSource>& source, std::int32_t channel, double speed,
    const KWB::InterfaceRef<KWB::KWBUnknown>&, KWB::InterfaceRef<IAudioGenerator>* generator) {
  *generator = {};
  // Channel -1 and speed 1.0 are the only values taken, since the renderer can neither pick out a
  // channel nor change speed.
  if (!context || !source || channel != -1 || speed != 1.0) return -1;
  // Both rates must equal the asked one because nothing here resamples.
  if (context->GetSampleRate() != rate || source->GetSampleRate() != rate) return -1;
  *generator = KWB::InterfaceRef<IAudioGenerator>(new AudioStreamRenderer(source));
  return 0;
}

}  // namespace KZ
