#include "Soundmill/AudioWaveformQueue.h"

#include "Tapewell/CountedObject.h"

namespace KZ {

namespace {

class AudioWaveformBuffer final : public YW::CountedObject<IAudioWaveformBuffer, kIID_IAudioWaveformBuffer> {
 public:
  std::vector<std::vector<std::uint32_t>>& GetChannels() override { return channels_; }

 private:
  std::vector<std::vector<std::uint32_t>> channels_;
};

}  // namespace

KWB::InterfaceRef<IAudioWaveformBuffer> AudioWaveformQueue::CreateAudioWaveformBuffer() {
  return KWB::InterfaceRef<IAudioWaveformBuffer>(new AudioWaveformBuffer);
}

}  // namespace KZ
