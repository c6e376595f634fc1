#include "HostAudioDevice.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "yulcore/Trace.h"

YUL_TRACE_CATEGORY("qv.playmodule.audio");

namespace QV {

std::int32_t HostAudioDevice::QueryInterface(const com::GUID& iid, void** object) {
  if (iid != KWB::kIID_KWBUnknown) {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  *object = static_cast<KWB::KWBUnknown*>(this);
  AddRef();
  return 0;
}

void HostAudioDevice::OpenChannels(const std::vector<std::uint32_t>&) {
  CloseChannels();
  winmm::WAVEFORMATEX format;
  format.wFormatTag = winmm::WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = 48000;
  format.wBitsPerSample = 16;
  format.nBlockAlign = 4;
  format.nAvgBytesPerSec = 48000 * 4;
  // The device's own lock is taken around its calls back into this object,
  // so this object's lock is never held while calling the device.
  winmm::HWAVEOUT device = nullptr;
  if (winmm::waveOutOpen(&device, winmm::WAVE_MAPPER, &format, reinterpret_cast<std::uintptr_t>(&Done),
                         reinterpret_cast<std::uintptr_t>(this),
                         winmm::CALLBACK_FUNCTION) != winmm::MMSYSERR_NOERROR) {
    YUL_LOG_WARNING("no audio output device opens; the player's sound plays nowhere");
    return;
  }
  // Held while the first buffers go in, so that none comes back before all
  // of them are queued in order.
  winmm::waveOutPause(device);
  {
    std::lock_guard<std::mutex> hold(lock_);
    device_ = device;
    closing_ = false;
    left_.assign(kFramesPerBuffer, 0.0f);
    right_.assign(kFramesPerBuffer, 0.0f);
    shell_.Init(2);
    for (std::size_t i = 0; i < kBuffers; ++i) {
      pcm_[i].assign(kFramesPerBuffer * 2, 0);
      headers_[i] = {};
      headers_[i].lpData = reinterpret_cast<char*>(pcm_[i].data());
      headers_[i].dwBufferLength = kFramesPerBuffer * 4;
      Render(headers_[i]);
    }
  }
  for (winmm::WAVEHDR& header : headers_) {
    winmm::waveOutPrepareHeader(device, &header, sizeof(winmm::WAVEHDR));
    winmm::waveOutWrite(device, &header, sizeof(winmm::WAVEHDR));
  }
  winmm::waveOutRestart(device);
}

void HostAudioDevice::Render(winmm::WAVEHDR& header) {
  float* channels[2] = {left_.data(), right_.data()};
  shell_.Assign(channels, kFramesPerBuffer);
  renderer_->Render(shell_);
  auto* samples = reinterpret_cast<std::int16_t*>(header.lpData);
  for (std::uint32_t i = 0; i < kFramesPerBuffer; ++i) {
    samples[2 * i] = static_cast<std::int16_t>(std::lround(std::clamp(left_[i], -1.0f, 1.0f) * 32767.0f));
    samples[2 * i + 1] =
        static_cast<std::int16_t>(std::lround(std::clamp(right_[i], -1.0f, 1.0f) * 32767.0f));
  }
}

void HostAudioDevice::Done(winmm::HWAVEOUT device, std::uint32_t message, std::uintptr_t instance,
                           std::uintptr_t param1, std::uintptr_t) {
  if (message != winmm::WOM_DONE) return;
  auto* self = reinterpret_cast<HostAudioDevice*>(instance);
  auto& header = *reinterpret_cast<winmm::WAVEHDR*>(param1);
  // Played buffers come back on the device's own thread, one at a time, so
  // they are queued again in the order they were rendered; a device being
  // closed hands its buffers back, and they stay out.
  {
    std::lock_guard<std::mutex> hold(self->lock_);
    if (self->closing_ || self->device_ == nullptr) return;
    self->Render(header);
  }
  winmm::waveOutWrite(device, &header, sizeof(winmm::WAVEHDR));
}

void HostAudioDevice::CloseChannels() {
  winmm::HWAVEOUT device = nullptr;
  {
    std::lock_guard<std::mutex> hold(lock_);
    closing_ = true;
    device = std::exchange(device_, nullptr);
  }
  if (device == nullptr) return;
  winmm::waveOutReset(device);
  for (winmm::WAVEHDR& header : headers_)
    winmm::waveOutUnprepareHeader(device, &header, sizeof(winmm::WAVEHDR));
  winmm::waveOutClose(device);
}

bool HostAudioDevice::IsOpen() {
  std::lock_guard<std::mutex> hold(lock_);
  return device_ != nullptr;
}

}  // namespace QV
