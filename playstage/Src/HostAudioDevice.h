#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/RefCounted.h"
#include "Soundmill/AudioBufferShell.h"
#include "Soundmill/AudioRenderer.h"
#include "winmm/WaveOut.h"

namespace QV {

// The host's own audio output: what the renderer renders, played on the
// system's wave-out device (48 kHz, stereo, 16-bit), a few buffers ahead;
// each buffer the device has played is rendered again and queued.
class HostAudioDevice final : public KWB::RefCounted<IAudioDevice> {
 public:
  static constexpr std::uint32_t kFramesPerBuffer = 1024;
  static constexpr std::size_t kBuffers = 4;

  // Pulls from `renderer`, which closes the device's channels before it goes.
  explicit HostAudioDevice(KZ::AudioRenderer* renderer) : renderer_(renderer) {}
  ~HostAudioDevice() override { CloseChannels(); }

  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;
  double GetSampleRate() override { return 48000.0; }
  std::uint32_t GetChannelCount() override { return 2; }
  // Opens the wave-out device and starts it with rendered buffers; nothing
  // plays when no device opens.
  void OpenChannels(const std::vector<std::uint32_t>& channelMap) override;
  void CloseChannels() override;
  bool IsOpen();

 private:
  static void Done(winmm::HWAVEOUT device, std::uint32_t message, std::uintptr_t instance,
                   std::uintptr_t param1, std::uintptr_t param2);
  // Renders into one buffer (with the lock held).
  void Render(winmm::WAVEHDR& header);

  std::mutex lock_;
  KZ::AudioRenderer* renderer_;
  winmm::HWAVEOUT device_ = nullptr;
  bool closing_ = false;
  std::array<winmm::WAVEHDR, kBuffers> headers_{};
  std::array<std::vector<std::int16_t>, kBuffers> pcm_;
  std::vector<float> left_, right_;
  KZ::AudioBufferShell shell_;
};

}  // namespace QV
