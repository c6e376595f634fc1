#include "Soundmill/AudioWaveformQueue.h"

#include <atomic>

namespace KZ {

namespace {

class AudioWaveformBuffer final : public IAudioWaveformBuffer {
 public:
  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override {
    const std::int32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (iid == kIID_IAudioWaveformBuffer || iid == KWB::kIID_KWBUnknown) {
      *object = static_cast<IAudioWaveformBuffer*>(this);
      AddRef();
      return 0;
    }
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  std::vector<std::vector<std::uint32_t>>& GetChannels() override { return channels_; }

 private:
  std::atomic<std::int32_t> references_{0};
  std::vector<std::vector<std::uint32_t>> channels_;
};

}  // namespace

KWB::InterfaceRef<IAudioWaveformBuffer> AudioWaveformQueue::CreateAudioWaveformBuffer() {
  return KWB::InterfaceRef<IAudioWaveformBuffer>(new AudioWaveformBuffer);
}

}  // namespace KZ
